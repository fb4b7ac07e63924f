// Servers and clients brought up by the library in their own processes,
// talking over loopback with plain IIOP or TLS.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <quixtest/childprocess.h>
#include <quixtest/omniorbenv.h>
#include <quixtest/runprocess.h>

#include "fixtures.h"

using bringuptest::Certificates;

namespace {

/// A server process: the factory's reference, and its plain IIOP address on
/// the SSL port when it listens for SSL.
class Server {
public:
    explicit Server(const std::vector<std::string>& options) {
        std::vector<std::string> args{"serve"};
        args.insert(args.end(), options.begin(), options.end());
        m_process = std::make_unique<quixtest::ChildProcess>(QUIX_BRINGUP_PEER, args);
        for (;;) {
            auto line = m_process->readLine();
            if (!line) throw std::runtime_error("the server ended or stalled before it was ready");
            if (*line == "ready") break;
            const auto blank = line->find(' ');
            if (blank == std::string::npos) throw std::runtime_error("server: " + *line);
            m_lines[line->substr(0, blank)] = line->substr(blank + 1);
        }
    }
    const std::string& ior() const { return m_lines.at("factory"); }
    const std::string& plainToSsl() const { return m_lines.at("factory.plain-to-ssl"); }

private:
    std::unique_ptr<quixtest::ChildProcess> m_process;
    std::map<std::string, std::string> m_lines;
};

/// Runs a client process that calls each target; one answer per target.
std::vector<std::string> Call(const std::vector<std::string>& targets, const std::vector<std::string>& options,
                              const std::map<std::string, std::string>& env = {}) {
    std::vector<std::string> argv{QUIX_BRINGUP_PEER, "call"};
    argv.insert(argv.end(), targets.begin(), targets.end());
    argv.insert(argv.end(), options.begin(), options.end());
    const quixtest::ProcessResult r = quixtest::RunProcess(argv, env);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    std::vector<std::string> answers;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) answers.push_back(line);
    return answers;
}

/// The answers a refused call gives.
bool Refused(const std::string& answer) { return answer == "TRANSIENT" || answer == "COMM_FAILURE"; }

class TransportTest : public ::testing::Test {
protected:
    void SetUp() override { quixtest::IsolateOmniORBConfig(); }

    quixtest::TempRegistry m_registry;
    quixtest::ScopedEnv m_cmdline{"KLD_CMDLINE", std::nullopt};
};

}  // namespace

TEST_F(TransportTest, SslServerAcceptsTlsClientsAndRefusesPlainOnes) {
    const Server server(Certificates().options("ssl", "server"));

    EXPECT_EQ(Call({server.ior()}, Certificates().options("ssl", "client")), std::vector<std::string>{"ok"});

    // A plain client finds no plain address in the reference, and speaking
    // plain IIOP to the SSL port gets it nowhere.
    const auto plain = Call({server.ior(), server.plainToSsl()}, {});
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_TRUE(Refused(plain[0])) << plain[0];
    EXPECT_TRUE(Refused(plain[1])) << plain[1];
}

TEST_F(TransportTest, MixedClientReachesPlainAndSslServers) {
    const Server plainServer({});
    const Server sslServer(Certificates().options("ssl", "server"));
    const auto client = Certificates().options("ssl", "client");

    // An SSL-only client cannot reach the plain server...
    const auto sslOnly = Call({plainServer.ior(), sslServer.ior()}, client);
    ASSERT_EQ(sslOnly.size(), 2u);
    EXPECT_TRUE(Refused(sslOnly[0])) << sslOnly[0];
    EXPECT_EQ(sslOnly[1], "ok");

    // ...the same client made mixed by KLD_CMDLINE (which beats its command line) reaches both.
    EXPECT_EQ(Call({plainServer.ior(), sslServer.ior()}, client, {{"KLD_CMDLINE", "-protocol mixed"}}),
              (std::vector<std::string>{"ok", "ok"}));
}

TEST_F(TransportTest, PeerWithUntrustedRootIsRefused) {
    const Server server(Certificates().options("ssl", "server"));

    struct Case {
        const char* what;
        const char* who;
        const char* trusted;
        bool reached;
    };
    const Case cases[] = {
        {"client of the trusted authority", "client", "ca.pem", true},
        {"client certificate from an unrelated authority", "rogue", "ca.pem", false},
        {"client trusting only an unrelated authority", "client", "other.pem", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto answers = Call({server.ior()}, Certificates().options("ssl", c.who, c.trusted));
        ASSERT_EQ(answers.size(), 1u);
        if (c.reached)
            EXPECT_EQ(answers[0], "ok");
        else
            EXPECT_TRUE(Refused(answers[0])) << answers[0];
    }
}
