// Queries fail as queries and cost what they should: every text within the
// language's limits runs in the store, one beyond them is refused as a
// query error with its position, a statement that outruns the server's time
// limit is refused as such, and a new session's look-ups are answered while
// other clients keep the server busy with heavy queries.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <quixframework/infostoreprovider.h>
#include <quixframework/rawcmsdirectory.h>
#include <quixframework/serverspec.h>
#include <quixlibhelper/quixframeworkexception.h>
#include <quixorb/orb.h>
#include <quixtest/tempdir.h>
#include <tarnlib/sstring.h>

#include "cmsprocess.h"
#include "cmsquery.h"
#include "objectstore.h"
#include "querylanes.h"
#include "serverobjects.h"

using namespace cmstest;
using namespace std::chrono_literals;
using TarnLib301::SWCharString;

namespace {

std::u16string U(const std::string& s) { return SWCharString::FromUtf8(s); }

const std::string kSelect = "SELECT ZO_NAME FROM KE_SYSTEMOBJS";

/// A LIKE condition on the name with `count` copies of `unit`.
std::string Like(const std::string& unit, std::size_t count) {
    std::string pattern;
    for (std::size_t i = 0; i < count; ++i) pattern += unit;
    return kSelect + " WHERE ZO_NAME LIKE '" + pattern + "'";
}

std::string OrderBy(std::size_t terms) {
    std::string text = kSelect + " ORDER BY P0";
    for (std::size_t i = 1; i < terms; ++i) text += ", P" + std::to_string(i);
    return text;
}

/// 32 IN lists of 1,000 values each on properties: about 64 KB.
std::string LongInLists() {
    std::string text = kSelect + " WHERE ";
    for (int list = 0; list < 32; ++list) {
        text += (list ? " OR P" : "P") + std::to_string(list % 10) + " IN (1";
        for (int i = 1; i < 1000; ++i) text += ",1";
        text += ")";
    }
    return text;
}

/// The most comparisons, one AND chain inside the deepest parentheses.
std::string DeepChain() {
    std::string text = kSelect + " WHERE " + std::string(quixcms::kMaxNesting, '(') + "P = 'x'";
    for (std::size_t i = 1; i < quixcms::kMaxComparisons; ++i) text += " AND P = 'x'";
    return text + std::string(quixcms::kMaxNesting, ')');
}

std::size_t Position(const std::string& text, const std::string& at) { return text.find(at) + 1; }

}  // namespace

TEST(CmsQueries, LimitsAreTheStoresAndRefusedAsQueryErrors) {
    quixtest::TempDir dir;
    CmsServer cms(dir / "cms.db", {});
    QUIX_QUIXi_InfoStoreEx3_var store = InfoStoreOf(cms);

    struct Case {
        const char* what;
        std::string text;
        std::size_t position;  // 0: runs; else refused (code 1) there
    };
    const std::string tooLong = Like("a", 50001), tooManyStars = Like("*", 16667), tooManyAccents = Like("\u00e9", 25001);
    const std::string tooManyTerms = OrderBy(2000);
    const Case cases[] = {
        {"pattern of 50,000 bytes", Like("a", 50000), 0},
        {"pattern of 50,001 bytes", tooLong, Position(tooLong, "'")},
        {"'*' counts three bytes", Like("*", 16666), 0},
        {"'*' beyond the limit", tooManyStars, Position(tooManyStars, "'")},
        {"two-byte letters at the limit", Like("\u00e9", 25000), 0},
        {"two-byte letters beyond it", tooManyAccents, Position(tooManyAccents, "'")},
        {"1,999 ORDER BY terms", OrderBy(1999), 0},
        {"2,000 ORDER BY terms", tooManyTerms, Position(tooManyTerms, "P1999")},
        {"32 IN lists of 1,000 values", LongInLists(), 0},
        {"512 comparisons in 32 parentheses", DeepChain(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto refusal = QueryRefusal(store, U(c.text));
        if (c.position == 0) {
            EXPECT_FALSE(refusal) << refusal->code << " " << refusal->details;
            continue;
        }
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->code, 1) << refusal->details;
        EXPECT_NE(refusal->details.find("syntax error at position " + std::to_string(c.position) + ":"),
                  std::string::npos)
            << refusal->details;
    }
}

TEST(CmsQueries, TimeLimit) {
    quixtest::TempDir dir;
    CmsServer cms(dir / "cms.db", {"--query-time-limit", "0.001"});
    QUIX_QUIXi_InfoStoreEx3_var store = InfoStoreOf(cms);
    const auto refusal = QueryRefusal(store, U(LongInLists()));
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->code, 5);
    EXPECT_NE(refusal->details.find("the query ran longer than the time limit of 0.001 s"), std::string::npos)
        << refusal->details;
    // The store goes on serving.
    EXPECT_EQ(Servers(store)["cms1"].alive, 1);
}

