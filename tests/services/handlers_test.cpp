// The server handlers with their caches filled from the real reference
// management server (quix-cms, through RawCMSDirectory): queries by name,
// kind, group, management server, cluster and criteria; round-robin
// selection; ageing on an injected clock; servers found dead and probed
// again (reference servers as processes); the management servers'
// bootstrap through the port listener and their look-up by name.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <memory>
#include <set>

#include <quixframework/abstractserverhandler.h>
#include <quixframework/cmsserverhandler.h>
#include <quixframework/rawcmsdirectory.h>
#include <quixframework/rawsocketdirectory.h>
#include <quixtest/cmsserver.h>
#include <quixtest/freeport.h>
#include <quixtest/loopbackorb.h>
#include <quixtest/referenceserver.h>
#include <quixtest/tempdir.h>
#include <tarnlib/diag.h>

#include <quixcms/storefile.h>
#include "sessionfixtures.h"

using namespace Roradirezozor301;
using TarnLib301::CSmartRefCountPtr;
using TarnLib301::MakeSmartRefCount;
using TarnLib301::SWCharString;
using BagSet = IServerHandler::BagSet;
using V = std::vector<std::string>;

namespace {

// Turns a property name into the numeric id that GetProperty and SetProperty take; every property
// helper below goes through it.
std::int32_t Id(const char16_t* name) { return CWireObject::LookupProperty(name); }

// Reads a text property as UTF-8. A property the entry lacks reads as the empty string, so a
// missing property and an empty one compare alike in the expectations.
std::string Prop(const IServerHandler::BagPtr& entry, const char16_t* name) {
    SWCharString value;
    std::int32_t flags = 0;
    return entry->GetProperty(Id(name), value, flags) ? value.toUtf8() : std::string();
}

// Reads ZO_SERVER_VALID as a number, or -1 when the entry has none. In the dead-server test, 2 is
// written for a server found dead and 0 is expected of one that is offered again.
std::int32_t State(const IServerHandler::BagPtr& entry) {
    std::int32_t value = -1, flags = 0;
    return entry->GetProperty(Id(u"ZO_SERVER_VALID"), value, flags) ? value : -1;
}

/// A free loopback address for a port listener.
std::string Listen() { return "127.0.0.1:" + std::to_string(quixtest::FreeLoopbackPort()); }

/// The entries' server names (ZO_SERVER), sorted.
V Names(const BagSet& set) {
    // Sorting makes the result independent of the set's order, so every expected list in the tests
    // is written in ascending order.
    V names;
    for (const auto& entry : set) names.push_back(Prop(entry, u"ZO_SERVER"));
    std::sort(names.begin(), names.end());
    return names;
}

// Cluster, group, group mode and criteria default to empty or 0. The fifth constructor argument is
// true for every spec this helper builds, and the criteria are set even when empty.
CSmartRefCountPtr<ServerSpec> Spec(const std::u16string& name, const std::u16string& kind, const std::u16string& cms,
                                   const std::u16string& cluster = {}, std::int32_t group = 0,
                                   std::int32_t groupMode = 0, const std::u16string& criteria = {}) {
    auto spec = MakeSmartRefCount<ServerSpec>(SWCharString(name), SWCharString(kind), SWCharString(cms),
                                              SWCharString(cluster), true, group, groupMode);
    spec->setCriteria(SWCharString(criteria));
    return spec;
}

/// One management server for the suite, with page servers (ps4 down, ps5
/// disabled), a job server, the group "pages" (ps1, ps2) and further
/// management servers of the cluster "prod".
class Handlers : public ::testing::Test {
protected:
    // Fills the store file inside its own block, so the StoreFile is gone before a management
    // server is started on it at a free loopback port. All tests of the fixture share this store
    // and server.
    static void SetUpTestSuite() {
        s_dir = new quixtest::TempDir;
        {
            quixcms::StoreFile store(db());
            // ps1 to ps3 are up, ps4 is down and ps5 is up but disabled. So a filtered query for
            // the kind gives three names and an unfiltered one gives all five.
            for (auto name : {u"ps1", u"ps2", u"ps3", u"ps5"}) store.writeServer(name, u"pageserver", u"IOR:01", true);
            store.writeServer(u"ps4", u"pageserver", u"IOR:01", false);
            store.setDisabled(*store.findServer(u"ps5"), true);
            store.writeServer(u"js1", u"jobserver", u"IOR:02", true);
            // Keeps the group id the store assigns for the group cases; the tests pass ids 99 and
            // 77 as groups that are not this one.
            s_group = static_cast<std::int32_t>(store.writeGroup(u"pages", {u"ps1", u"ps2"}, {}));
            // cms-b is up and cms-c is down, so the bootstrap lists both, but the filtered cluster
            // query leaves cms-c out.
            store.writeServer(u"cms-b", u"aps", u"IOR:03", true);
            store.writeServer(u"cms-c", u"aps", u"IOR:03", false);
            // Management servers whose repository object has another name
            // than the server: cms-d alone, two objects each for cms-e
            // (both up) and cms-f (the first down).
            writeCMS(store, u"cms-d-object", u"cms-d", true);
            writeCMS(store, u"cms-e-new", u"cms-e", true);
            writeCMS(store, u"cms-e-old", u"cms-e", true);
            writeCMS(store, u"cms-f-a", u"cms-f", false);
            writeCMS(store, u"cms-f-b", u"cms-f", true);
        }
        const std::uint16_t port = quixtest::FreeLoopbackPort();
        // The server is started in the cluster prod; the specs name that cluster as "@prod", and
        // in one case "@PROD".
        s_cms = new quixtest::CmsServer(db(), {"--cluster", "prod"}, "127.0.0.1:" + std::to_string(port), port);
        CORBA::ORB_var orb = quixtest::LoopbackORB();
    }
    static void TearDownTestSuite() {
        // The server is deleted before the temporary directory that holds its store file.
        delete s_cms;
        delete s_dir;
    }
    static std::filesystem::path db() { return *s_dir / "cms.db"; }
    static void writeCMS(quixcms::StoreFile& store, const std::u16string& object, const std::u16string& server,
                         bool alive) {
        // Writes the repository object under one name and sets its ZO_SERVER_NAME to another; the
        // bootstrap test expects entries to carry that second name as ZO_SERVER.
        store.setText(store.writeServer(object, u"aps", u"IOR:03", alive), u"ZO_SERVER_NAME", server);
    }

