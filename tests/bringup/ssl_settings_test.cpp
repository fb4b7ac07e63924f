// Reading the SSL settings, the pass phrase and the certificate files, and
// what the SSL set-up traces, publishes and refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include <quixlibhelper/oci_config.h>
#include <quixorb/orb.h>
#include <quixorb/orbproperties.h>
#include <quixtest/omniorbenv.h>
#include <tarnlib/diag.h>
#include <tarnlib/senv.h>
#include <tarnlib/sfile.h>

#include "fixtures.h"

using bringuptest::Certificates;
using bringuptest::MakeArgs;
using Roradirezozor301::OCI_Config;
using Roradirezozor301::SSLCertificate;
using TarnLib301::SWCharString;

namespace {

// Fixture that calls the SSL set-up directly with argument lists derived from the shared test
// certificates.
class SSLSettingsTest : public bringuptest::BringUpTest {
protected:
    // Switches tracing back off before the base teardown, so the "oci_config=1" set by some tests
    // does not reach later ones.
    void TearDown() override {
        TarnLib301::SetTraceConfig("");
        BringUpTest::TearDown();
    }

    /// The server's options with `option` replaced by "-option=value" (or
    /// left out when `value` is nothing).
    std::vector<std::string> serverOptions(const std::string& protocol, const std::string& option,
                                           const std::optional<std::string>& value) const {
        // Walks the server's words, dropping both the two-word "-option value" form and the
        // "-option=value" form. For example, {"-ssl_mykey", "server.key", "-protocol", "ssl"} with
        // option ssl_mykey and value "x" gives {"-protocol", "ssl", "-ssl_mykey=x"}.
        std::vector<std::string> out;
        const auto all = Certificates().options(protocol, "server");
        for (std::size_t i = 0; i < all.size(); ++i) {
            const std::string& w = all[i];
            if (w == "-" + option) {
                // Skips the value word as well; if the option were the last word, i passes the end
                // and the loop stops.
                ++i;  // its value
            } else if (w.rfind("-" + option + "=", 0) != 0) {
                out.push_back(w);
            }
        }
        // The replacement goes at the end; with no value the option is simply absent.
        if (value) out.push_back("-" + option + "=" + *value);
        return out;
    }

    // Runs the after-init SSL set-up with a nil ORB and no adapter, so only the settings, files
    // and context installation are exercised.
    bool setUp(const std::vector<std::string>& words) {
        return OCI_Config::Initialize_AfterORBBOAInit(MakeArgs(words), m_options, CORBA::ORB::_nil(), nullptr);
    }

    /// True when this test's SSL set-up installed a context (only possible
    /// while the process has no ORB).
    static bool contextInstalled() {
        // Reports false whenever the process ORB exists, since the context can then no longer be
        // installed (see the test of set-up after the ORB exists).
        return !QuixORB::ProcessORB::WasInitialized() && QuixORB::IsSSLContextInstalled();
    }

    // Settings store for the lookups.
    TarnLib301::OptionsRegistry m_options;
};

// Full path of a file in the certificate directory, in the form the exceptions report it.
SWCharString PathIn(const std::string& file) { return SWCharString::FromUtf8(Certificates().path(file)); }

}  // namespace

// Each of the five options, once absent and once given empty, throws Exception_MissingArgument
// naming that option, and installs no context: ten runs in all.
TEST_F(SSLSettingsTest, EachMissingSettingThrowsWithItsOption) {
    const char* options[] = {"ssl_certdir", "ssl_mycertificate", "ssl_trustedcertificate", "ssl_mykey",
                             "ssl_mykey_passphrase"};
    for (const char* option : options) {
        // nullopt drops the option; "" passes it as "-option=".
        for (const auto& value : {std::optional<std::string>(), std::optional<std::string>("")}) {
            SCOPED_TRACE(std::string(option) + (value ? " given empty" : " absent"));
            try {
                setUp(serverOptions("ssl", option, value));
                ADD_FAILURE() << "no exception";
            } catch (const OCI_Config::Exception_MissingArgument& e) {
                EXPECT_EQ(e.GetOption().toUtf8(), option);
                EXPECT_EQ(std::string(e.what()), std::string("missing SSL setting ") + option);
            }
            EXPECT_FALSE(contextInstalled());
        }
    }
}

