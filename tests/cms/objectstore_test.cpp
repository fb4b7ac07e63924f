// The object store: what queries find (each operator, letter case, lists,
// apostrophes, order), that the directory's queries use indexes, and that
// the file keeps what was written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <quixlibhelper/propwireob.h>
#include <quixtest/tempdir.h>

#include "cmsquery.h"
#include "objectstore.h"
#include "sqlquery.h"

using namespace quixcms;
using Roradirezozor301::CWireObject;
using TarnLib301::MakeSmartRefCount;
using TarnLib301::SWCharString;

namespace {

/// A bag with a server's properties.
TarnLib301::CSmartRefCountPtr<CWireObject> ServerBag(const char16_t* kind, int alive, bool disabled) {
    auto bag = MakeSmartRefCount<CWireObject>();
    bag->SetPropString(u"ZO_SERVER_KIND", kind);
    bag->SetPropLong(u"ZO_SERVER_IS_ALIVE", alive);
    bag->SetPropBoolean(u"ZO_DISABLED", disabled);
    return bag;
}

/// A list (ZO_TOTAL and the elements "1".."n") of texts under `property`.
void AddList(CWireObject& bag, const char16_t* property, const std::vector<std::u16string>& texts) {
    auto list = bag.SetPropBag(property);
    list->SetPropLong(32, static_cast<std::int32_t>(texts.size()));
    for (std::size_t i = 0; i < texts.size(); ++i)
        list->SetPropString(SWCharString::FromUtf8(std::to_string(i + 1)), SWCharString(texts[i]));
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test opens a new store file in its own temporary directory; `dir` is declared
        // before `store`, so the store is destroyed before the directory goes.
        store = std::make_unique<ObjectStore>(dir / "cms.db");
        // All seven objects are added inside one transaction.
        store->transaction([&] {
            // The servers' names and kinds differ only in letter case, an apostrophe against a
            // letter, a percent sign or accented letters, so each query case below can tell these
            // apart.
            store->add(kServersFolderId, u"alpha", 0, *ServerBag(u"pageserver", 1, false));
            store->add(kServersFolderId, u"Beta", 0, *ServerBag(u"PageServer", 0, true));
            store->add(kServersFolderId, u"O'Brien", 0, *ServerBag(u"cacheserver", 1, false));
            store->add(kServersFolderId, u"OxBrien", 0, *ServerBag(u"cacheserver", 1, false));
            store->add(kServersFolderId, u"50%off", 0, *ServerBag(u"jobserver", 1, false));
            store->add(kServersFolderId, u"\u00c9t\u00e9", 0, *ServerBag(u"jobserver", 1, false));
            auto group = MakeSmartRefCount<CWireObject>();
            // A two-element list, so that list queries can match "alpha" or "Beta" inside it.
            AddList(*group, u"ZO_GROUP_MEMBERS", {u"alpha", u"Beta"});
            store->add(kGroupsFolderId, u"pages", 0, *group);
        });
    }

    /// The names a query finds, in its order.
    std::vector<std::string> Names(const std::u16string& text) {
        std::vector<std::string> names;
        // The query text is parsed, compiled and run; `getMany` then loads the objects in the
        // order of the ids that `select` returned.
        const auto ids = store->select(CompileQuery(ParseQuery(text)));
        for (const auto& o : store->getMany(ids.data(), ids.size())) names.push_back(SWCharString(o.name).toUtf8());
        return names;
    }

    quixtest::TempDir dir;
    std::unique_ptr<ObjectStore> store;
};

using V = std::vector<std::string>;

}  // namespace

TEST_F(StoreTest, FixedObjectsExist) {
    for (auto id : {kCmsObjectId, kServersFolderId, kGroupsFolderId}) EXPECT_TRUE(store->get(id)) << id;
    // The expected ten are the three fixed objects checked above plus the seven that SetUp adds.
    EXPECT_EQ(store->count(), 10u);
}