    void SetUp() override { ASSERT_FALSE(s_cms->ready().is_null()); }

    std::u16string cms() const { return s_cms->cms(); }
    // Fills the handler's cache for the spec through the fixture's directory, passing an empty
    // second argument.
    void fetch(IServerHandler& h, const CSmartRefCountPtr<ServerSpec>& spec) { h.buildServerInfo(spec, u"", directory); }
    // Besides returning the entries, checks that the handler's boolean answer agrees with whether
    // any entry came back. With filter true, only usable entries are returned.
    BagSet query(IServerHandler& h, const CSmartRefCountPtr<ServerSpec>& spec, bool filter) {
        BagSet out;
        const bool any = h.queryServer(spec, filter, out);
        EXPECT_EQ(any, !out.empty());
        return out;
    }

    static quixtest::TempDir* s_dir;
    static quixtest::CmsServer* s_cms;
    static std::int32_t s_group;
    // Each test gets a new directory and handler, so cached entries never carry over between
    // tests. What a test writes to the shared store, such as the wcs servers, stays there for the
    // tests after it.
    CSmartRefCountPtr<IDirectory> directory = MakeSmartRefCount<RawCMSDirectory>();
    CSmartRefCountPtr<AbstractServerHandler> handler = MakeSmartRefCount<AbstractServerHandler>();
};

quixtest::TempDir* Handlers::s_dir = nullptr;
quixtest::CmsServer* Handlers::s_cms = nullptr;
std::int32_t Handlers::s_group = 0;

}  // namespace

