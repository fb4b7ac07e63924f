// RawCMSDirectory against the real management server: kind and name
// queries, patterns, the "aps" cluster rule, groups, results in batches,
// and what the caller sees when the server refuses the query, dies or
// stops answering in the middle of it.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <future>
#include <thread>

#include <quixframework/infostoreprovider.h>
#include <quixframework/rawcmsdirectory.h>
#include <quixlibhelper/messageids.h>
#include <quixtest/tempdir.h>
#include <tarnlib/jtc.h>

#include "cmsfixture.h"
#include <quixcms/storefile.h>

using namespace directorytest;
using namespace std::chrono_literals;
using Roradirezozor301::QUIXFrameworkException;
using Roradirezozor301::ServerSpec;
namespace MessageIds = Roradirezozor301::MessageIds;

namespace {

using V = std::vector<std::string>;

/// A store file with a few servers of two kinds.
class CmsDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        quixcms::StoreFile store(dir / "cms.db");
        for (const char16_t* name : {u"ps2", u"ps1", u"O'Brien", u"OxBrien", u"ps10"})
            store.writeServer(name, u"pageserver", u"IOR:0001", true);
        store.writeServer(u"js1", u"jobserver", u"IOR:0002", false);
        store.writeServer(u"cms2", u"aps", u"IOR:0003", true);
    }

    quixtest::TempDir dir;
};

}  // namespace