// What runs on the light lane: a directory's look-ups and small queries.
TEST(CmsQueries, Lanes) {
    using quixcms::Lane;
    using quixcms::QueryLanes;
    struct Case {
        std::string text;
        Lane lane;
    };
    const Case cases[] = {
        {kSelect + " WHERE (ZO_ID=4) OR (ZO_PARENTID=16 AND ZO_SERVER_KIND = 'aps') ORDER BY ZO_NAME ASC", Lane::Light},
        {kSelect + " WHERE (ZO_PARENTID=16 AND ZO_SERVER_KIND = 'k' AND ZO_NAME like 'ps%') ORDER BY ZO_NAME ASC",
         Lane::Light},
        {kSelect + " WHERE ZO_ID in (1001,1002,1003)", Lane::Light},
        {kSelect, Lane::Light},
        {LongInLists(), Lane::Heavy},
        {OrderBy(5), Lane::Heavy},
        {Like("a", 257), Lane::Heavy},
        {DeepChain(), Lane::Heavy},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QueryLanes::LaneOf(quixcms::ParseQuery(U(c.text))), c.lane) << c.text.substr(0, 120);
}

// Four clients repeat the heavy query; a new session's look-ups (the
// servers of a kind, the management servers) are answered all the same,
// each call well within a client's time limit.
TEST(CmsQueries, LookUpsAreAnsweredWhileHeavyQueriesRun) {
    quixtest::TempDir dir;
    {
        quixcms::ObjectStore seed(dir / "cms.db");
        for (int i = 0; i < 20; ++i)
            quixcms::WriteServer(seed, U("ps" + std::to_string(i)), u"pageserver", u"", true);
    }
    CmsServer cms(dir / "cms.db", {});
    const std::u16string heavy = U(LongInLists());

    std::atomic<bool> stop{false};
    std::atomic<int> heavyDone{0}, heavyRefused{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 4; ++i)
        clients.emplace_back([&] {
            QUIX_QUIXi_InfoStoreEx3_var store = InfoStoreOf(cms);
            for (int round = 0; round < 500 && !stop; ++round) {
                if (QueryRefusal(store, heavy))
                    ++heavyRefused;
                else
                    ++heavyDone;
            }
        });
    ASSERT_TRUE(WaitUntil([&] { return heavyDone >= 4; }, 60s));

    using namespace Roradirezozor301;
    const auto lookUp = [&](const char16_t* kind) {
        auto provider = TarnLib301::MakeSmartRefCount<SocketInfoStoreProvider>(2s);
        RawCMSDirectory directory(provider);
        directory.setCallTimeout(2s);
        auto spec = TarnLib301::MakeSmartRefCount<ServerSpec>(u"", kind, cms.cms(), u"", true, 0, 0);
        TarnLib301::ZOArray<CSmartRefCountPtr<CPropWireObject>> results;
        directory.find(spec, u"vesk:iiop://;S2SDSCVRY=true", u"ZO_SERVER_NAME, ZO_SERVER_IS_ALIVE", 0, results);
        return results.size();
    };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE("look-up " + std::to_string(i));
        try {
            EXPECT_EQ(lookUp(u"pageserver"), 20u);
            EXPECT_EQ(lookUp(u"aps"), 1u);
        } catch (const QUIXFrameworkException& e) {
            ADD_FAILURE() << "not answered in time: " << e.details().toUtf8();
        }
    }
    stop = true;
    for (auto& t : clients) t.join();
    EXPECT_EQ(heavyRefused, 0);
}