TEST_F(Handlers, QueriesByNameKindGroupManagementServerClusterAndCriteria) {
    fetch(*handler, Spec(u"", u"pageserver", cms()));
    fetch(*handler, Spec(u"", u"pageserver", cms(), u"", s_group, ServerSpec::GROUP_FORCED));  // marks the group
    // Jobservers are fetched through the cluster spec; the loop below then checks that ps1 carries
    // its management server's name and the IOR written for it.
    fetch(*handler, Spec(u"", u"jobserver", cms(), u"@prod"));
    for (const auto& entry : query(*handler, Spec(u"ps1", u"pageserver", cms()), false)) {
        EXPECT_EQ(Prop(entry, u"ZO_APS_NAME"), SWCharString(cms()).toUtf8());
        EXPECT_EQ(Prop(entry, u"ZO_SERVER_IOR"), "IOR:01");
    }

    // The port one above the live server's names a management server the handler never fetched
    // from, so the case using it matches nothing.
    const std::u16string other = u"127.0.0.1:" + SWCharString::FromUtf8(std::to_string(s_cms->port() + 1));
    // `usable` is the sorted result of a filtered query and `all` that of an unfiltered one. For
    // example, ps4 (down) appears only in `all`, and a name with group 99 still finds ps3.
    struct Case {
        const char* what;
        CSmartRefCountPtr<ServerSpec> spec;
        V usable, all;
    } cases[] = {
        {"kind", Spec(u"", u"pageserver", cms()), {"ps1", "ps2", "ps3"}, {"ps1", "ps2", "ps3", "ps4", "ps5"}},
        {"name and kind, letter case aside", Spec(u"PS2", u"PageServer", cms()), {"ps2"}, {"ps2"}},
        {"a name keeps no group", Spec(u"ps3", u"pageserver", cms(), u"", 99, ServerSpec::GROUP_FORCED), {"ps3"}, {"ps3"}},
        {"a down server by name", Spec(u"ps4", u"pageserver", cms()), {}, {"ps4"}},
        {"name of another kind", Spec(u"ps1", u"jobserver", cms()), {}, {}},
        {"forced group", Spec(u"", u"pageserver", cms(), u"", s_group, ServerSpec::GROUP_FORCED), {"ps1", "ps2"}, {"ps1", "ps2"}},
        {"preferred group", Spec(u"", u"pageserver", cms(), u"", s_group, ServerSpec::GROUP_PREFERRED), {"ps1", "ps2"}, {"ps1", "ps2"}},
        {"unknown group", Spec(u"", u"pageserver", cms(), u"", 77, ServerSpec::GROUP_FORCED), {}, {}},
        {"another management server", Spec(u"", u"pageserver", other), {}, {}},
        {"cluster", Spec(u"", u"jobserver", cms(), u"@PROD"), {"js1"}, {"js1"}},
        {"another cluster", Spec(u"", u"jobserver", cms(), u"@test"), {}, {}},
        {"criteria", Spec(u"", u"pageserver", cms(), u"", 0, 0, u"ZO_SERVER_NAME = ps3"), {"ps3"}, {"ps3"}},
        {"criteria on a list", Spec(u"", u"pageserver", cms(), u"", 0, 0, u"propertyListContains(ZO_NAME, ps1)"), {"ps1"}, {"ps1"}},
    };
    // Each case is queried twice, filtered and unfiltered, and the message names the failing case.
    for (const auto& c : cases) {
        EXPECT_EQ(Names(query(*handler, c.spec, true)), c.usable) << c.what;
        EXPECT_EQ(Names(query(*handler, c.spec, false)), c.all) << c.what;
    }

    // Neither name nor kind: reported, then asked by management server only.
    TarnLib301::AssertCapture asserts;
    // With neither name nor kind, the filtered query gives every usable server of this management
    // server of both kinds, without the down ps4 and the disabled ps5, and an assertion is raised.
    EXPECT_EQ(Names(query(*handler, Spec(u"", u"", cms()), true)), (V{"js1", "ps1", "ps2", "ps3"}));
    EXPECT_TRUE(asserts.contains("queryServer(): either name or kind must be specified"));

    // Criteria that cannot be parsed match nothing, and are parsed once.
    asserts.clear();
    // The criteria lack an operator. A query and a cluster query of the same spec must both come
    // back empty, and the syntax error must be reported exactly once across the two calls.
    const auto bad = Spec(u"", u"pageserver", cms(), u"", 0, 0, u"ZO_SERVER_NAME ps3");
    EXPECT_TRUE(query(*handler, bad, false).empty());
    BagSet out;
    EXPECT_FALSE(handler->queryCluster(bad, false, out));
    const auto texts = asserts.texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Failed to parse the criteria due to syntax error"), 1);
}