// The servers of a kind, by exact name and by pattern; an apostrophe in the
// name matches exactly that name.
TEST_F(CmsDirectoryTest, KindAndNameQueries) {
    CmsServer cms(dir / "cms.db", {"--cluster", "prod"});

    const Results all = Find(cms.cms(), u"pageserver");
    EXPECT_EQ(Names(all), (V{"O'Brien", "OxBrien", "ps1", "ps10", "ps2"}));
    for (const auto& bag : all) {
        EXPECT_EQ(Text(*bag, u"ZO_SERVER_KIND"), "pageserver");
        EXPECT_EQ(Text(*bag, u"ZO_SERVER_IOR"), "IOR:0001");
        EXPECT_EQ(Long(*bag, u"ZO_SERVER_IS_ALIVE"), 1);
        EXPECT_EQ(Long(*bag, u"ZO_GROUP_ID"), 0);
        EXPECT_GE(Long(*bag, u"ZO_ID"), 1000);
        EXPECT_EQ(Text(*bag, u"ZO_CLUSTER_NAME"), "");  // only "aps" queries carry the cluster
    }
    EXPECT_EQ(Long(*Find(cms.cms(), u"jobserver").front(), u"ZO_SERVER_IS_ALIVE"), 0);

    struct Case {
        const char16_t* name;
        int useLike;
        V found;
    };
    const Case cases[] = {
        {u"ps1", 0, {"ps1"}},
        {u"PS1", 0, {"ps1"}},
        {u"ps1%", 1, {"ps1", "ps10"}},
        {u"ps_", 1, {"ps1", "ps2"}},
        {u"ps%", 0, {}},  // without useLike the name is a name
        {u"O'Brien", 0, {"O'Brien"}},
        {u"O'Brien", 1, {"O'Brien"}},
        {u"O_Brien", 1, {"O'Brien", "OxBrien"}},
        {u"x' OR ZO_NAME like '%", 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(TarnLib301::SWCharString(c.name).toUtf8());
        if (c.found.empty()) {
            const auto e = Failure([&] { Find(cms.cms(), u"pageserver", c.name, c.useLike); });
            ExpectFailure(e, QUIXFrameworkException::ServerNotFound, MessageIds::ServerNotFound, c.name);
            EXPECT_EQ(e.details(), Roradirezozor301::RawCMSDirectory::buildQuery(
                                       ServerSpec(c.name, u"pageserver", cms.cms()), kSelect, c.useLike));
        } else {
            EXPECT_EQ(Names(Find(cms.cms(), u"pageserver", c.name, c.useLike)), c.found);
        }
    }
    EXPECT_EQ(Roradirezozor301::RawCMSDirectory::buildQuery(ServerSpec(u"O'Brien", u"k'", u"c"), u"ZO_NAME", 0),
              u"SELECT ZO_NAME FROM KE_SYSTEMOBJS WHERE (ZO_PARENTID=16 AND ZO_SERVER_KIND = 'k''' AND "
              u"ZO_NAME = 'O''Brien') ORDER BY ZO_NAME ASC");
}

// Kind "aps" or none: the management server's own object is left out and
// its cluster, after "@", is written into every other result; without a
// cluster, or with nothing besides the object, nothing is found.
TEST_F(CmsDirectoryTest, ManagementServerClusterRule) {
    {
        CmsServer cms(dir / "cms.db", {"--cluster", "prod"});
        const Results found = Find(cms.cms(), u"aps");
        EXPECT_EQ(Names(found), (V{"cms1", "cms2"}));
        for (const auto& bag : found) {
            EXPECT_EQ(Text(*bag, u"ZO_CLUSTER_NAME"), "@prod");
            EXPECT_NE(Long(*bag, u"ZO_ID"), 4);
        }
        EXPECT_EQ(Text(*found.front(), u"ZO_SERVER_IOR"), cms.ready()["ior"]);
        // No kind: every server, with the cluster.
        const Results any = Find(cms.cms(), u"");
        EXPECT_EQ(any.size(), 8u);
        for (const auto& bag : any) EXPECT_EQ(Text(*bag, u"ZO_CLUSTER_NAME"), "@prod");
        EXPECT_EQ(Names(Find(cms.cms(), u"", u"js1")), V{"js1"});
    }
    {
        // Only the management server's own object comes back (the running
        // server's entries removed from its store).
        CmsServer cms(dir / "cms.db", {"--cluster", "prod"});
        quixcms::StoreFile store(dir / "cms.db");
        for (const char16_t* name : {u"cms1", u"cms2"}) store.remove(*store.findServer(name, u"aps"));
        const auto e = Failure([&] { Find(cms.cms(), u"aps"); });
        ExpectFailure(e, QUIXFrameworkException::ServerNotFound, MessageIds::ServerNotFound, u"");
        EXPECT_NE(e.details().find(u"(ZO_ID=4) OR (ZO_PARENTID=16 AND ZO_SERVER_KIND = 'aps')"), -1);
    }
    {
        // An empty cluster: nothing is found although servers are there.
        CmsServer cms(dir / "cms.db", {"--cluster", ""});
        ExpectFailure(Failure([&] { Find(cms.cms(), u"aps"); }), QUIXFrameworkException::ServerNotFound,
                      MessageIds::ServerNotFound, u"");
        EXPECT_EQ(Find(cms.cms(), u"pageserver").size(), 5u);
    }
}

// Group members are collected through the subgroups, each group queried
// once even when the subgroups lead back; unknown groups fail.
TEST_F(CmsDirectoryTest, GroupsWithCycle) {
    std::int32_t a = 0;
    {
        quixcms::StoreFile store(dir / "cms.db");
        a = static_cast<std::int32_t>(store.writeGroup(u"A", {u"PS1"}, {}));
        const auto b = static_cast<std::int32_t>(store.writeGroup(u"B", {u"ps2"}, {a}));
        store.writeGroup(u"A", {u"PS1"}, {b});  // A -> B -> A
    }
    CmsServer cms(dir / "cms.db", {"--cluster", "prod", "--log-queries"});
    for (const int mode : {ServerSpec::GROUP_PREFERRED, ServerSpec::GROUP_FORCED}) {
        const Results found = Find(cms.cms(), u"pageserver", u"", 0, u"", a, mode);
        ASSERT_EQ(found.size(), 5u);
        for (const auto& bag : found) {
            const std::string name = Text(*bag, u"ZO_NAME");
            EXPECT_EQ(Long(*bag, u"ZO_GROUP_ID"), name == "ps1" || name == "ps2" ? a : 0) << name;
        }
    }
    // The two groups were asked for one after the other, once each per find.
    int groupQueries = 0;
    while (auto line = cms.waitFor("query", 2s))
        if (line->value("query", "").find("ZO_GROUP_MEMBERS") != std::string::npos) ++groupQueries;
    EXPECT_EQ(groupQueries, 4);

    const auto e = Failure([&] { Find(cms.cms(), u"pageserver", u"", 0, u"", 99999, ServerSpec::GROUP_FORCED); });
    ExpectFailure(e, QUIXFrameworkException::ServerGroupFailure, MessageIds::ServerGroupFailure, cms.cms());
    EXPECT_NE(e.details().find(u"ZO_ID in (99999)"), -1);
}

// A result of 11,500 objects arrives in batches of 1150, in the store's
// order, the first batch with the query.
TEST(CmsDirectory, ManyObjectsInBatches) {
    quixtest::TempDir dir;
    {
        quixcms::StoreFile store(dir / "cms.db");
        store.transaction([&] {
            for (int i = 0; i < 11500; ++i) {
                char name[16];
                std::snprintf(name, sizeof name, "srv%05d", 11499 - i);
                store.writeServer(TarnLib301::SWCharString::FromUtf8(name), u"pageserver", u"IOR:00", true);
            }
        });
    }
    CmsServer cms(dir / "cms.db", {"--log-queries"});
    const Results found = Find(cms.cms(), u"pageserver");
    ASSERT_EQ(found.size(), 11500u);
    for (int i = 0; i < 11500; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "srv%05d", i);
        ASSERT_EQ(Text(*found[i], u"ZO_NAME"), name);
    }
    auto query = cms.waitFor("query");
    ASSERT_TRUE(query);
    EXPECT_EQ((*query)["count"], 11500);
    EXPECT_EQ((*query)["size"], 1150);
    for (int batch = 1; batch < 10; ++batch) {
        auto line = cms.waitFor("batch");
        ASSERT_TRUE(line) << batch;
        EXPECT_EQ((*line)["size"], 1150);
        EXPECT_EQ((*line)["more"], batch < 9);
    }
}

