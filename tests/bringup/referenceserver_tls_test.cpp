// The reference server (quix-server) brought up with TLS by the library's
// bring-up options: TLS clients of the trusted authority reach its factory,
// plain clients do not, and its port listener hands out the TLS reference.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include <quixlibhelper/getior.h>
#include <quixtest/childprocess.h>
#include <quixtest/freeport.h>
#include <quixtest/omniorbenv.h>
#include <quixtest/runprocess.h>

#include "fixtures.h"

#ifdef QUIX_SERVER_PATH

namespace {

/// One answer per target of the peer's "call" mode.
std::vector<std::string> Call(const std::string& target, const std::vector<std::string>& options) {
    std::vector<std::string> argv{QUIX_BRINGUP_PEER, "call", target};
    argv.insert(argv.end(), options.begin(), options.end());
    const quixtest::ProcessResult r = quixtest::RunProcess(argv);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    std::vector<std::string> answers;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) answers.push_back(line);
    return answers;
}

}  // namespace

TEST(ReferenceServerTLS, ServesTLSClientsOnly) {
    quixtest::IsolateOmniORBConfig();
    quixtest::TempRegistry registry;
    quixtest::ScopedEnv cmdline{"KLD_CMDLINE", std::nullopt};
    const std::uint16_t port = quixtest::FreeLoopbackPort();
    std::vector<std::string> args{"--name", "tls-server", "--kind", "ReportServer", "--listen",
                                  "127.0.0.1:" + std::to_string(port), "--orb-host", "127.0.0.1", "--stdin-watch"};
    const auto tls = bringuptest::Certificates().options("ssl", "server");
    args.insert(args.end(), tls.begin(), tls.end());
    quixtest::ChildProcess server(QUIX_SERVER_PATH, args);
    const auto line = server.readLine();
    ASSERT_TRUE(line);
    const auto ready = nlohmann::json::parse(*line);
    ASSERT_EQ(ready.value("event", ""), "ready") << *line;
    const std::string ior = ready["ior"];

    EXPECT_EQ(Call(ior, bringuptest::Certificates().options("ssl", "client")), std::vector<std::string>{"ok"});
    const auto plain = Call(ior, {});
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_TRUE(plain[0] == "TRANSIENT" || plain[0] == "COMM_FAILURE") << plain[0];

    char reference[4096];
    std::uint32_t length = sizeof reference;
    ASSERT_EQ(Roradirezozor301::GetIOR("127.0.0.1", port, "ReportServer", reference, &length, nullptr, nullptr),
              Roradirezozor301::GETIOR_OK);
    EXPECT_EQ(reference, ior);
}

#endif