TEST_F(Handlers, SelectionWalksTheCandidatesRoundRobinFromARandomStart) {
    auto sink = MakeSmartRefCount<RoutingEventSink>();
    // The log collects the routing events the handler sends to the sink, here the ServerChosen
    // events of the selections.
    sessiontest::EventLog log(*sink);
    handler->setEventSink(sink);
    fetch(*handler, Spec(u"", u"pageserver", cms()));
    fetch(*handler, Spec(u"", u"jobserver", cms()));
    const BagSet three = query(*handler, Spec(u"", u"pageserver", cms()), true);
    ASSERT_EQ(three.size(), 3u);
    // The walk goes over the candidates ordered by server name.
    auto byName = [](const BagSet& set) {
        std::vector<IServerHandler::BagPtr> ordered(set.begin(), set.end());
        std::sort(ordered.begin(), ordered.end(),
                  [](const auto& a, const auto& b) { return Prop(a, u"ZO_SERVER") < Prop(b, u"ZO_SERVER"); });
        return ordered;
    };
    const std::vector<IServerHandler::BagPtr> order = byName(three);
    // Gives an entry's index in the name order, or 3 for an entry that is not among the three.
    auto position = [&](const IServerHandler::BagPtr& e) {
        return static_cast<int>(std::find(order.begin(), order.end(), e) - order.begin());
    };

    // The first selection fixes the random start r; each later one steps one on. For example, with
    // r = 1 the next four selections give 2, 0, 1, 2.
    const int r = position(handler->selectServer(three));
    for (int i = 1; i < 5; ++i) {
        EXPECT_EQ(position(handler->selectServer(three)), (r + i) % 3) << "selection " << i;
        // Another kind has its own walk; one candidate is taken as it is.
        const BagSet jobs = query(*handler, Spec(u"", u"jobserver", cms()), true);
        // A set with one candidate gives that candidate back, and selecting jobservers in between
        // must not move the pageserver walk.
        EXPECT_EQ(handler->selectServer(jobs), *jobs.begin());
    }
    // Five selections: r, r+1, r+2, r, r+1. With one candidate fewer the
    // walk goes on from the stored number modulo the new count.
    BagSet two = three;
    // After five selections the last position was (r+1)%3. The entry erased is the one that would
    // have come next, at (r+2)%3.
    two.erase(order[(r + 2) % 3]);
    const std::vector<IServerHandler::BagPtr> twoOrder = byName(two);
    // Worked example: with r = 2, the selections were 2, 0, 1, 2, 0, and order[1] is erased. The
    // walk goes on from 0, so next = 1 picks twoOrder[1] (order[2]) and then twoOrder[0].
    const int next = (r + 1) % 3 + 1;
    EXPECT_EQ(handler->selectServer(two), twoOrder[next % 2]);
    EXPECT_EQ(handler->selectServer(two), twoOrder[(next + 1) % 2]);

    const auto chosen = log.of(RoutingEvent::ServerChosen);
    ASSERT_FALSE(chosen.empty());
    // The first ServerChosen event records all three candidates, the start position r and the name
    // and kind of the server at r.
    EXPECT_EQ(chosen[0].candidates.size(), 3u);
    EXPECT_EQ(chosen[0].position, r);
    EXPECT_EQ(chosen[0].server.toUtf8(), Prop(order[r], u"ZO_SERVER"));
    EXPECT_EQ(chosen[0].serverKind, u"pageserver");

    TarnLib301::AssertCapture asserts;
    // An empty set gives a null entry and raises an assertion instead of throwing.
    EXPECT_EQ(handler->selectServer(BagSet()), nullptr);
    EXPECT_TRUE(asserts.contains("the server count should greater than 0"));
}

