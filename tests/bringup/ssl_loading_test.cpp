// omniORB's SSL transport is loaded only by processes that set up SSL: a
// plain process creates its ORB without it, and so without omniORB's warning
// about SSL settings it does not have.
#include <gtest/gtest.h>

#include <quixtest/omniorbenv.h>
#include <quixtest/runprocess.h>
#include <quixtest/scopedenv.h>
#include <quixtest/tempregistry.h>

#include "fixtures.h"

using bringuptest::Certificates;

TEST(SSLTransportLoading, OnlyProcessesThatSetUpSslLoadTheTransport) {
    quixtest::IsolateOmniORBConfig();
    const quixtest::TempRegistry registry;
    const quixtest::ScopedEnv cmdline{"KLD_CMDLINE", std::nullopt};
    const quixtest::ScopedEnv trace{"KLD_TRACE", std::nullopt};

    struct Case {
        const char* what;
        std::vector<std::string> options;
        bool loaded;
    };
    const Case cases[] = {
        {"no protocol", {}, false},
        {"plain IIOP, SSL settings present but unused", Certificates().options("iiop", "server"), false},
        {"SSL server", Certificates().options("ssl", "server"), true},
        {"mixed client", Certificates().options("mixed", "client"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> argv{QUIX_BRINGUP_PEER, "probe"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        const quixtest::ProcessResult r = quixtest::RunProcess(argv);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(r.out, c.loaded ? "ssl transport loaded\n" : "ssl transport not loaded\n");
        EXPECT_EQ(r.err, "");
    }
}
