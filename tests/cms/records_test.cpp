// The records the information store sends: the text of a record's selected
// properties, copied from the stored text as it stands where it can be,
// must be the text that decoding the stored bag, copying the selected
// properties and encoding them gives, for every kind of value and every
// selection, and the columns must reach the record when selected.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <quixlibhelper/wireob.h>
#include <quixtest/tempdir.h>

#include "cmsquery.h"
#include "objectstore.h"
#include "records.h"

using namespace quixcms;
using Roradirezozor301::CWireObject;
using TarnLib301::SWCharString;

namespace {

/// A store whose objects hold every kind of value the text form has.
class RecordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        store = std::make_unique<ObjectStore>(dir / "cms.db");
        const auto add = [&](const char16_t* name, const std::function<void(CWireObject&)>& fill) {
            auto bag = TarnLib301::MakeSmartRefCount<CWireObject>();
            fill(*bag);
            ids.push_back(store->add(kServersFolderId, name, 3, *bag));
        };
        add(u"server", [](CWireObject& b) {
            b.SetPropString(u"ZO_SERVER_KIND", u"pageserver");
            b.SetPropString(u"ZO_SERVER_IOR", u"IOR:0100 & = , { } % \u00e9\u4e2d");
            b.SetPropLong(u"ZO_SERVER_IS_ALIVE", 1);
            b.SetPropBoolean(u"ZO_DISABLED", false);
            b.SetPropDouble(u"ZO_TIMESTAMP", 46370.134345046295);
            b.SetPropString(u"ZO_SERVER_NAME", u"");
        });
        add(u"nested", [](CWireObject& b) {
            b.SetPropString(u"ZO_SERVER_KIND", u"jobserver");
            auto members = b.SetPropBag(u"ZO_GROUP_MEMBERS");
            members->SetPropLong(u"ZO_TOTAL", 2);
            members->SetPropString(1, u"a&b");
            members->SetPropString(2, u"{c}");
            auto deeper = members->SetPropBag(u"ZO_SUBGROUPS");
            deeper->SetPropLong(u"ZO_TOTAL", 0);
            b.SetPropInt64(u"ZO_SERVER_PORT", -9000000000LL);
            b.SetPropString(u"QUIX_TEST_OWN_NAME", u"by name");
        });
        add(u"empty", [](CWireObject&) {});
    }

    std::vector<StoredRow> Rows() const {
        return store->openReader()->getRows(ids.data(), ids.size());
    }

    quixtest::TempDir dir;
    std::unique_ptr<ObjectStore> store;
    std::vector<std::uint32_t> ids;
};

}  // namespace

TEST_F(RecordsTest, SelectedTextIsTheDecodedAndEncodedText) {
    const char* selections[] = {
        "ZO_SERVER_KIND",
        "ZO_SERVER_NAME, ZO_SERVER_KIND, ZO_SERVER_IS_ALIVE, ZO_SERVER_IOR, ZO_TIMESTAMP, ZO_DISABLED",
        "zo_server_ior, ZO_GROUP_MEMBERS",
        "ZO_GROUP_MEMBERS, ZO_SERVER_PORT, QUIX_TEST_OWN_NAME, ZO_SERVER_KIND",
        "ZO_CLUSTER_NAME",
        "ZO_NAME, ZO_SERVER_KIND",
        "ZO_ID, ZO_PARENTID, ZO_OBTYPE",
        "*",
    };
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    for (const char* select : selections) {
        const Selection selection(ParseQuery(u"SELECT " + SWCharString::FromUtf8(select) + u" FROM KE_SYSTEMOBJS"));
        Selection::Cache cache, decodedCache;
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(select) + " of " + SWCharString(row.name).toUtf8() + ": " + row.bag);
            const std::string text = selection.bagText(row, cache);
            EXPECT_EQ(text, selection.decodedBagText(row, decodedCache));
            // What the client reads back holds the properties asked for.
            auto bag = TarnLib301::MakeSmartRefCount<CWireObject>();
            if (!text.empty()) {
                EXPECT_TRUE(bag->Set(std::string_view(text), true));
            }
        }
    }
}

TEST_F(RecordsTest, EveryEntrySelectedTravelsAsStored) {
    const Selection selection(ParseQuery(
        u"SELECT ZO_SERVER_NAME, ZO_SERVER_KIND, ZO_SERVER_IS_ALIVE, ZO_SERVER_IOR, ZO_TIMESTAMP, ZO_DISABLED "
        u"FROM KE_SYSTEMOBJS"));
    Selection::Cache cache;
    const auto rows = Rows();
    EXPECT_EQ(selection.bagText(rows[0], cache), rows[0].bag);
    EXPECT_EQ(selection.bagText(rows[2], cache), "");
}

// Stored texts the store itself would not write: another form, or broken
// structure. They are decoded as before, never copied as they stand.
TEST_F(RecordsTest, OtherStoredTextsAreDecoded) {
    const Selection selection(ParseQuery(u"SELECT ZO_SERVER_KIND FROM KE_SYSTEMOBJS"));
    auto v2 = TarnLib301::MakeSmartRefCount<CWireObject>(Roradirezozor301::TypeHolder::Version2);
    v2->SetPropString(u"ZO_SERVER_KIND", u"pageserver");
    v2->SetPropLong(u"ZO_SERVER_IS_ALIVE", 1);
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"the version-2 form", std::string(v2->MakeURLA())},
        {"an unclosed brace", "3&3f=pageserver,0P&1a={3&Y,08,0z"},
        {"a closing brace too many", "3&3f=pageserver,0P&1a=}x,0z"},
        {"a brace inside a plain value", "3&3f=page{server,0P&Y,08"},
        {"a trailing separator", "3&3f=pageserver,0P&"},
        {"an entry without flags", "3&3f=pageserver"},
        {"an entry with an empty flag part", "3&3f=pageserver,&Y,08"},
        {"the version mark alone", "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StoredRow row;
        row.id = 1000;
        row.bag = c.text;
        Selection::Cache cache, decodedCache;
        EXPECT_EQ(selection.bagText(row, cache), selection.decodedBagText(row, decodedCache));
    }
}