// Exception_LoadingFile names the file resolved in the certificate directory. Missing files give
// the system's no-such-file text, files without a certificate give an empty reason, and a wrong
// pass phrase is reported against the key file with some reason.
TEST_F(SSLSettingsTest, UnusableFilesThrowLoadingFile) {
    // Files that exist but hold no certificate and no right pass phrase.
    std::ofstream(Certificates().dir() / "junk.pem") << "not a certificate\n";
    std::ofstream(Certificates().dir() / "wrong.pass") << "not the phrase\n";

    struct Case {
        const char* what;
        const char* option;
        const char* value;
        const char* path;       // the file named in the exception
        const char* reason;     // nullptr: some non-empty reason
    };
    // The expected reason is whatever strerror gives for ENOENT on this system.
    const std::string noSuchFile = std::strerror(ENOENT);
    const Case cases[] = {
        {"unreadable pass-phrase file", "ssl_mykey_passphrase", "absent.pass", "absent.pass", noSuchFile.c_str()},
        {"missing certificate file", "ssl_mycertificate", "absent.pem", "absent.pem", noSuchFile.c_str()},
        {"certificate file without certificate", "ssl_mycertificate", "junk.pem", "junk.pem", ""},
        {"trusted file without certificate", "ssl_trustedcertificate", "ca.pem;junk.pem", "junk.pem", ""},
        {"wrong pass phrase", "ssl_mykey_passphrase", "wrong.pass", "server.key", nullptr},
        {"key of another certificate", "ssl_mykey", "client.key", "client.key",
         "the private key does not belong to the certificate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            setUp(serverOptions("ssl", c.option, c.value));
            ADD_FAILURE() << "no exception";
        } catch (const OCI_Config::Exception_LoadingFile& e) {
            EXPECT_EQ(e.GetPath(), PathIn(c.path));
            if (c.reason)
                EXPECT_EQ(e.GetReason().toUtf8(), c.reason);
            else
                EXPECT_FALSE(e.GetReason().empty());
        }
        EXPECT_FALSE(contextInstalled());
    }
}

// The directory is trimmed of blanks, the pass-phrase option names a file, and that file's
// content, trimmed, becomes the pass phrase.
TEST_F(SSLSettingsTest, SettingsAreTrimmedAndTheirPassphraseRead) {
    const auto words = serverOptions("ssl", "ssl_certdir", "  " + Certificates().dir().string() + " ");
    const OCI_Config::SSLSettings s = OCI_Config::ReadSSLSettings(MakeArgs(words), m_options, u"ssl");
    EXPECT_EQ(s.directory.toUtf8(), Certificates().dir().string());
    EXPECT_EQ(s.passphraseFile, u"server.pass");
    EXPECT_EQ(s.passphrase, bringuptest::TestCertificates::Passphrase);  // blanks around it dropped

    // Blanks only: given, so not missing, but no file is read and there is no pass phrase.
    const OCI_Config::SSLSettings blank = OCI_Config::ReadSSLSettings(
        MakeArgs(serverOptions("ssl", "ssl_mykey_passphrase", "   ")), m_options, u"ssl");
    // A blank value counts as given, so it is not missing, but it trims to an empty file name and
    // no file is read.
    EXPECT_EQ(blank.passphraseFile, u"");
    EXPECT_EQ(blank.passphrase, "");
}

// "other.pem; ca.pem ;" gives exactly two entries in list order: blanks are trimmed and the empty
// trailing entry is dropped.
TEST_F(SSLSettingsTest, TrustedCertificatesFollowTheListOrder) {
    const OCI_Config::SSLSettings s = OCI_Config::ReadSSLSettings(
        MakeArgs(serverOptions("ssl", "ssl_trustedcertificate", "other.pem; ca.pem ;")), m_options, u"ssl");
    const auto trusted = OCI_Config::LoadTrustedCertificates(s);
    ASSERT_EQ(trusted.size(), 2u);
    // Certificates are compared with the raw bytes of each file.
    EXPECT_EQ(trusted[0], SSLCertificate::FromBytes(TarnLib301::SFile::ReadWholeFile(PathIn("other.pem"))));
    EXPECT_EQ(trusted[1], SSLCertificate::FromBytes(TarnLib301::SFile::ReadWholeFile(PathIn("ca.pem"))));
}