// Each operator of the language on columns and on property values.
TEST_F(StoreTest, Operators) {
    struct Case {
        const char16_t* where;
        V names;
    };
    // 16 is the id the expectations give for "Servers", so ZO_PARENTID=16 keeps the six servers;
    // `'[a]%'` finding nothing shows that brackets are plain characters, and NO_SUCH_PROPERTY
    // finds nothing instead of failing.
    const Case cases[] = {
        {u"ZO_PARENTID=16 AND ZO_SERVER_KIND = 'pageserver'", {"alpha", "Beta"}},
        {u"ZO_PARENTID=16 AND ZO_SERVER_KIND = 'PAGESERVER' AND ZO_NAME = 'ALPHA'", {"alpha"}},
        {u"ZO_PARENTID=16 AND ZO_SERVER_KIND <> 'pageserver' AND ZO_SERVER_KIND <> 'jobserver'",
         {"O'Brien", "OxBrien"}},
        {u"ZO_PARENTID=16 AND ZO_SERVER_IS_ALIVE = 0", {"Beta"}},
        {u"ZO_PARENTID=16 AND ZO_DISABLED = 1", {"Beta"}},
        {u"ZO_PARENTID=16 AND ZO_DISABLED <> 1 AND ZO_SERVER_KIND = 'pageserver'", {"alpha"}},
        {u"ZO_NAME = 'O''Brien'", {"O'Brien"}},
        {u"ZO_NAME like 'O''Brien'", {"O'Brien"}},
        {u"ZO_NAME like 'O_Brien'", {"O'Brien", "OxBrien"}},
        {u"ZO_NAME like 'o%'", {"O'Brien", "OxBrien"}},
        {u"ZO_NAME like '%%off'", {"50%off"}},
        {u"ZO_NAME like '__%off'", {"50%off"}},
        {u"ZO_NAME like '\u00e9T\u00c9'", {"\u00c9t\u00e9"}},
        {u"ZO_NAME like '[a]%'", {}},
        {u"ZO_NAME in ('alpha', 'beta', 'nobody')", {"alpha", "Beta"}},
        {u"ZO_ID in (4, 16)", {"Management server", "Servers"}},
        {u"ZO_ID = '4'", {"Management server"}},
        {u"ZO_ID like '1_'", {"Server groups", "Servers"}},
        {u"ZO_SERVER_KIND in ('jobserver', 'cacheserver') AND ZO_NAME <> 'OxBrien'", {"50%off", "O'Brien", "\u00c9t\u00e9"}},
        {u"ZO_GROUP_MEMBERS = 'beta'", {"pages"}},
        {u"ZO_GROUP_MEMBERS like 'al%'", {"pages"}},
        {u"(ZO_ID=4) OR (ZO_PARENTID=16 AND ZO_SERVER_KIND = 'cacheserver')", {"Management server", "O'Brien", "OxBrien"}},
        {u"NO_SUCH_PROPERTY = 1", {}},
    };
    for (const auto& c : cases) {
        // Each condition is wrapped in the same SELECT with ORDER BY ZO_NAME ASC, so every
        // expected list is in name order.
        const std::u16string text = std::u16string(u"SELECT ZO_NAME FROM KE_SYSTEMOBJS WHERE ") + c.where +
                                    u" ORDER BY ZO_NAME ASC";
        // A failure then shows the full query text.
        SCOPED_TRACE(SWCharString(text).toUtf8());
        EXPECT_EQ(Names(text), c.names);
    }
}

TEST_F(StoreTest, Order) {
    // Descending name order ignores letter case (Beta before alpha) and puts the accented name
    // first.
    EXPECT_EQ(Names(u"SELECT ZO_NAME FROM KE_SYSTEMOBJS WHERE ZO_PARENTID=16 ORDER BY ZO_NAME DESC"),
              (V{"\u00c9t\u00e9", "OxBrien", "O'Brien", "Beta", "alpha", "50%off"}));
    // By a property's value, ties by id (the order they were added).
    EXPECT_EQ(Names(u"SELECT ZO_NAME FROM KE_SYSTEMOBJS WHERE ZO_PARENTID=16 ORDER BY ZO_SERVER_KIND, ZO_NAME DESC"),
              (V{"OxBrien", "O'Brien", "\u00c9t\u00e9", "50%off", "Beta", "alpha"}));
    // Without ORDER BY: by id.
    EXPECT_EQ(Names(u"SELECT ZO_NAME FROM KE_SYSTEMOBJS WHERE ZO_SERVER_KIND = 'cacheserver'"),
              (V{"O'Brien", "OxBrien"}));
}

// A text that means SQL to SQL means nothing here: the tables stay, and the
// query finds what its literal says.
TEST_F(StoreTest, TextsNeverBecomeSql) {
    // The doubled apostrophe stands for one apostrophe inside the literal, so everything after `=`
    // is a single name that no object has.
    EXPECT_EQ(Names(u"SELECT ZO_NAME FROM KE_SYSTEMOBJS WHERE ZO_NAME = 'x'' OR 1=1 --'"), V{});
    EXPECT_EQ(Names(u"SELECT ZO_NAME FROM KE_SYSTEMOBJS WHERE ZO_SERVER_KIND = ''';DROP TABLE objects;--'"), V{});
    // The unchanged count shows that no table was dropped and no object removed.
    EXPECT_EQ(store->count(), 10u);
}