TEST_F(Handlers, EntriesAgeAfterThirtySecondsAlsoAcrossTheClockWrap) {
    // Start 0xFFFFF000 makes the 32-bit clock wrap: start + 30000 comes to 25904 after the wrap,
    // so ageing must measure the elapsed ticks modulo 2^32 rather than compare raw values.
    for (const std::uint32_t start : {1000u, 0xFFFFF000u}) {
        SCOPED_TRACE(start);
        std::uint32_t clock = start;
        auto h = MakeSmartRefCount<AbstractServerHandler>();
        // The lambda reads the local clock by reference, so each assignment below moves the
        // handler's time without waiting.
        h->setTickSource([&] { return clock; });
        const auto kind = Spec(u"", u"pageserver", cms());
        fetch(*h, kind);
        EXPECT_EQ(query(*h, kind, true).size(), 3u);
        // At exactly 30000 ticks the entries are still offered; one tick more ages them out of the
        // filtered query, while the unfiltered one still holds all five.
        clock = start + 30000;
        h->manageCache();
        EXPECT_EQ(query(*h, kind, true).size(), 3u);
        clock = start + 30001;
        h->manageCache();
        EXPECT_TRUE(query(*h, kind, true).empty());
        EXPECT_EQ(query(*h, kind, false).size(), 5u);
        fetch(*h, kind);  // a refresh offers them again
        EXPECT_EQ(query(*h, kind, true).size(), 3u);
    }
}

TEST_F(Handlers, ServerFoundDeadStaysOutUntilARefreshFindsItAliveAndItAnswers) {
    // Two reference servers on free ports; their IORs are written to the store below, and wcs-none
    // gets an empty IOR, so no object can answer for it.
    quixtest::ReferenceServer live({"--name", "wcs-live", "--kind", "wcs", "--listen", Listen()});
    quixtest::ReferenceServer doomed({"--name", "wcs-doomed", "--kind", "wcs", "--listen", Listen()});
    ASSERT_FALSE(live.ready().is_null());
    ASSERT_FALSE(doomed.ready().is_null());
    {
        quixcms::StoreFile store(db());
        store.writeServer(u"wcs-live", u"wcs", SWCharString::FromUtf8(live.ready()["ior"].get<std::string>()), true);
        store.writeServer(u"wcs-doomed", u"wcs", SWCharString::FromUtf8(doomed.ready()["ior"].get<std::string>()), true);
        store.writeServer(u"wcs-none", u"wcs", u"", true);
    }
    auto sink = MakeSmartRefCount<RoutingEventSink>();
    sessiontest::EventLog log(*sink);
    handler->setEventSink(sink);
    // Bounds how long each probe of a dead server may wait for its object to answer.
    handler->setProbeTimeout(std::chrono::seconds(5));
    const auto kind = Spec(u"", u"wcs", cms());
    fetch(*handler, kind);
    EXPECT_EQ(Names(query(*handler, kind, true)), (V{"wcs-doomed", "wcs-live", "wcs-none"}));

    // The service manager found them dead.
    for (const auto& entry : query(*handler, kind, false)) entry->SetProperty(Id(u"ZO_SERVER_VALID"), 2);
    // Killing doomed and waiting for its process ensures its object cannot answer the probe made
    // on the next refresh.
    doomed.kill(SIGKILL);
    doomed.wait();
    handler->manageCache();
    EXPECT_TRUE(query(*handler, kind, true).empty());

    // The directory still says all three are up: only the one whose object
    // answers is offered again.
    fetch(*handler, kind);
    EXPECT_EQ(Names(query(*handler, kind, true)), (V{"wcs-live"}));
    // Only wcs-live is back at 0; wcs-doomed, whose process is gone, and wcs-none, which has no
    // object, stay at 2. These two account for the two ServerInvalidated events.
    for (const auto& entry : query(*handler, kind, false))
        EXPECT_EQ(State(entry), Prop(entry, u"ZO_SERVER") == "wcs-live" ? 0 : 2) << Prop(entry, u"ZO_SERVER");
    ASSERT_EQ(log.of(RoutingEvent::ServerRestored).size(), 1u);
    EXPECT_EQ(log.of(RoutingEvent::ServerRestored)[0].server, u"wcs-live");
    EXPECT_EQ(log.of(RoutingEvent::ServerInvalidated).size(), 2u);

    // A dead one the directory reports down stays dead: it is back only when
    // its object answers (the service manager keeps probing it).
    {
        quixcms::StoreFile store(db());
        // Now the directory too reports wcs-doomed down, and a refresh must still leave it at 2.
        store.markServerDown(u"wcs-doomed", u"wcs");
    }
    fetch(*handler, kind);
    for (const auto& entry : query(*handler, Spec(u"wcs-doomed", u"wcs", cms()), false)) EXPECT_EQ(State(entry), 2);
}