// Tracing shows one options line naming the pass-phrase file, never its content, then the steps in
// order. KLD_SSL_JVMOPTIONS receives the same settings with the protocol in lower case, unless a
// value is already there, which is kept as it is.
TEST_F(SSLSettingsTest, SetUpTracesAndPublishesWithoutThePassphrase) {
    struct Case {
        const char* protocol;
        const char* published;  // the protocol KLD_SSL_JVMOPTIONS carries
        bool presetInOtherCase; // KLD_SSL_JVMOPTIONS already holds the line in upper case
    };
    // "MIXED" is published as "mixed"; the third case presets the variable.
    const Case cases[] = {{"ssl", "ssl", false}, {"MIXED", "mixed", false}, {"mixed", "mixed", true}};
    const std::string dir = Certificates().dir().string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.protocol);
        const std::string line = std::string("-Dpenwick.orb.oci.protocol=") + c.published + " -DcertDir=" + dir +
                                 " -DsslCert=server.pem -DtrustedCert=ca.pem -DsslKey=server.key"
                                 " -Dpassphrase=server.pass";
        std::string preset = line;
        // The preset differs from the line only in case.
        std::transform(preset.begin(), preset.end(), preset.begin(), ::toupper);
        quixtest::ScopedEnv published("KLD_SSL_JVMOPTIONS",
                                      c.presetInOtherCase ? std::optional<std::string>(preset) : std::nullopt);
        // Enables tracing for the oci_config module so the set-up's records are captured.
        TarnLib301::SetTraceConfig("oci_config=1");
        TarnLib301::TraceCapture trace;

        EXPECT_TRUE(setUp(Certificates().options(c.protocol, "server")));

        const auto records = trace.records();
        std::vector<std::string> texts;
        for (const auto& r : records) {
            EXPECT_EQ(r.module, "oci_config");
            // The pass phrase must not appear in any record.
            EXPECT_EQ(r.text.find(bringuptest::TestCertificates::Passphrase), std::string::npos) << r.text;
            texts.push_back(r.text);
        }
        const std::vector<std::string> expected = {
            std::string("SSL Options: protocol=") + c.published + ", dir=" + dir +
                ", cert=server.pem, cacert=ca.pem, key=server.key, passphrase=server.pass",
            "Begin SSL initialization", "FSSL initialization", "Create certificate",
            "Get trusted certficate chain", "Get private key", "Create trust decider", "Create ssl context",
            "Set ssl context", "End SSL initialization"};
        EXPECT_EQ(texts, expected);
        // The options line is traced at level 0.
        EXPECT_EQ(records.front().level, 0);
        EXPECT_EQ(TarnLib301::SEnv::GetEnv(u"KLD_SSL_JVMOPTIONS").toUtf8(), c.presetInOtherCase ? preset : line);
        // A context can be installed only while the process has no ORB.
        if (!QuixORB::ProcessORB::WasInitialized()) {
            EXPECT_TRUE(QuixORB::IsSSLContextInstalled());
        }
    }
}

// With an iiop protocol, incomplete SSL settings cause no exception, no trace, no published
// variable and no context.
TEST_F(SSLSettingsTest, WithoutSslNothingIsReadOrPublished) {
    quixtest::ScopedEnv published("KLD_SSL_JVMOPTIONS", std::nullopt);
    TarnLib301::SetTraceConfig("oci_config=1");
    TarnLib301::TraceCapture trace;
    // Incomplete SSL settings do not matter when no side uses SSL.
    EXPECT_TRUE(setUp({"-protocol", "iiop", "-ssl_certdir", "/nowhere"}));
    EXPECT_TRUE(trace.records().empty());
    EXPECT_FALSE(TarnLib301::SEnv::FindEnv(u"KLD_SSL_JVMOPTIONS").has_value());
    EXPECT_FALSE(contextInstalled());
}

// Once an ORB exists, missing settings still throw; a complete set-up returns true but raises one
// assert and installs no context.
TEST_F(SSLSettingsTest, SslSetUpAfterTheORBExistsIsReported) {
    quixtest::IsolateOmniORBConfig();
    CORBA::ORB_var orb = QuixORB::ProcessORB::Init();
    TarnLib301::AssertCapture asserts;
    // The settings are still checked...
    EXPECT_THROW(setUp(serverOptions("ssl", "ssl_mykey", std::nullopt)), OCI_Config::Exception_MissingArgument);
    // ...but a complete set-up cannot reach the running ORB any more.
    EXPECT_TRUE(setUp(Certificates().options("ssl", "server")));
    EXPECT_EQ(asserts.texts(), std::vector<std::string>{"The SSL context must be installed before the ORB is created"});
    EXPECT_FALSE(QuixORB::IsSSLContextInstalled());
    QuixORB::ProcessORB::Destroy();
}

// Run twice: a kept context gives the next ORB a "giop:ssl:" endpoint, and a discarded one gives
// none.
TEST_F(SSLSettingsTest, TheNextORBListensForSslUnlessTheContextWasDiscarded) {
    quixtest::IsolateOmniORBConfig();
    for (const bool discard : {false, true}) {
        SCOPED_TRACE(discard ? "discarded" : "kept");
        // A new store with the loopback adapter host is set up before each set-up.
        QuixORB::ORBProperties::CreateProcessStore()->setProperty(QuixORB::ORBKeys::BOAHost, "127.0.0.1");
        ASSERT_TRUE(setUp(Certificates().options("ssl", "server")));
        if (discard) QuixORB::DiscardSSLContext();
        EXPECT_EQ(QuixORB::IsSSLContextInstalled(), !discard);

        CORBA::ORB_var orb = QuixORB::ProcessORB::Init();
        // The adapter is obtained before the endpoint options are read.
        QuixORB::ProcessORB::BOA();
        const auto endpoints = QuixORB::ProcessORB::CreationOptions().values("endPoint");
        const bool ssl = std::any_of(endpoints.begin(), endpoints.end(),
                                     [](const std::string& e) { return e.rfind("giop:ssl:", 0) == 0; });
        EXPECT_EQ(ssl, !discard);
        // Destroyed so the next iteration starts with no ORB and can install its context again.
        QuixORB::ProcessORB::Destroy();
    }
}
