// The cluster cache over a temporary settings store.
#include <quixlibhelper/clustercache.h>

#include <tarnlib/registry.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "quixtest/tempregistry.h"

using namespace Roradirezozor301;
using namespace TarnLib301;

namespace {

using Store = std::map<std::string, std::string>;

// Three clusters and one value that is not a cluster. "srv4.corp" (in
// @beta) is the leading part of "srv4.corp.example" (in @gamma).
const Store kInitial = {
    {"@alpha", "Srv1.corp.example;srv2:6401;"},
    {"@beta", "srv3.corp.example;srv4.corp;"},
    {"@gamma", "srv4.corp.example;"},
    {"notacluster", "srv9;"},
};

// Writes each pair as a value under the cache's default sub-key and leaves any other values there
// in place.
void Fill(const Store& values) {
    Registry key(SWCharString(CAPSClusterCacheManager::DefaultSubKey));
    for (const auto& [name, value] : values) key.WriteValue(SWCharString::FromUtf8(name), SWCharString::FromUtf8(value));
}

// Collects every value under the default sub-key as UTF-8, so that a test can compare the whole
// stored state with one Store.
Store Read() {
    Store out;
    for (const auto& v : Registry(SWCharString(CAPSClusterCacheManager::DefaultSubKey)).EnumValues())
        out[v.name.toUtf8()] = v.value.toUtf8();
    return out;
}

// Works on a copy: a value sets or replaces the entry and nullopt removes it, e.g. {{"@gamma",
// std::nullopt}} drops only @gamma.
Store With(Store s, const std::map<std::string, std::optional<std::string>>& changes) {
    for (const auto& [name, value] : changes) {
        if (value) s[name] = *value;
        else s.erase(name);
    }
    return s;
}

}  // namespace

TEST(ClusterCache, ListTexts) {
    // Only a text that starts with @ names a cluster; an @ further in does not count.
    EXPECT_FALSE(CAPSClusterCacheManager::IsClusterName(u""));
    EXPECT_TRUE(CAPSClusterCacheManager::IsClusterName(u"@c"));
    EXPECT_FALSE(CAPSClusterCacheManager::IsClusterName(u"c@d"));

    struct Case {
        const char16_t* text;
        std::vector<std::u16string> members;
    } cases[] = {
        {u"a;", {u"a"}},
        {u"a", {}},
        {u";;", {}},
        {u"", {}},
        {u"b;A;a;;c", {u"A", u"b"}},        // one member per letter case; text after the last ";" ignored
        {u"x%3By;p%25q;", {u"p%q", u"x;y"}}, // unquoted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SWCharString(c.text).toUtf8());
        ClusterMemberSet set;
        // The result is true exactly when at least one member was found.
        EXPECT_EQ(CAPSClusterCacheManager::ClusterListToSet(c.text, set), !c.members.empty());
        std::vector<std::u16string> got(set.begin(), set.end());
        EXPECT_EQ(got, c.members);
    }

    // The set compares without regard to letter case, which decides both duplicates and order.
    ClusterMemberSet set{SWCharStringCI(u"x;y"), SWCharStringCI(u"B"), SWCharStringCI(u"a")};
    SWCharString text = u"old";
    CAPSClusterCacheManager::ClusterSetToList(set, text);
    // Members are written in case-insensitive order (a before B), each quoted and followed by ;,
    // and the old text is replaced.
    EXPECT_EQ(text, u"a;B;x%3By;");
    // An empty set writes an empty text rather than leaving the old one.
    CAPSClusterCacheManager::ClusterSetToList({}, text);
    EXPECT_EQ(text, u"");
}