TEST_F(Handlers, ManagementServersAreBootstrappedThroughThePortListener) {
    auto h = MakeSmartRefCount<CMSServerHandler>();
    const auto spec = Spec(cms(), u"aps", cms());
    // Without a bootstrap directory nothing is fetched.
    fetch(*h, spec);
    EXPECT_TRUE(query(*h, Spec(u"", u"aps", u""), false).empty());

    // Through the port listener, one fetch brings in every management server of the cluster.
    h->setBootstrapDirectory(MakeSmartRefCount<RawSocketDirectory>());
    fetch(*h, spec);
    const auto all = query(*h, Spec(u"", u"aps", u""), false);
    const std::string self = SWCharString(cms()).toUtf8();
    // cms-d, cms-e and cms-f are listed under their server names and not under their repository
    // objects' names, and each server appears once.
    EXPECT_EQ(Names(all), (V{self, "cms-b", "cms-c", "cms-d", "cms-e", "cms-f"}));
    for (const auto& entry : all) {
        EXPECT_EQ(Prop(entry, u"ZO_CLUSTER_NAME"), "@prod");  // no provisional entry is left
        // Each management server's ZO_APS_NAME is its own name.
        EXPECT_EQ(Prop(entry, u"ZO_APS_NAME"), Prop(entry, u"ZO_SERVER"));
    }
    // The filtered cluster query leaves out only cms-c, which was written down; cms-f is kept
    // because its second object is up.
    EXPECT_EQ(Names(query(*h, Spec(u"", u"", u"", u"@prod"), true)), (V{self, "cms-b", "cms-d", "cms-e", "cms-f"}));

    // A live entry is kept over a new one from another repository object;
    // an entry that is down gives way.
    auto objectOf = [&](const char16_t* server) { return Prop(*query(*h, Spec(server, u"aps", u""), false).begin(), u"ZO_NAME"); };
    // cms-e has two live objects, and the first one written is kept; cms-f's first object is down,
    // so the second replaces it.
    EXPECT_EQ(objectOf(u"cms-e"), "cms-e-new");
    EXPECT_EQ(objectOf(u"cms-f"), "cms-f-b");

    // Look-up by server name, object name, then address (CMSComparator).
    struct Case {
        std::u16string name, cms;
        V found;
    } cases[] = {
        {u"cms-b", u"", {"cms-b"}},
        {u"CMS-D-OBJECT", u"", {"cms-d"}},
        {u"cms-b.example.com:6400", u"", {"cms-b"}},
        {u"cms-b:6401", u"", {}},
        {u"", cms(), {self}},
        {u"", u"127.0.0.2:" + SWCharString::FromUtf8(std::to_string(s_cms->port())), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Names(query(*h, Spec(c.name, u"aps", c.cms), false)), c.found) << SWCharString(c.name).toUtf8();

    // Fallbacks: one spec per management server of the cluster.
    TarnLib301::ZOArray<CSmartRefCountPtr<ServerSpec>> fallbacks;
    // One fallback spec per management server of the cluster, cms-c included, so six. Each names
    // its management server both as name and as CMS.
    ASSERT_TRUE(h->serversSpec(Spec(u"", u"aps", u"", u"@prod"), u"", directory, fallbacks));
    EXPECT_EQ(fallbacks.size(), 6u);
    for (const auto& f : fallbacks) {
        EXPECT_EQ(f->getKind(), u"aps");
        EXPECT_EQ(f->getCluster(), u"@prod");
        EXPECT_EQ(f->getName(), f->getCMS());
    }

    // A management server that does not listen: the failure passes and no
    // provisional entry stays.
    const std::u16string nowhere = u"127.0.0.1:" + SWCharString::FromUtf8(std::to_string(quixtest::FreeLoopbackPort()));
    // The failed fetch surfaces as a framework exception whose code is ServerNotFound, and
    // afterwards no entry is left in the bootstrap cluster.
    EXPECT_EQ(sessiontest::CodeOf([&] { fetch(*h, Spec(nowhere, u"aps", nowhere)); }),
              QUIXFrameworkException::ServerNotFound);
    EXPECT_TRUE(query(*h, Spec(u"", u"", u"", CMSServerHandler::BOOTSTRAP_CLUSTER), false).empty());
}

TEST(ServerHandlerRules, GroupFallbackAndAddressComparison) {
    AbstractServerHandler h;
    auto sink = MakeSmartRefCount<RoutingEventSink>();
    sessiontest::EventLog log(*sink);
    h.setEventSink(sink);
    // Only the preferred mode spills. It returns true and one spec with group 5 kept and the mode
    // reset to unspecified. Forced and unspecified give no spec, and the three modes together log
    // a single GroupSpilled event.
    for (const std::int32_t mode : {ServerSpec::GROUP_UNSPECIFIED, ServerSpec::GROUP_PREFERRED, ServerSpec::GROUP_FORCED}) {
        TarnLib301::ZOArray<CSmartRefCountPtr<ServerSpec>> out;
        const auto spec = Spec(u"", u"pageserver", u"cms1", u"", 5, mode);
        EXPECT_EQ(h.serversSpec(spec, u"", nullptr, out), mode == ServerSpec::GROUP_PREFERRED) << mode;
        ASSERT_EQ(out.size(), mode == ServerSpec::GROUP_PREFERRED ? 1u : 0u);
        if (!out.empty()) {
            EXPECT_EQ(out[0]->getGroupMode(), ServerSpec::GROUP_UNSPECIFIED);
            EXPECT_EQ(out[0]->getGroup(), 5);
        }
    }
    EXPECT_EQ(log.of(RoutingEvent::GroupSpilled).size(), 1u);

    struct Case {
        std::u16string a, b;
        int sign;
    } cases[] = {
        {u"cms1", u"CMS1:6400", 0},        {u"cms1", u"cms1.example:6400", 0}, {u"cms1.a", u"cms1.b", 0},
        {u"cms1", u"cms1:6401", -1},       {u"cms1:x", u"cms1", -1},           {u"cms1:x", u"cms1:y", 0},
        {u"10.0.0.1", u"10.0.0.2:6400", -1}, {u"10.0.0.1:6400", u"10.0.0.1", 0}, {u"alpha", u"beta", -1},
    };
    for (const auto& c : cases) {
        // Each pair is also compared the other way round, and that result must have the opposite
        // sign.
        const int ab = CMSComparator(SWCharString(c.a), SWCharString(c.b));
        const int ba = CMSComparator(SWCharString(c.b), SWCharString(c.a));
        // Reduces any comparator result to -1, 0 or 1 before it is compared with the expected
        // sign.
        EXPECT_EQ((ab > 0) - (ab < 0), c.sign) << SWCharString(c.a).toUtf8() << " vs " << SWCharString(c.b).toUtf8();
        EXPECT_EQ((ba > 0) - (ba < 0), -c.sign);
    }
}
