// Shared pieces of the bring-up tests: a command line from words, the
// content of the ORB property store, a fixture with a fresh store and
// settings store, and the certificates, made once per test process in one
// folder, which is the certificate directory of the SSL settings:
//   ca.pem                   the trusted certificate authority
//   server.pem, server.key   CN 127.0.0.1, signed by ca; the key is encrypted
//                            with the pass phrase held in server.pass
//   client.pem, client.key   signed by ca; the key is not encrypted
//   other.pem                an unrelated certificate authority
//   rogue.pem, rogue.key     signed by other
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <quixtest/certificates.h>
#include <quixtest/scopedenv.h>
#include <quixtest/tempdir.h>
#include <quixtest/tempregistry.h>
#include <tarnlib/paramlineargs.h>

namespace bringuptest {

/// The command line of a program called with `words`.
TarnLib301::CParamLineArgs MakeArgs(const std::vector<std::string>& words);

/// The settings of the process's ORB property store (empty when it does not exist).
std::map<std::string, std::string> StoreContents();

/// A fresh ORB property store (created), a private settings store, no
/// KLD_CMDLINE; the SSL context a test installed is dropped afterwards.
class BringUpTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    quixtest::TempRegistry m_registry;
    quixtest::ScopedEnv m_cmdline{"KLD_CMDLINE", std::nullopt};
};

class TestCertificates {
public:
    /// The pass phrase of server.key; server.pass holds it with blanks around.
    static constexpr const char* Passphrase = "s3cret phrase";

    TestCertificates();

    const std::filesystem::path& dir() const { return m_dir.path(); }
    std::string path(const std::string& file) const { return (m_dir.path() / file).string(); }

    /// Bring-up options for `who` ("server", "client" or "rogue") with
    /// `protocol` and the trusted list `trusted`.
    std::vector<std::string> options(const std::string& protocol, const std::string& who,
                                     const std::string& trusted = "ca.pem") const;

private:
    quixtest::TempDir m_dir;
};

/// The process's certificates (made on the first call).
const TestCertificates& Certificates();

}  // namespace bringuptest