// The directory's queries and a name lookup are answered through indexes,
// never by reading every object.
TEST_F(StoreTest, DirectoryQueriesUseIndexes) {
    const char16_t* queries[] = {
        u"SELECT ZO_SERVER_IOR FROM KE_SYSTEMOBJS WHERE (ZO_PARENTID=16 AND ZO_SERVER_KIND = 'k' AND ZO_NAME = 'n') "
        u"ORDER BY ZO_NAME ASC",
        u"SELECT ZO_SERVER_IOR FROM KE_SYSTEMOBJS WHERE (ZO_PARENTID=16 AND ZO_SERVER_KIND = 'k' AND ZO_NAME like "
        u"'n%') ORDER BY ZO_NAME ASC",
        u"SELECT ZO_SERVER_IOR, ZO_CLUSTER_NAME FROM KE_SYSTEMOBJS WHERE (ZO_ID=4) OR (ZO_PARENTID=16 AND "
        u"ZO_SERVER_KIND = 'aps') ORDER BY ZO_NAME ASC",
        u"SELECT ZO_GROUP_MEMBERS, ZO_SUBGROUPS FROM KE_SYSTEMOBJECTS WHERE ZO_ID in (1000,1001)",
        u"SELECT ZO_NAME FROM KE_SYSTEMOBJS WHERE ZO_NAME = 'n'",
        u"SELECT ZO_NAME FROM KE_SYSTEMOBJS WHERE ZO_SERVER_KIND = 'k'",
    };
    for (const auto* text : queries) {
        SCOPED_TRACE(SWCharString(text).toUtf8());
        // `plan` is given the compiled query, the same form that `select` runs.
        const auto plan = store->plan(CompileQuery(ParseQuery(text)));
        std::string all;
        for (const auto& line : plan) all += line + "\n";
        // `rfind(..., 0) == 0` holds only when a line starts with "SCAN o", so no plan line may
        // read every row of `o`.
        for (const auto& line : plan) EXPECT_NE(line.rfind("SCAN o", 0), 0u) << all;
        // At least one line must name an index or the primary key.
        EXPECT_TRUE(all.find("INDEX") != std::string::npos || all.find("PRIMARY KEY") != std::string::npos) << all;
        // Setting QUIX_SHOW_PLANS prints each plan.
        if (std::getenv("QUIX_SHOW_PLANS")) std::cout << all << "\n";
    }
}

// What was written is there when the file is opened again; removal and
// replacement keep the indexed values in step.
TEST(ObjectStore, FileKeepsObjects) {
    // The directory outlives both stores below.
    quixtest::TempDir dir;
    std::uint32_t id = 0;
    {
        // This store is closed at the end of the block, so the second one reads the file anew.
        ObjectStore store(dir / "cms.db");
        id = store.add(kServersFolderId, u"one", 3, *ServerBag(u"pageserver", 1, false));
        EXPECT_GE(id, kFirstObjectId);
        // A name lookup ignores letter case: "ONE" finds "one".
        EXPECT_EQ(store.findChild(kServersFolderId, u"ONE"), id);
    }
    ObjectStore store(dir / "cms.db");
    auto o = store.get(id);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->name, u"one");
    EXPECT_EQ(o->type, 3);
    // The bag carried no timestamp, so a nonzero value here came from the store.
    EXPECT_GT(o->timestamp, 0u);
    SWCharString kind;
    EXPECT_TRUE(o->properties->GetPropString(u"ZO_SERVER_KIND", kind));
    EXPECT_EQ(kind, u"pageserver");

    const auto find = [&](const char16_t* kindText) {
        return store.select(CompileQuery(
            ParseQuery(std::u16string(u"SELECT ZO_NAME FROM KE_SYSTEMOBJS WHERE ZO_SERVER_KIND = '") + kindText + u"'")));
    };
    o->properties->SetPropString(u"ZO_SERVER_KIND", u"jobserver");
    // `put` replaces the stored object; the two finds below show that the indexed kind follows the
    // new value.
    store.put(*o);
    EXPECT_TRUE(find(u"pageserver").empty());
    EXPECT_EQ(find(u"jobserver"), std::vector<std::uint32_t>{id});
    EXPECT_TRUE(store.remove(id));
    // Removing an id that is already gone reports false.
    EXPECT_FALSE(store.remove(id));
    EXPECT_TRUE(find(u"jobserver").empty());
    EXPECT_FALSE(store.get(id));
}
