// Which transports each protocol setting gives the two sides of the ORB, and
// where the setting is taken from.
#include <gtest/gtest.h>

#include <quixlibhelper/oci_config.h>
#include <quixorb/orbproperties.h>
#include <tarnlib/registry.h>

#include "fixtures.h"

using bringuptest::MakeArgs;
using bringuptest::StoreContents;
using Roradirezozor301::OCI_Config;
using Keys = std::map<std::string, std::string>;

namespace {

// Fixture for the protocol tests, adding the settings store that the option lookups read besides
// the command line and KLD_CMDLINE.
class ProtocolTest : public bringuptest::BringUpTest {
protected:
    // Settings store passed to each lookup; the source-precedence test writes or deletes
    // "CommunicationProtocol" in it case by case, so no value carries over between cases.
    TarnLib301::OptionsRegistry m_options;
};

// One protocol setting and the exact property-store contents each side's initializer must leave
// behind.
struct KeyCase {
    std::optional<std::string> protocol;  // on the command line; nothing: not given
    Keys client;                          // keys Initialize_BeforeORBInit sets
    Keys server;                          // keys Initialize_BeforeBOAInit sets
};

}  // namespace

// The store is reset and recreated before each initializer, so StoreContents shows only the keys
// that one call wrote. For example, "ssl" on the client side switches off only the IIOP connector
// and leaves the SSL connector at its default.
TEST_F(ProtocolTest, KeysSetForEachProtocolOnEachSide) {
    const Keys plainClient{{"ooc.fssl.add_fssl_connector", "false"}};
    const Keys plainServer{{"ooc.fssl.add_fssl_acceptor", "false"}};
    const Keys sslClient{{"ooc.orb.add_iiop_connector", "false"}};
    const Keys sslServer{{"ooc.boa.add_iiop_acceptor", "false"}};
    // The protocol name is matched without regard to case and with surrounding blanks dropped ("
    // ssl\t" acts as "ssl"); absent, empty and unknown names such as "tls" all give the plain
    // keys.
    const KeyCase cases[] = {
        {std::nullopt, plainClient, plainServer},
        {"", plainClient, plainServer},
        {"iiop", plainClient, plainServer},
        {"tls", plainClient, plainServer},
        {"ssl", sslClient, sslServer},
        {"SSL", sslClient, sslServer},
        {" ssl\t", sslClient, sslServer},
        // A mixed process connects out over both transports but accepts SSL only.
        {"mixed", {}, sslServer},
        {"MiXeD", {}, sslServer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.protocol.value_or("(no protocol)"));
        // The option is passed as one "-protocol=value" word; a case without a protocol passes no
        // words at all.
        const auto args = c.protocol ? MakeArgs({"-protocol=" + *c.protocol}) : MakeArgs({});

        // Reset drops the keys of the previous call and Create gives a fresh, empty store, so the
        // comparison that follows can be exact.
        QuixORB::ORBProperties::ResetProcessStore();
        QuixORB::ORBProperties::CreateProcessStore();
        EXPECT_TRUE(OCI_Config::Initialize_BeforeORBInit(args, m_options, OCI_Config::ServiceManager));
        EXPECT_EQ(StoreContents(), c.client);

        QuixORB::ORBProperties::ResetProcessStore();
        QuixORB::ORBProperties::CreateProcessStore();
        EXPECT_TRUE(OCI_Config::Initialize_BeforeBOAInit(args, m_options));
        EXPECT_EQ(StoreContents(), c.server);

        // A process that wants no connector configuration gets none.
        QuixORB::ORBProperties::ResetProcessStore();
        QuixORB::ORBProperties::CreateProcessStore();
        // With NoConnectors the client side writes nothing, whatever the protocol.
        EXPECT_TRUE(OCI_Config::Initialize_BeforeORBInit(args, m_options, OCI_Config::NoConnectors));
        EXPECT_EQ(StoreContents(), Keys{});
    }
}

