#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>
#include <vector>

#include "propertytable.h"
#include "quixlibhelper/wireob.h"
#include "tarnlib/diag.h"

using namespace Roradirezozor301;
using TarnLib301::SWCharString;
using TarnLib301::SWCharStringCI;

namespace {

SWCharString NameOf(std::int32_t id) {
    SWCharStringCI name;
    EXPECT_TRUE(CWireObject::LookupProperty(id, name)) << std::hex << id;
    return name;
}

// Drops every reference so the next lookup builds a fresh map.
void DropPropertyMap() {
    while (CWireObject::PropertyMapReferenceCount() > 0) CWireObject::TerminateStaticPropertyMap();
}

}  // namespace

TEST(PropertyTable, NamesAreUniqueAndOnlyId1501HasTwo) {
    std::set<SWCharStringCI> names;
    std::map<std::int32_t, std::vector<SWCharString>> byId;
    for (std::size_t i = 0; i < detail::kFixedPropertyNameCount; ++i) {
        const auto& row = detail::kFixedPropertyNames[i];
        EXPECT_TRUE(names.insert(SWCharStringCI(SWCharString(row.name))).second)
            << "duplicate name " << SWCharString(row.name).toUtf8();
        EXPECT_GE(row.id, 1);
        EXPECT_LE(row.id, 2203);
        byId[row.id].push_back(SWCharString(row.name));
    }
    std::vector<std::int32_t> shared;
    for (const auto& [id, list] : byId)
        if (list.size() > 1) shared.push_back(id);
    ASSERT_EQ(shared, std::vector<std::int32_t>{1501});
    EXPECT_EQ(byId[1501], (std::vector<SWCharString>{u"ZO_METADATA_PRISMA_CONNECTION_OBJNAME", u"ZO_METADATA_PRISMA_TABLES"}));
}

TEST(PropertyMap, EveryFixedNameRoundTrips) {
    for (std::size_t i = 0; i < detail::kFixedPropertyNameCount; ++i) {
        const auto& row = detail::kFixedPropertyNames[i];
        EXPECT_EQ(CWireObject::LookupProperty(row.name), row.id) << SWCharString(row.name).toUtf8();
        if (row.id != 1501) {
            EXPECT_EQ(NameOf(row.id), SWCharString(row.name));
        }
    }
    // Of two names the first in case-insensitive order answers.
    EXPECT_EQ(NameOf(1501), u"ZO_METADATA_PRISMA_CONNECTION_OBJNAME");
}

// Names are found in any letter case, and a name that differs from a fixed
// one by a character (or only beyond ASCII) is not taken for it.
TEST(PropertyMap, FixedNamesInAnyLetterCase) {
    for (std::size_t i = 0; i < detail::kFixedPropertyNameCount; ++i) {
        const auto& row = detail::kFixedPropertyNames[i];
        std::u16string lower(row.name), mixed(row.name), longer(row.name);
        bool flip = false;
        for (char16_t& c : lower)
            if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
        for (char16_t& c : mixed)
            if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) c = (flip = !flip) ? char16_t(c ^ 0x20) : c;
        EXPECT_EQ(CWireObject::LookupProperty(lower), row.id) << SWCharString(row.name).toUtf8();
        EXPECT_EQ(CWireObject::LookupProperty(mixed), row.id) << SWCharString(row.name).toUtf8();
        longer += u'X';
        EXPECT_NE(CWireObject::LookupProperty(longer), row.id) << SWCharString(row.name).toUtf8();
    }
    // U+0130 (capital I with dot) is no ASCII "I": "ZO_\u0130D" is a name of its own.
    EXPECT_GT(CWireObject::LookupProperty(u"ZO_\u0130D"), 0x10000000);
}

TEST(PropertyMap, TellingRowsAndNameForms) {
    struct Case {
        const char16_t* name;
        std::int32_t id;
        const char16_t* reverse;  // the name the id gives back
    };
    const Case cases[] = {
        {u"ZO_DESCRIPTION", 1, u"ZO_DESCRIPTION"},
        {u"ZO_ID", 2, u"ZO_ID"},
        {u"ZO_NAME", 3, u"ZO_NAME"},
        {u"ZO_name", 3, u"ZO_NAME"},
        {u"ZO_TABLE", 4, u"ZO_TABLE"},
        {u"ZO_FLAGS", 6, u"ZO_FLAGS"},
        {u"ZO_OBTYPE", 7, u"ZO_OBTYPE"},
        {u"ZO_OWNER", 12, u"ZO_OWNER"},
        {u"ZO_PARENT_FOLDER", 14, u"ZO_PARENT_FOLDER"},
        {u"ZO_CUID", 20, u"ZO_CUID"},
        {u"ZO_TOTAL", 32, u"ZO_TOTAL"},
        {u"Monitor.JobCount.FailedJobs", 278, u"Monitor.JobCount.FailedJobs"},
        {u"2.FullName", 338, u"2.FullName"},
        {u"ZO_MAPPED_GROUPS_INUSE", 2203, u"ZO_MAPPED_GROUPS_INUSE"},
        // numbered names
        {u"ZO_FILE3", 0x2000003, u"ZO_FILE3"},
        {u"zo_file3", 0x2000003, u"ZO_FILE3"},
        {u"12", 0x100000C, u"12"},
        {u"ZO_SUBST_STRING16777215", 0xEFFFFFF, u"ZO_SUBST_STRING16777215"},
        {u"ZO_FOLDER_OBTYPE0", 0x7000000, u"ZO_FOLDER_OBTYPE0"},
        // the escape form of a nameless fixed id
        {u"#700#", 700, u"#700#"},
        {u"#3#", 3, u"ZO_NAME"},
        {u"#16777215#", 0xFFFFFF, u"#16777215#"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CWireObject::LookupProperty(c.name), c.id) << SWCharString(c.name).toUtf8();
        EXPECT_EQ(NameOf(c.id), c.reverse) << std::hex << c.id;
    }
    EXPECT_EQ(NameOf(2300), u"#2300#");
    EXPECT_EQ(NameOf(0), u"#0#");
    // Bits 29-31 are not part of an id.
    EXPECT_EQ(NameOf(3 | 0x20000000), u"ZO_NAME");
    EXPECT_EQ(NameOf(0x2000003 | static_cast<std::int32_t>(0xE0000000)), u"ZO_FILE3");
    // Group 15 has no prefix.
    SWCharStringCI name;
    EXPECT_FALSE(CWireObject::LookupProperty(0xF000001, name));
}

