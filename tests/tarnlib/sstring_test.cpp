#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include "tarnlib/sstring.h"

using namespace TarnLib301;

// Narrow text is UTF-8. A malformed piece becomes one U+FFFD per maximal
// ill-formed subsequence, and reading goes on with the next byte.
TEST(SWCharString, NarrowTextIsUtf8) {
    struct Case {
        std::string utf8;
        std::u16string wide;
    };
    const Case cases[] = {
        {"", u""},
        {"plain ASCII, longer than one block of eight", u"plain ASCII, longer than one block of eight"},
        {reinterpret_cast<const char*>(u8"r\u00e9sum\u00e9 \u4e2d\u6587 \u20ac"), u"r\u00e9sum\u00e9 \u4e2d\u6587 \u20ac"},
        {reinterpret_cast<const char*>(u8"\U0001F600 and \U00010348"), u"\U0001F600 and \U00010348"},  // surrogate pairs
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"A\xE9z", u"A\uFFFDz"},                        // Latin-1 is not UTF-8
        {"\xC0\x80x", u"\uFFFD\uFFFDx"},                // overlong forms
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"\xF0\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},        // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xF0\x9F\x98", u"\uFFFD"},                    // cut short by the end
        {"\xF0\x9F\x98" "A\xE2\x82\xAC", u"\uFFFDA\u20ac"},  // cut short: what follows stays
        {"\xE2\x82\xC3\xA9", u"\uFFFD\u00e9"},
        {"\x80\xBF", u"\uFFFD\uFFFD"},                  // stray continuation bytes
        {"\xFF\xFE", u"\uFFFD\uFFFD"},
        {"12345678\xC3\xA9" "12345678", u"12345678\u00e912345678"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},  // a std::string may hold a zero
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.utf8));
        const SWCharString expected(c.wide);
        EXPECT_EQ(SWCharString(std::string_view(c.utf8)), expected);
        EXPECT_EQ(SWCharString(c.utf8), expected);
        EXPECT_EQ(SWCharString::FromUtf8(c.utf8), expected);
        if (c.utf8.find('\0') != std::string::npos) continue;
        EXPECT_EQ(SWCharString(c.utf8.c_str()), expected);
        SWCharString appended(u"<");
        appended += c.utf8.c_str();
        EXPECT_EQ(appended, u"<" + expected);
        SWCharString streamed(u"<");
        streamed << c.utf8.c_str();
        EXPECT_EQ(streamed, u"<" + expected);
        EXPECT_EQ(SWCharString(u"<") + c.utf8.c_str(), u"<" + expected);
        EXPECT_EQ(SWCharStringCI(c.utf8.c_str()), SWCharStringCI(expected));
        // Well-formed text comes back byte for byte.
        if (expected.find(u'\uFFFD') < 0) {
            EXPECT_EQ(expected.toUtf8(), c.utf8);
        }
    }
    EXPECT_TRUE(SWCharString(static_cast<const char*>(nullptr)).isEmpty());
}

// The byte-per-character widening, for the code that needs it by name.
TEST(SWCharString, Latin1IsItsOwnConversion) {
    EXPECT_EQ(SWCharString::FromLatin1("A\xE9z\xFF"), u"A\u00e9z\u00ff");
    EXPECT_EQ(SWCharString::FromLatin1(std::string_view("\0\x80", 2)), std::u16string(u"\0\u0080", 2));
    EXPECT_EQ(SWCharString(u"A\u00e9z\u20ac").toLatin1(), "A\xE9z?");
}

// Back to UTF-8: pairs become one character, every lone surrogate U+FFFD.
TEST(SWCharString, ToUtf8) {
    struct Case {
        std::u16string wide;
        std::string utf8;
    };
    const Case cases[] = {
        {u"a\u00e9\u4e2d\U0001F600", "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"},
        {std::u16string(1, char16_t(0xD800)), "\xEF\xBF\xBD"},
        {std::u16string(1, char16_t(0xDC00)) + u"x", "\xEF\xBF\xBDx"},
        {std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // the wrong order
        {std::u16string{char16_t(0xD83D), u'a', char16_t(0xDE00)}, "\xEF\xBF\xBD" "a\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SWCharString(c.wide).toUtf8(), c.utf8);
    }
    SWCharString all;
    for (char32_t cp : {U'\u007F', U'\u0080', U'\u07FF', U'\u0800', U'\uFFFF', U'\U00010000', U'\U0010FFFF'}) {
        if (cp >= 0x10000) {
            all.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
            all.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            all.push_back(char16_t(cp));
        }
    }
    EXPECT_EQ(SWCharString::FromUtf8(all.toUtf8()), all);  // every length of sequence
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