namespace {

// One source of the protocol setting per field, plus the protocol found and the client-side flags
// decided from it.
struct SourceCase {
    const char* what;
    std::optional<std::string> environment;  // KLD_CMDLINE
    std::vector<std::string> commandLine;
    std::optional<std::string> registry;     // "CommunicationProtocol"
    std::string expected;                    // the protocol found
    // Flag pair returned by DecideProtocol for the client side, built as shown in the test below.
    OCI_Config::ProtocolFlags client;
};

}  // namespace

// Precedence is KLD_CMDLINE, then the command line, then the registry value. In the third case
// KLD_CMDLINE says "ssl", the command line "mixed" and the registry "mixed", so "ssl" is found and
// only the first flag is set.
TEST_F(ProtocolTest, KldCmdlineBeatsCommandLineWhichBeatsRegistry) {
    // First flag set for ssl and mixed, second for plain and mixed.
    const OCI_Config::ProtocolFlags plain{false, true}, ssl{true, false}, mixed{true, true};
    // An option present in KLD_CMDLINE wins even when empty ("-protocol=" beats "-protocol ssl"
    // and gives plain); KLD_CMDLINE without -protocol falls through to the command line.
    const SourceCase cases[] = {
        {"registry alone", std::nullopt, {}, "ssl", "ssl", ssl},
        {"command line over registry", std::nullopt, {"-protocol", "mixed"}, "ssl", "mixed", mixed},
        {"KLD_CMDLINE over command line", "-protocol ssl", {"-protocol", "mixed"}, "mixed", "ssl", ssl},
        {"KLD_CMDLINE over registry", "-ssl_certdir /x -protocol mixed", {}, "ssl", "mixed", mixed},
        {"KLD_CMDLINE without the option", "-ssl_certdir /x", {"-protocol", "ssl"}, "mixed", "ssl", ssl},
        {"an option given empty still wins", "-protocol=", {"-protocol", "ssl"}, "ssl", "", plain},
        {"nowhere", std::nullopt, {}, std::nullopt, "", plain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Sets KLD_CMDLINE for this case only, or clears it when the case has none.
        quixtest::ScopedEnv environment("KLD_CMDLINE", c.environment);
        // Written or deleted every time, so each case sees only its own registry value.
        if (c.registry)
            m_options.WriteValue(u"CommunicationProtocol", TarnLib301::SWCharString::FromUtf8(*c.registry));
        else
            m_options.DeleteValue(u"CommunicationProtocol");
        const auto args = MakeArgs(c.commandLine);

        EXPECT_EQ(OCI_Config::LookupOption(args, m_options, OCI_Config::Protocol).toUtf8(), c.expected);
        // The third argument selects the client side.
        EXPECT_EQ(OCI_Config::DecideProtocol(args, m_options, true), c.client);
    }
}

// Each setting pairs a command-line option with a registry value name; the registry supplies the
// value when the option is absent, and a given option overrides it.
TEST_F(ProtocolTest, EverySslSettingHasItsOptionAndRegistryValue) {
    const OCI_Config::Setting settings[] = {OCI_Config::CertDirectory, OCI_Config::Certificate,
                                            OCI_Config::TrustedCertificates, OCI_Config::PrivateKey,
                                            OCI_Config::Passphrase};
    for (const auto& s : settings) {
        const std::string option = TarnLib301::SWCharString(s.option).toUtf8();
        SCOPED_TRACE(option);
        m_options.WriteValue(s.registryValue, u"from registry");
        EXPECT_EQ(OCI_Config::LookupOption(MakeArgs({}), m_options, s), u"from registry");
        // Uses the two-word "-option value" form, while the source-precedence test also covers
        // "-option=value".
        EXPECT_EQ(OCI_Config::LookupOption(MakeArgs({"-" + option, "given"}), m_options, s), u"given");
    }
}
