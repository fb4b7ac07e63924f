#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tarnlib/urlcode.h"

using namespace TarnLib301;

namespace {

SWCharString Units(std::initializer_list<char16_t> units) { return SWCharString(std::u16string(units)); }

// Random UTF-16 text weighted towards the characters that matter: the text
// form's separators, the escape character, Latin-1, the rest of the BMP and
// surrogates (paired, lone high, lone low), and NUL.
SWCharString RandomText(std::mt19937& rng) {
    static const char16_t specials[] = {u'&', u'=', u',', u'{', u'}', u'%', u'+', u' ', u'u', u'\0', u'~', u':'};
    std::uniform_int_distribution<int> len(0, 48), kind(0, 6);
    SWCharString s;
    for (int i = len(rng); i > 0; --i) {
        switch (kind(rng)) {
            case 0: s.push_back(specials[rng() % std::size(specials)]); break;
            case 1: s.push_back(static_cast<char16_t>(0x20 + rng() % 0x5F)); break;
            case 2: s.push_back(static_cast<char16_t>(rng() % 0x100)); break;
            case 3: s.push_back(static_cast<char16_t>(rng() % 0x10000)); break;
            case 4: s.push_back(static_cast<char16_t>(0xD800 + rng() % 0x400)); break;  // lone or paired high
            case 5: s.push_back(static_cast<char16_t>(0xDC00 + rng() % 0x400)); break;  // lone or paired low
            default:
                s.push_back(static_cast<char16_t>(0xD800 + rng() % 0x400));
                s.push_back(static_cast<char16_t>(0xDC00 + rng() % 0x400));
                break;
        }
    }
    return s;
}

}  // namespace

TEST(URLStrEncode, KnownForms) {
    struct Case {
        SWCharString text;
        const char* encoded;
    };
    const Case cases[] = {
        {u"", ""},
        {u"abcXYZ019-._~", "abcXYZ019-._~"},
        {u"a b", "a%20b"},
        {u"&=,{}%+", "%26%3D%2C%7B%7D%25%2B"},
        {u"caf\u00E9", "caf%E9"},
        {u"\u20AC5", "%u20AC5"},
        {Units({0xD800}), "%uD800"},
        {u"\U0001F600", "%uD83D%uDE00"},
        {Units({u'a', 0, u'b'}), "a%00b"},
        {u"ZO_NAME", "ZO_NAME"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CNameValuePairs::URLStrEncode(c.text), c.encoded) << c.encoded;
        EXPECT_EQ(CNameValuePairs::URLStrEncodedLength(c.text), std::string_view(c.encoded).size());
    }
}

TEST(URLStrEncode, AppendsAfterExistingText) {
    SAsciiString out("3&_");
    CNameValuePairs::URLStrEncodeAppend3(out, u"my name");
    out += "=";
    CNameValuePairs::URLStrEncodeAppend(out, u"x,y");
    EXPECT_EQ(out, "3&_my%20name=x%2Cy");
    SWCharString wide(u"wireob01://");
    CNameValuePairs::URLStrEncode(wide, u"a&b");
    EXPECT_EQ(wide, SWCharString(u"wireob01://a%26b"));
}

TEST(URLStrEncode, RandomTextRoundTripsAndNeverHoldsSeparators) {
    std::mt19937 rng(2024);
    SWCharString decoded;
    for (int i = 0; i < 5000; ++i) {
        const SWCharString text = RandomText(rng);
        const SAsciiString enc = CNameValuePairs::URLStrEncode(text);
        for (char c : enc) {
            ASSERT_TRUE(c > 0x20 && c < 0x7F) << "unprintable byte in " << enc;
            ASSERT_EQ(std::string_view("&=,{}+").find(c), std::string_view::npos) << enc;
        }
        CNameValuePairs::URLStrDecode(enc, decoded);
        ASSERT_EQ(decoded, text) << enc;
        // Every encoder writes the same text, and the UTF-16 reader agrees.
        SAsciiString two, three;
        CNameValuePairs::URLStrEncodeAppend(two, text);
        CNameValuePairs::URLStrEncodeAppend3(three, text);
        ASSERT_EQ(two, enc);
        ASSERT_EQ(three, enc);
        SWCharString wide;
        CNameValuePairs::URLStrEncode(wide, text);
        ASSERT_EQ(wide, enc.toWide());
        ASSERT_EQ(CNameValuePairs::URLStrDecode(std::u16string_view(wide)), text);
    }
}

