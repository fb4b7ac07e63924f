// The information store's cache of parsed query texts: a text asked again
// is the same parsed form; a refused text, or one too long, is never kept;
// the cache holds a bounded number, the text asked longest ago giving way.
#include <gtest/gtest.h>

#include <string>

#include "querycache.h"

using namespace quixcms;

namespace {

std::u16string QueryFor(int n) {
    const std::string digits = std::to_string(n);
    return u"SELECT ZO_SERVER_IOR FROM KE_SYSTEMOBJS WHERE ZO_ID = " + std::u16string(digits.begin(), digits.end());
}

}  // namespace

TEST(QueryCache, KeepsTheParsedFormOfTextsAskedAgain) {
    QueryCache cache;
    const auto first = cache.get(QueryFor(1));
    EXPECT_EQ(cache.get(QueryFor(1)), first);
    EXPECT_EQ(first->compiled.sql, CompileQuery(ParseQuery(QueryFor(1))).sql);
    ASSERT_EQ(first->compiled.params.size(), 1u);
    EXPECT_EQ(std::get<std::int64_t>(first->compiled.params[0]), 1);
    EXPECT_TRUE(first->selection.has("ZO_SERVER_IOR"));

    EXPECT_THROW(cache.get(u"SELECT FROM"), QuerySyntaxError);
    const std::u16string tooLong = QueryFor(2) + u" AND ZO_NAME = '" + std::u16string(QueryCache::kMaxText, u'x') + u"'";
    EXPECT_NE(cache.get(tooLong), nullptr);
    EXPECT_EQ(cache.size(), 1u);
}

TEST(QueryCache, TheTextAskedLongestAgoGivesWay) {
    QueryCache cache;
    const auto kept = cache.get(QueryFor(0));
    const auto one = cache.get(QueryFor(1));
    for (std::size_t n = 2; n < QueryCache::kCapacity; ++n) cache.get(QueryFor(static_cast<int>(n)));
    EXPECT_EQ(cache.get(QueryFor(0)), kept);  // now the one asked last
    cache.get(QueryFor(1000));                // makes room: text 1 goes
    EXPECT_EQ(cache.size(), QueryCache::kCapacity);
    EXPECT_EQ(cache.get(QueryFor(0)), kept);
    EXPECT_NE(cache.get(QueryFor(1)), one);  // parsed anew
    EXPECT_EQ(cache.size(), QueryCache::kCapacity);
}
