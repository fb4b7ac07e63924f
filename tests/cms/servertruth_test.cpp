// The management server tells the truth about the servers of the kinds it
// watches: every stored server of those kinds is checked at start and at
// every check, also those its watchers did not find (they died while it was
// down, left the naming service, or an operator wrote them), and it reports
// when its naming service goes away and comes back, after which the servers
// registered meanwhile are seen.
#include <gtest/gtest.h>

#include <signal.h>

#include <quixtest/freeport.h>
#include <quixtest/omninames.h>
#include <quixtest/referenceserver.h>
#include <quixtest/tempdir.h>

#include "cmsprocess.h"
#include "objectstore.h"
#include "serverobjects.h"

using namespace cmstest;
using namespace std::chrono_literals;
using quixtest::ReferenceServer;

namespace {

std::vector<std::string> WatchArgs(const quixtest::OmniNames& names) {
    return {"--ns", names.uri(), "--watch-kind", "pageserver", "--ping-interval", "0.5", "--ping-timeout", "0.5"};
}

std::unique_ptr<ReferenceServer> PageServer(const std::string& name, const quixtest::OmniNames& names) {
    return std::make_unique<ReferenceServer>(
        std::vector<std::string>{"--name", name, "--kind", "pageserver", "--ns", names.uri()});
}

/// The reason of the server's last event of this kind ("" when none came).
std::string ReasonOf(const CmsServer& cms, const std::string& event, const std::string& server) {
    std::string reason;
    for (const auto& line : cms.lines())
        if (line.value("event", "") == event && line.value("server", "") == server) reason = line.value("reason", "");
    return reason;
}

}  // namespace

TEST(ServerTruth, StoredServersAreCheckedAtStartAndAtEveryCheck) {
    quixtest::TempDir dir;
    quixtest::OmniNames names;
    auto ps1 = PageServer("ps1", names);
    auto ps2 = PageServer("ps2", names);
    // A live server no watcher finds: not in the naming service, at no watched port.
    auto ps3 = std::make_unique<ReferenceServer>(std::vector<std::string>{
        "--name", "ps3", "--kind", "pageserver", "--listen", "127.0.0.1:" + std::to_string(quixtest::FreeLoopbackPort())});
    ASSERT_FALSE(ps1->ready().is_null() || ps2->ready().is_null() || ps3->ready().is_null());
    {
        CmsServer cms(dir / "cms.db", WatchArgs(names));
        QUIX_QUIXi_InfoStoreEx3_var store = InfoStoreOf(cms);
        ASSERT_TRUE(WaitUntil(
            [&] {
                auto servers = Servers(store);
                return servers["ps1"].alive == 1 && servers["ps2"].alive == 1;
            },
            10s));
        cms.kill(SIGTERM);
        ASSERT_EQ(cms.wait(), 0);
    }
    // While the server is down: ps1 dies (its naming-service entry stays),
    // ps2 stops (and leaves the naming service), an operator writes ps3
    // down and ps4 alive without a reference.
    ps1->kill(SIGKILL);
    ps1->wait();
    ps2->kill(SIGTERM);
    ps2->wait();
    {
        quixcms::ObjectStore store(dir / "cms.db", quixcms::ObjectStore::Open::ExistingOnly);
        quixcms::WriteServer(store, u"ps3", u"pageserver",
                             TarnLib301::SWCharString::FromUtf8(ps3->ready()["ior"].get<std::string>()), false);
        quixcms::WriteServer(store, u"ps4", u"pageserver", u"", true);
    }

    // Ready once the first check is done.
    CmsServer cms(dir / "cms.db", WatchArgs(names));
    QUIX_QUIXi_InfoStoreEx3_var store = InfoStoreOf(cms);
    auto servers = Servers(store);
    EXPECT_EQ(servers["ps1"].alive, 0);
    EXPECT_EQ(servers["ps2"].alive, 0);
    EXPECT_EQ(servers["ps3"].alive, 1);
    EXPECT_EQ(servers["ps4"].alive, 0);
    EXPECT_EQ(ReasonOf(cms, "down", "ps1"), "store check: ping unanswered");
    EXPECT_EQ(ReasonOf(cms, "down", "ps2"), "store check: ping unanswered");
    EXPECT_EQ(ReasonOf(cms, "up", "ps3"), "store check: ping answered; _non_existent false");
    EXPECT_EQ(ReasonOf(cms, "down", "ps4"), "store check: no reference");

    // At every check: ps3 dies with nobody but the store knowing it.
    ps3->kill(SIGKILL);
    ps3->wait();
    EXPECT_TRUE(WaitUntil([&] { return Servers(store)["ps3"].alive == 0; }, 10s));

    // A server that comes back is found by its watcher as before.
    ps1 = PageServer("ps1", names);
    EXPECT_TRUE(WaitUntil(
        [&] {
            const Server s = Servers(store)["ps1"];
            return s.alive == 1 && s.ior == ps1->ready()["ior"];
        },
        10s));
}

TEST(ServerTruth, NamingServiceGoneAndBack) {
    quixtest::TempDir dir;
    quixtest::OmniNames names;
    auto ps1 = PageServer("ps1", names);
    ASSERT_FALSE(ps1->ready().is_null());
    CmsServer cms(dir / "cms.db", WatchArgs(names));
    QUIX_QUIXi_InfoStoreEx3_var store = InfoStoreOf(cms);
    ASSERT_TRUE(WaitUntil([&] { return Servers(store)["ps1"].alive == 1; }, 10s));

    names.stop();
    const auto gone = cms.waitFor("naming-service-unreachable", 10s);
    ASSERT_TRUE(gone);
    EXPECT_EQ((*gone)["address"], names.uri());
    // TRANSIENT, or COMM_FAILURE for a probe that met it stopping.
    EXPECT_EQ((*gone)["reason"].get<std::string>().rfind("remote call failed: ", 0), 0u) << gone->dump();

    // The server restarts meanwhile; it registers once the naming service is back.
    ps1->kill(SIGKILL);
    ps1->wait();
    EXPECT_TRUE(WaitUntil([&] { return Servers(store)["ps1"].alive == 0; }, 10s));
    ps1 = PageServer("ps1", names);
    ASSERT_FALSE(ps1->ready().is_null());

    names.start();
    const auto back = cms.waitFor("naming-service-reachable", 10s);
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)["address"], names.uri());
    EXPECT_TRUE(WaitUntil(
        [&] {
            const Server s = Servers(store)["ps1"];
            return s.alive == 1 && s.ior == ps1->ready()["ior"];
        },
        10s));
}