// Units are judged eight at a time: every unit value that matters, at every
// place of texts of every length up to two blocks of sixteen and a tail (inside a block, in the
// tail read as the end of the last block, alone in a short text).
TEST(URLStrEncode, EveryUnitAtEveryPlace) {
    const auto reference = [](char16_t u) -> std::string {
        const bool plain = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                           u == u'-' || u == u'.' || u == u'_' || u == u'~';
        if (plain) return std::string(1, char(u));
        char buf[8];
        std::snprintf(buf, sizeof buf, u < 0x100 ? "%%%02X" : "%%u%04X", unsigned(u));
        return buf;
    };
    std::vector<char16_t> units;
    for (char16_t u = 0; u < 0x100; ++u) units.push_back(u);
    for (char16_t u : {0x100, 0x141, 0x161, 0x7F7F, 0x7FFF, 0x8000, 0x8061, 0xD800, 0xFF41, 0xFFFF}) units.push_back(u);
    for (std::size_t length = 1; length <= 40; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (char16_t u : units) {
                std::u16string text(length, u'k');
                text[at] = u;
                text[length - 1 - at] = u;  // a second one, mirrored
                std::string expected;
                for (char16_t c : text) expected += reference(c);
                ASSERT_EQ(CNameValuePairs::URLStrEncode(SWCharString(text)), expected)
                    << "unit " << unsigned(u) << " at " << at << " of " << length;
                // Exactly the room promised: a sanitizer build sees any write past it.
                std::vector<char> buf(length * CNameValuePairs::kMaxEncodedPerUnit + CNameValuePairs::kEncodeSlack);
                const char* end = CNameValuePairs::URLStrEncodeInto(buf.data(), text);
                ASSERT_EQ(std::string_view(buf.data(), std::size_t(end - buf.data())), expected);
            }
        }
    }
}

// Plain runs are widened in blocks: runs of every length, bytes of every
// value, between escapes and at either end.
TEST(URLStrDecode, PlainRunsOfAnyLengthAndByteValue) {
    SWCharString decoded;
    for (std::size_t len = 0; len < 70; ++len) {
        SCOPED_TRACE(len);
        std::string run;
        SWCharString expected;
        for (std::size_t i = 0; i < len; ++i) {
            const auto byte = static_cast<unsigned char>((len * 37 + i * 11) % 256);
            if (byte == '%') continue;
            run += static_cast<char>(byte);
            expected += static_cast<char16_t>(byte);
        }
        CNameValuePairs::URLStrDecode(run, decoded);
        ASSERT_EQ(decoded, expected);
        CNameValuePairs::URLStrDecode(run + "%41" + run + "%u20AC" + run, decoded);
        ASSERT_EQ(decoded, expected + u"A" + expected + u"\u20AC" + expected);
        ASSERT_EQ(SWCharString::FromLatin1(run), expected);
    }
}

TEST(URLStrDecode, MalformedEscapesHaveADefinedResult) {
    struct Case {
        const char* encoded;
        SWCharString decoded;
    };
    const Case cases[] = {
        {"%", u"%"},
        {"abc%", u"abc%"},
        {"%4", u"%4"},
        {"%4G", u"%4G"},
        {"%G4", u"%G4"},
        {"%u12", u"%u12"},
        {"%u004", u"%u004"},
        {"%u12G4", u"%u12G4"},
        {"%%41", u"%A"},
        {"%41%", u"A%"},
        {"%e9%E9", u"\u00E9\u00E9"},
        {"%U20ac", u"\u20AC"},
        {"%u", u"%u"},
        {"a+b", u"a+b"},
        {"\xE9", u"\u00E9"},
        {"a=b&c", u"a=b&c"},
    };
    for (const auto& c : cases) EXPECT_EQ(CNameValuePairs::URLStrDecode(std::string_view(c.encoded)), c.decoded) << c.encoded;
}

TEST(URLStrDecode, ReplacesTheTargetAndReadsWideInput) {
    SWCharString out(u"previous content that is longer");
    CNameValuePairs::URLStrDecode("x%20y", out);
    EXPECT_EQ(out, SWCharString(u"x y"));
    // Characters above 0xFF in an encoded UTF-16 text are kept.
    EXPECT_EQ(CNameValuePairs::URLStrDecode(std::u16string_view(u"\u4E2D%20%u4E2D")), SWCharString(u"\u4E2D \u4E2D"));
}