// A query the server refuses is a GeneralFailure naming the CMS, with the
// server's explanation.
TEST_F(CmsDirectoryTest, MalformedQueryIsGeneralFailure) {
    CmsServer cms(dir / "cms.db", {});
    const auto e = Failure([&] { Find(cms.cms(), u"pageserver", u"", 0, u"", 0, 0, u"ZO_NAME FROM"); });
    ExpectFailure(e, QUIXFrameworkException::GeneralFailure, MessageIds::GeneralFailure, cms.cms());
    EXPECT_NE(e.details().find(u"syntax error at position 21: expected KE_SYSTEMOBJS or KE_SYSTEMOBJECTS"), -1)
        << e.details().toUtf8();
}

// A management server that dies in the middle of a query, or stops
// answering, ends the query with ServerFailure naming it; nothing hangs.
TEST_F(CmsDirectoryTest, ServerDiesOrStallsMidQuery) {
    {
        quixcms::StoreFile store(dir / "cms.db");
        store.transaction([&] {
            for (int i = 0; i < 3000; ++i)
                store.writeServer(TarnLib301::SWCharString::FromUtf8("bulk" + std::to_string(i)),
                                     u"pageserver", u"IOR:00", true);
        });
    }
    for (const int signal : {SIGSTOP, SIGKILL}) {
        SCOPED_TRACE(signal);
        CmsServer cms(dir / "cms.db", {"--log-queries", "--batch-delay", "1500"});
        UseTestORB();
        auto pending = std::async(std::launch::async, [&] {
            auto spec = TarnLib301::MakeSmartRefCount<ServerSpec>(u"", u"pageserver", cms.cms());
            Roradirezozor301::RawCMSDirectory directory;
            directory.setCallTimeout(3s);
            Results results;
            directory.find(spec, u"", kSelect, 0, results);
        });
        ASSERT_TRUE(cms.waitFor("query"));  // the first batch is out; the next one waits
        cms.kill(signal);
        ASSERT_EQ(pending.wait_for(20s), std::future_status::ready) << "find hangs";
        const auto e = Failure([&] { pending.get(); });
        ExpectFailure(e, QUIXFrameworkException::ServerFailure, MessageIds::ServerFailure, cms.cms());
        if (signal == SIGSTOP) cms.kill(SIGKILL);
    }
}

// find may be called from any thread: a thread the library never saw is
// adopted while it asks the management server (its store is obtained and
// queried with the thread adopted) and given back when find returns.
TEST_F(CmsDirectoryTest, FindAdoptsTheCallingThread) {
    CmsServer cms(dir / "cms.db", {"--cluster", "prod"});
    UseTestORB();
    // The real provider, watched: was the thread adopted when it was asked?
    struct Watched : Roradirezozor301::SocketInfoStoreProvider {
        std::atomic<int> asked{0}, adopted{0};
        CORBA::Object_ptr getInfoStore(const TarnLib301::CSmartRefCountPtr<ServerSpec>& spec,
                                       const TarnLib301::SWCharString& uri) override {
            ++asked;
            if (TarnLib301::JTCAdoptCurrentThread::IsAdopted()) ++adopted;
            return SocketInfoStoreProvider::getInfoStore(spec, uri);
        }
    };
    auto provider = TarnLib301::MakeSmartRefCount<Watched>();
    bool adoptedAfter = true;
    Results results;
    std::thread foreign([&] {
        auto spec = TarnLib301::MakeSmartRefCount<ServerSpec>(u"", u"pageserver", cms.cms());
        Roradirezozor301::RawCMSDirectory(provider).find(spec, u"", kSelect, 0, results);
        adoptedAfter = TarnLib301::JTCAdoptCurrentThread::IsAdopted();
    });
    foreign.join();
    EXPECT_EQ(results.size(), 5u);
    EXPECT_EQ(provider->asked.load(), 1);
    EXPECT_EQ(provider->adopted.load(), 1) << "the store was asked for on a thread that was not adopted";
    EXPECT_FALSE(adoptedAfter) << "the adoption outlived find";
}
