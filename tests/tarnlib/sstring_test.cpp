#include <gtest/gtest.h>

#include <map>

#include "tarnlib/sstring.h"

using namespace TarnLib301;

TEST(SWCharString, WidensEightBitTextPerByte) {
    SWCharString s("A\xE9z");
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[1], u'\xE9');
    EXPECT_TRUE(SWCharString(static_cast<const char*>(nullptr)).isEmpty());
}

TEST(SWCharString, Utf8RoundTripKeepsPairsAndReplacesLoneSurrogates) {
    SWCharString s = u"a\u00E9\u4E2D\U0001F600";
    EXPECT_EQ(SWCharString::FromUtf8(s.toUtf8()), s);
    SWCharString lone;
    lone.push_back(0xD800);
    EXPECT_EQ(lone.toUtf8(), "\xEF\xBF\xBD");
    EXPECT_EQ(SWCharString::FromUtf8("\xC0\x80x"), SWCharString(u"\uFFFDx"));
}

TEST(SWCharString, ComparisonsGiveSign) {
    struct Case { const char16_t* a; const char16_t* b; int ordinal; int nocase; };
    const Case cases[] = {
        {u"abc", u"abc", 0, 0},   {u"abc", u"ABC", 1, 0},   {u"ab", u"abc", -1, -1},
        {u"\u00E9t\u00E9", u"\u00C9T\u00C9", 1, 0}, {u"a", u"B", 1, -1}, {u"", u"", 0, 0},
    };
    for (const auto& c : cases) {
        SWCharString a(c.a);
        EXPECT_EQ(a.compare(c.b), c.ordinal) << a.toUtf8();
        EXPECT_EQ(a.compareBinary(c.b), c.ordinal);
        EXPECT_EQ(a.compareNoCase(c.b), c.nocase) << a.toUtf8();
    }
}

TEST(SWCharString, PiecesAndSearch) {
    SWCharString s(u"host:6400");
    EXPECT_EQ(s.find(u':'), 4);
    EXPECT_EQ(s.find(u"x"), -1);
    EXPECT_EQ(s.left(4), SWCharString(u"host"));
    EXPECT_EQ(s.right(4), SWCharString(u"6400"));
    EXPECT_EQ(s.right(99), s);
    EXPECT_EQ(s.getAt(99), 0);
    EXPECT_EQ(s.getNChars(), 9);
    SWCharString t;
    t << u"n=" << std::int32_t(-12) << u',' << std::uint32_t(4000000000u);
    EXPECT_EQ(t, SWCharString(u"n=-12,4000000000"));
    SWCharString low(u"MiXeD \u00C9");
    low.MakeLowerCase();
    EXPECT_EQ(low, SWCharString(u"mixed \u00E9"));
}

TEST(SWCharStringCI, MapKeyIgnoresCase) {
    std::map<SWCharStringCI, int> m;
    m[SWCharStringCI(u"ZO_Name")] = 1;
    m[SWCharStringCI(u"zo_name")] = 2;
    EXPECT_EQ(m.size(), 1u);
    EXPECT_EQ(m.begin()->second, 2);
    EXPECT_EQ(std::hash<SWCharStringCI>()(SWCharStringCI(u"abc")), std::hash<SWCharStringCI>()(SWCharStringCI(u"ABC")));
}
