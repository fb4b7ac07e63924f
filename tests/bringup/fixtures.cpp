/*
 * Implements the bring-up test helpers. MakeArgs puts a fixed program name ahead of the given
 * words; StoreContents copies the ORB property store's settings into a map, or gives an empty map
 * when there is no store. BringUpTest gives each test a newly created store, then drops it and any
 * installed SSL context. TestCertificates makes two certificate authorities and three certificates
 * in its folder, and Certificates builds that set only once, through a function-local static, so
 * every test shares it.
 */
#include "fixtures.h"

#include <fstream>

#include <quixorb/orb.h>
#include <quixorb/orbproperties.h>

namespace bringuptest {

TarnLib301::CParamLineArgs MakeArgs(const std::vector<std::string>& words) {
    // argv[0] is the program name, so words start at argv[1].
    std::vector<const char*> argv{"program"};
    for (const auto& w : words) argv.push_back(w.c_str());
    return TarnLib301::CParamLineArgs(static_cast<int>(argv.size()), argv.data());
}

std::map<std::string, std::string> StoreContents() {
    std::map<std::string, std::string> out;
    if (auto store = QuixORB::ORBProperties::ProcessStore())
        for (auto& [k, v] : store->properties()) out[k] = v;
    return out;
}

void BringUpTest::SetUp() {
    QuixORB::ORBProperties::ResetProcessStore();
    // Resetting before creating means a store left over from an earlier test never carries its
    // properties into this one.
    QuixORB::ORBProperties::CreateProcessStore();
}

void BringUpTest::TearDown() {
    QuixORB::ORBProperties::ResetProcessStore();
    // The SSL context is discarded so a later test never inherits certificates a test installed.
    QuixORB::DiscardSSLContext();
}

TestCertificates::TestCertificates() {
    const auto ca = quixtest::MakeCertificateAuthority(dir(), "ca");
    quixtest::MakeCertificate(dir(), "server", "127.0.0.1", ca, Passphrase);
    quixtest::MakeCertificate(dir(), "client", "client", ca);
    const auto other = quixtest::MakeCertificateAuthority(dir(), "other");
    quixtest::MakeCertificate(dir(), "rogue", "127.0.0.1", other);
    // server.pass holds the pass phrase with two blanks before it and a blank and a newline after
    // it.
    std::ofstream(dir() / "server.pass") << "  " << Passphrase << " \n";
}

std::vector<std::string> TestCertificates::options(const std::string& protocol, const std::string& who,
                                                   const std::string& trusted) const {
    // Certificate and key files are named relative to the folder passed as "-ssl_certdir", e.g.
    // "client.pem" and "client.key" for who "client".
    return {"-protocol",
            protocol,
            "-ssl_certdir",
            dir().string(),
            "-ssl_mycertificate",
            who + ".pem",
            "-ssl_trustedcertificate",
            trusted,
            "-ssl_mykey",
            who + ".key",
            // Only the server's key is encrypted; a blank file name means no pass phrase.
            "-ssl_mykey_passphrase=" + std::string(who == "server" ? "server.pass" : " ")};
}

const TestCertificates& Certificates() {
    // The static is built on the first call only, with thread-safe initialization, and lives until
    // the process exits.
    static const TestCertificates certificates;
    return certificates;
}

}  // namespace bringuptest