TEST(PropertyMap, MalformedNumberedNamesBecomeRunTimeNames) {
    // A number too large for the 24 bits below the group, or an escape whose
    // number is not a fixed id, is an ordinary (run-time) name.
    for (const char16_t* n : {u"ZO_FILE16777216", u"16777217", u"#16777216#", u"ZO_FILE3X", u"ZO_NOPREFIX7",
                              u"#12", u"##", u"#-1#", u""}) {
        const std::int32_t id = CWireObject::LookupProperty(n);
        EXPECT_GT(id, 0x10000000) << SWCharString(n).toUtf8();
        EXPECT_EQ(NameOf(id), SWCharString(n));
    }
}

TEST(PropertyMap, RunTimeNamesAreNumberedFromAFreshMapAndRestartAfterTermination) {
    DropPropertyMap();
    EXPECT_EQ(CWireObject::PropertyMapReferenceCount(), 0);
    EXPECT_EQ(CWireObject::LookupProperty(u"MY_FIRST_NAME"), 0x10000001);  // creates the map
    EXPECT_EQ(CWireObject::PropertyMapReferenceCount(), 1);
    EXPECT_EQ(CWireObject::LookupProperty(u"MY_SECOND_NAME"), 0x10000002);
    EXPECT_EQ(CWireObject::LookupProperty(u"my_first_name"), 0x10000001);
    EXPECT_EQ(NameOf(0x10000002), u"MY_SECOND_NAME");
    SWCharStringCI name;
    EXPECT_FALSE(CWireObject::LookupProperty(0x10000003, name));

    // Explicit initialisations pair with terminations; the map lives until the last.
    CWireObject::InitializeStaticPropertyMap();
    CWireObject::InitializeStaticPropertyMap();
    EXPECT_EQ(CWireObject::PropertyMapReferenceCount(), 3);
    CWireObject::TerminateStaticPropertyMap();
    CWireObject::TerminateStaticPropertyMap();
    EXPECT_EQ(CWireObject::LookupProperty(u"MY_SECOND_NAME"), 0x10000002);
    CWireObject::TerminateStaticPropertyMap();
    EXPECT_EQ(CWireObject::PropertyMapReferenceCount(), 0);
    CWireObject::TerminateStaticPropertyMap();  // one too many is harmless
    EXPECT_EQ(CWireObject::PropertyMapReferenceCount(), 0);

    EXPECT_EQ(CWireObject::LookupProperty(u"MY_SECOND_NAME"), 0x10000001);
    EXPECT_FALSE(CWireObject::LookupProperty(0x10000002, name));
}

TEST(PropertyMap, ConcurrentFirstLookupsAgreeOnIds) {
    DropPropertyMap();
    constexpr int kThreads = 8;
    constexpr int kNames = 200;
    std::vector<std::vector<std::int32_t>> seen(kThreads, std::vector<std::int32_t>(kNames));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &seen] {
            // Each thread walks the names in its own order.
            for (int k = 0; k < kNames; ++k) {
                const int n = (k * 7 + t * 31) % kNames;
                SWCharString name(u"CONCURRENT_");
                name << static_cast<std::int32_t>(n);
                name += u"_X";
                seen[t][n] = CWireObject::LookupProperty(name);
            }
        });
    for (auto& th : threads) th.join();
    std::set<std::int32_t> ids;
    for (int n = 0; n < kNames; ++n) {
        for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t][n], seen[0][n]);
        ids.insert(seen[0][n]);
    }
    ASSERT_EQ(ids.size(), std::size_t(kNames));
    EXPECT_EQ(*ids.begin(), 0x10000001);
    EXPECT_EQ(*ids.rbegin(), 0x10000000 + kNames);
}

// A name the fixed index cannot judge (beyond ASCII) is looked up in the
// fixed table by name, which the first such lookup builds: threads that
// arrive together agree, a spelling the foundation's case table folds to a
// fixed name ("zo_\u0131d", dotless i) finds it, and another gets one
// run-time id.
TEST(PropertyMap, ConcurrentFirstLookupsBeyondAsciiAgree) {
    DropPropertyMap();
    constexpr int kThreads = 8;
    std::vector<std::int32_t> folded(kThreads), own(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &folded, &own] {
            folded[t] = CWireObject::LookupProperty(u"zo_\u0131d");
            own[t] = CWireObject::LookupProperty(u"ZO_N\u00C4ME");
        });
    for (auto& th : threads) th.join();
    const std::int32_t id = CWireObject::LookupProperty(u"ZO_ID");
    EXPECT_LT(id, 0x10000000);
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(folded[t], id);
        EXPECT_EQ(own[t], 0x10000001);
    }
}
