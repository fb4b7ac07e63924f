// The management server keeps its server objects current by itself: a
// reference server that comes up (found through its port listener or the
// naming service) is written alive with its reference, and one that is
// killed is marked not alive at the next check.
#include <gtest/gtest.h>

#include <signal.h>

#include <quixtest/freeport.h>
#include <quixtest/omninames.h>
#include <quixtest/referenceserver.h>
#include <quixtest/tempdir.h>

#include "cmsfixture.h"

using namespace directorytest;
using namespace std::chrono_literals;

namespace {

/// The entry of server `name` as the directory returns it.
TarnLib301::CSmartRefCountPtr<Roradirezozor301::CPropWireObject> Entry(const CmsServer& cms, const char16_t* name) {
    const Results found = Find(cms.cms(), u"pageserver", name);
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? nullptr : found.front();
}

}  // namespace

TEST(ServerWatch, ServerUpThenKilled) {
    struct Road {
        const char* name;
        bool namingService;
    };
    for (const Road road : {Road{"port listener", false}, Road{"naming service", true}}) {
        SCOPED_TRACE(road.name);
        quixtest::TempDir dir;
        std::unique_ptr<quixtest::OmniNames> names;
        if (road.namingService) names = std::make_unique<quixtest::OmniNames>();
        const std::uint16_t serverPort = quixtest::FreeLoopbackPort();

        std::vector<std::string> serverArgs = {"--name", "ps1", "--kind", "pageserver"};
        std::vector<std::string> cmsArgs = {"--watch-kind", "pageserver", "--ping-interval", "0.5", "--ping-timeout",
                                            "0.5"};
        if (road.namingService) {
            serverArgs.insert(serverArgs.end(), {"--ns", names->uri()});
            cmsArgs.insert(cmsArgs.end(), {"--ns", names->uri()});
        } else {
            serverArgs.insert(serverArgs.end(), {"--listen", "127.0.0.1:" + std::to_string(serverPort)});
            cmsArgs.insert(cmsArgs.end(), {"--watch-port", "127.0.0.1:" + std::to_string(serverPort)});
        }
        CmsServer cms(dir / "cms.db", cmsArgs);
        auto server = std::make_unique<quixtest::ReferenceServer>(serverArgs);
        ASSERT_FALSE(server->ready().is_null());

        ASSERT_TRUE(cms.waitFor("up"));
        auto entry = Entry(cms, u"ps1");
        ASSERT_TRUE(entry);
        EXPECT_EQ(Long(*entry, u"ZO_SERVER_IS_ALIVE"), 1);
        EXPECT_EQ(Text(*entry, u"ZO_SERVER_IOR"), server->ready()["ior"]);
        EXPECT_EQ(Text(*entry, u"ZO_SERVER_NAME"), "ps1");
        EXPECT_EQ(Long(*entry, u"ZO_DISABLED"), -1);  // a boolean, not a long
        int disabled = -1;
        EXPECT_TRUE(entry->GetPropBoolean(u"ZO_DISABLED", disabled));
        EXPECT_EQ(disabled, 0);

        server->kill(SIGKILL);
        server->wait();
        ASSERT_TRUE(cms.waitFor("down", 10s));
        entry = Entry(cms, u"ps1");
        ASSERT_TRUE(entry);
        EXPECT_EQ(Long(*entry, u"ZO_SERVER_IS_ALIVE"), 0);
    }
}