TEST(ClusterCache, GetCachedMembers) {
    quixtest::TempRegistry registry;
    Fill(kInitial);
    struct Case {
        const char* name;
        bool result;
        const char* cluster;
        const char* members;
        bool ambiguous = false;
    } cases[] = {
        {"@alpha", true, "@alpha", "Srv1.corp.example;srv2:6401;"},
        {"@ALPHA", true, "@ALPHA", "Srv1.corp.example;srv2:6401;"},
        {"@unknown", true, "@unknown", "@unknown"},
        {"srv1.corp.example", true, "@alpha", "Srv1.corp.example;srv2:6401;"},
        {"SRV1.CORP.EXAMPLE:6400", true, "@alpha", "Srv1.corp.example;srv2:6401;"},  // 6400 is the default port
        {"srv2:6401", true, "@alpha", "Srv1.corp.example;srv2:6401;"},
        {"srv2", true, "", "srv2"},                                   // other port: no match
        {"srv1", true, "@alpha", "Srv1.corp.example;srv2:6401;"},     // one partial match
        {"srv4", false, "", "", true},                                // partial in @beta and @gamma
        {"srv4.corp", true, "@beta", "srv3.corp.example;srv4.corp;"}, // exact in @beta, partial in @gamma
        {"srv4.corp.example", true, "@gamma", "srv4.corp.example;"},  // partial in @beta first, exact in @gamma
        {"srv9", true, "", "srv9"},                                   // values without "@" are not clusters
        {"", false, "", ""},
    };
    // One cache serves every case, which works only because reading leaves the store unchanged.
    CAPSClusterCacheManager cache;
    // As the cases show, a server in no cluster comes back as its own one-member list with an
    // empty cluster, and an unknown @ name comes back as both cluster and members.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both outputs start as "stale" so that each case shows they are overwritten, even when
        // the result is false.
        SWCharString cluster = u"stale", members = u"stale";
        if (c.ambiguous) {
            // The ambiguous case checks only that the exception is thrown, not the outputs.
            EXPECT_THROW(cache.GetCachedMembers(SWCharString::FromUtf8(c.name), cluster, members),
                         MultiClusterException);
            continue;
        }
        EXPECT_EQ(cache.GetCachedMembers(SWCharString::FromUtf8(c.name), cluster, members), c.result);
        EXPECT_EQ(cluster.toUtf8(), c.cluster);
        EXPECT_EQ(members.toUtf8(), c.members);
    }
    EXPECT_EQ(Read(), kInitial) << "reading changes nothing";
}

TEST(ClusterCache, UpdateCache) {
    struct Case {
        const char* what;
        const char* cluster;
        const char* members;
        bool keepOld;
        Store expected;
    } cases[] = {
        {"a new member leaves its old cluster", "@alpha", "srv1.corp.example;SRV3.corp.example;", false,
         With(kInitial, {{"@alpha", "srv1.corp.example;srv3.corp.example;"}, {"@beta", "srv4.corp;"}})},
        {"kept members follow the new ones", "@alpha", "srv1.corp.example;srv3.corp.example;", true,
         With(kInitial,
              {{"@alpha", "srv1.corp.example;srv3.corp.example;srv2:6401;"}, {"@beta", "srv4.corp;"}})},
        {"a cluster left empty disappears; the new list is stored in lower case", "@delta", "SRV4.CORP.EXAMPLE;",
         false, With(kInitial, {{"@gamma", std::nullopt}, {"@delta", "srv4.corp.example;"}})},
        {"the same list in other letter case changes nothing", "@ALPHA", "SRV1.CORP.EXAMPLE;SRV2:6401;", true,
         kInitial},
        {"a server name only takes its members out of the clusters", "srv5", "srv3.corp.example;", false,
         With(kInitial, {{"@beta", "srv4.corp;"}})},
        {"members dropped without keep-old", "@beta", "srv3.corp.example;New.corp;", false,
         With(kInitial, {{"@beta", "srv3.corp.example;new.corp;"}})},
        {"kept members after a list without its final separator", "@gamma", "a;b", true,
         With(kInitial, {{"@gamma", "a;b;srv4.corp.example;"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new store refilled with kInitial, so its expected store differs from
        // kInitial only by that one update.
        quixtest::TempRegistry registry;
        Fill(kInitial);
        CAPSClusterCacheManager cache;
        // e.g. the first case stores @alpha as srv1.corp.example;srv3.corp.example;, drops
        // srv2:6401 because keepOld is false, and takes srv3 out of @beta, which leaves
        // srv4.corp;.
        cache.UpdateCache(SWCharString::FromUtf8(c.cluster), SWCharString::FromUtf8(c.members), c.keepOld);
        EXPECT_EQ(Read(), c.expected);
    }
}

TEST(ClusterCache, KeysOfTheCaches) {
    quixtest::TempRegistry registry;
    CClusterCacheManagerBackend backend;
    backend.UpdateCache(u"@back", u"b1;", false);
    // The back-end cache writes under its own key, CMSBackendClusterMembers.
    EXPECT_EQ(Registry(u"CMSBackendClusterMembers").ReadValue(u"@back"), u"b1;");
    SWCharString cluster, members;
    CAPSClusterCacheManager front;
    front.GetCachedMembers(u"b1", cluster, members);
    EXPECT_EQ(cluster, u"") << "the client cache does not see the back-end's clusters";

    // An empty sub-key makes the cache read and write values at the top of the store.
    CAPSClusterCacheManager root(u"");
    root.UpdateCache(u"@top", u"t1;", false);
    EXPECT_EQ(Registry(u"").ReadValue(u"@top"), u"t1;");

    CAPSClusterCacheManager copy(backend);
    copy.GetCachedMembers(u"b1", cluster, members);
    EXPECT_EQ(cluster, u"@back") << "a copy opens the same key";
}
