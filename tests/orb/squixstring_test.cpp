#include <gtest/gtest.h>

#include <quixorb/squixstring.h>

using QuixORB::SQUIXString;
using TarnLib301::SWCharString;

namespace {

std::vector<std::uint32_t> Units(const CORBA::WChar* s) {
    std::vector<std::uint32_t> r;
    for (; *s; ++s) r.push_back(static_cast<std::uint32_t>(*s));
    return r;
}

}  // namespace

// Every UTF-16 text goes to the ORB one code unit per CORBA::WChar (what
// omniORB marshals) and comes back unchanged, unpaired surrogates included.
TEST(SQUIXString, Utf16RoundTripsUnitForUnit) {
    const std::u16string cases[] = {
        u"",
        u"plain ascii",
        u"caf\u00e9 \u00c5",
        u"\u6771\u4eac",
        u"pair \U0001F600 end",
        u"\xD83D",          // lone high surrogate
        u"\xDE00",          // lone low surrogate
        u"\xDE00\xD83D",    // low before high: two lone units
        u"\xD83D x \xDE00", // separated halves
        u"\uFFFF\uFFFE\uFFFD",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(SWCharString(text).toUtf8());
        SQUIXString wide(text);
        ASSERT_EQ(wide.length(), text.size());
        for (std::size_t i = 0; i < text.size(); ++i)
            EXPECT_EQ(static_cast<std::uint32_t>(wide.c_str()[i]), static_cast<std::uint32_t>(text[i]));
        EXPECT_EQ(wide.toSWCharString(), SWCharString(text));

        CORBA::WString_var owned = SQUIXString::ToCORBA(text);
        EXPECT_EQ(SQUIXString::ToSWCharString(owned.in()), SWCharString(text));
        CORBA::WString_var dup = wide.dup();
        EXPECT_EQ(Units(dup.in()), Units(wide.c_str()));
    }
}

// Wide strings from UTF-32 sources (L"" literals) hold whole code points:
// those become surrogate pairs; values beyond Unicode become U+FFFD.
TEST(SQUIXString, CodePointsFromTheOrbSide) {
    const CORBA::WChar text[] = {L'a', static_cast<CORBA::WChar>(0x1F600), static_cast<CORBA::WChar>(0x10FFFF),
                                 static_cast<CORBA::WChar>(0x110000), static_cast<CORBA::WChar>(0xD800), 0};
    EXPECT_EQ(SQUIXString::ToSWCharString(text),
              SWCharString(u"a\U0001F600\U0010FFFF\uFFFD\xD800"));
    EXPECT_EQ(SQUIXString(text).toSWCharString(), SQUIXString::ToSWCharString(text));
}

TEST(SQUIXString, NullAndEmbeddedZero) {
    EXPECT_TRUE(SQUIXString::ToSWCharString(nullptr).empty());
    EXPECT_TRUE(SQUIXString(static_cast<const CORBA::WChar*>(nullptr)).empty());

    // A CORBA wide string ends at its first zero.
    const std::u16string withZero(u"ab\0cd", 5);
    EXPECT_EQ(SQUIXString(withZero).toSWCharString(), SWCharString(u"ab"));
    CORBA::WString_var owned = SQUIXString::ToCORBA(withZero);
    EXPECT_EQ(Units(owned.in()), (std::vector<std::uint32_t>{'a', 'b'}));
}

// The wide string travels inside an Any as a CORBA wstring.
TEST(SQUIXString, InsertsIntoAnAny) {
    const SWCharString text(u"\u00e9t\u00e9 \U0001F600");
    CORBA::Any any;
    any <<= SQUIXString(text).c_str();
    const CORBA::WChar* out = nullptr;
    ASSERT_TRUE(any >>= out);
    EXPECT_EQ(SQUIXString::ToSWCharString(out), text);
}
