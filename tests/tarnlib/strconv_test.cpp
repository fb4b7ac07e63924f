/*
 * Tests three groups of conversions. Integer parsing is checked at the bounds of each type, in
 * bases 2 to 36 and against explicit limits. Locale-neutral double and float text must match
 * std::to_chars and std::from_chars bit for bit. Locale-dependent text follows LC_NUMERIC. Most
 * cases go through both the 8-bit and the UTF-16 entry points, and random generators have fixed
 * seeds so that a failure can be repeated. Failed parses must leave the target unchanged, which is
 * checked with sentinel values such as 42 or 7. SplitString is checked last, for how it treats
 * empty pieces.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "quixtest/tempdir.h"
#include "tarnlib/decimaltext.h"
#include "tarnlib/strconv.h"

using namespace TarnLib301;

namespace {

// One table row: the input text, whether it must parse, and the value expected if it does.
template <class T>
struct IntCase {
    const char* text;
    bool ok;
    T value;
};

// Runs every case through both the 8-bit and the UTF-16 parser; a failed
// parse must leave the target untouched.
template <class T>
void CheckIntegers(std::initializer_list<IntCase<T>> cases, int base = 10) {
    for (const auto& c : cases) {
        // Cast to T for every type; for bool, 42 becomes true, so a failed bool parse is expected
        // to leave true behind.
        const T sentinel = static_cast<T>(42);
        T narrow = sentinel, wide = sentinel;
        const bool okNarrow = StringConvToInteger(std::string_view(c.text), narrow, base);
        const bool okWide = StringConvToInteger(SWCharString(c.text), wide, base);
        EXPECT_EQ(okNarrow, c.ok) << '"' << c.text << '"';
        EXPECT_EQ(okWide, c.ok) << '"' << c.text << '"';
        EXPECT_EQ(narrow, c.ok ? c.value : sentinel) << '"' << c.text << '"';
        EXPECT_EQ(wide, c.ok ? c.value : sentinel) << '"' << c.text << '"';
    }
}

// Compares object representations, so that -0.0 and 0.0 are told apart and NaN bits can be
// matched, which == cannot do.
template <class F, class Bits>
Bits BitsOf(F v) {
    Bits b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

}  // namespace

TEST(StringConvToInteger, BoundsOfEachType) {
    CheckIntegers<std::int16_t>({{"32767", true, 32767}, {"32768", false, 0}, {"-32768", true, -32768},
                                 {"-32769", false, 0}, {"+12", true, 12}, {"-0", true, 0}});
    // An unsigned target refuses any minus sign, even on zero.
    CheckIntegers<std::uint16_t>({{"65535", true, 65535}, {"65536", false, 0}, {"-1", false, 0}, {"-0", false, 0}});
    // Leading zeros are accepted and do not count toward overflow.
    CheckIntegers<std::int32_t>({{"2147483647", true, 2147483647}, {"2147483648", false, 0},
                                 {"-2147483648", true, std::numeric_limits<std::int32_t>::min()},
                                 {"-2147483649", false, 0}, {"0002147483647", true, 2147483647}});
    CheckIntegers<std::uint32_t>({{"4294967295", true, 4294967295u}, {"4294967296", false, 0}});
    // The 29-digit row lies far beyond any 64-bit value.
    CheckIntegers<std::int64_t>({{"9223372036854775807", true, std::numeric_limits<std::int64_t>::max()},
                                 {"9223372036854775808", false, 0},
                                 {"-9223372036854775808", true, std::numeric_limits<std::int64_t>::min()},
                                 {"-9223372036854775809", false, 0},
                                 {"99999999999999999999999999999", false, 0}});
    // The 21-digit row is the maximum times ten; an unchecked multiply would wrap to
    // 18446744073709551606, a value that looks plausible.
    CheckIntegers<std::uint64_t>({{"18446744073709551615", true, std::numeric_limits<std::uint64_t>::max()},
                                  {"18446744073709551616", false, 0},
                                  {"184467440737095516150", false, 0}});
    // A boolean is a 32-bit number, true when not 0.
    CheckIntegers<bool>({{"0", true, false}, {"2", true, true}, {"-7", true, true}, {"2147483648", false, false}});
}

// Only one optional sign followed by digits is accepted; spaces on either side, a 0x prefix, a
// decimal point or two signs all fail.
TEST(StringConvToInteger, RejectsEmptyTextSignsAloneAndJunk) {
    CheckIntegers<std::int32_t>({{"", false, 0}, {"+", false, 0}, {"-", false, 0}, {" 1", false, 0},
                                 {"1 ", false, 0}, {"1a", false, 0}, {"0x10", false, 0}, {"--1", false, 0},
                                 {"+-1", false, 0}, {"1.0", false, 0}, {"\xD9\xA1", false, 0}});
    std::int32_t v = 5;
    EXPECT_FALSE(StringConvToInteger(SWCharString(u"\uFF11"), v));  // a full-width digit is not a digit
    EXPECT_EQ(v, 5);
}

TEST(StringConvToInteger, OtherBases) {
    // 80000000 in base 16 is 2^31, one past the int32 maximum, and -7fffffff is that maximum
    // negated.
    CheckIntegers<std::int32_t>({{"ff", true, 255}, {"FF", true, 255}, {"-7fffffff", true, -0x7FFFFFFF},
                                 {"80000000", false, 0}, {"g", false, 0}},
                                16);
    CheckIntegers<std::uint32_t>({{"1010", true, 10}, {"12", false, 0}}, 2);
    // Letters count from 10 upward in either case; z is 35, and 1z141z3 is the uint32 maximum, so
    // 1z141z4 overflows.
    CheckIntegers<std::uint32_t>({{"z", true, 35}, {"1z141z3", true, 4294967295u}, {"1z141z4", false, 0}}, 36);
    std::int32_t v = 1;
    // Bases outside 2..36 are refused.
    EXPECT_FALSE(StringConvToInteger(std::string_view("1"), v, 1));
    EXPECT_FALSE(StringConvToInteger(std::string_view("1"), v, 37));
}

TEST(StringConvToInteger, ExplicitBounds) {
    struct Case {
        const char* text;
        std::int64_t lo, hi;
        bool ok;
    };
    // The bounds replace the type's own range; in the last row lo is above hi, so no value fits.
    const Case cases[] = {
        {"32767", -32768, 0x7FFF, true}, {"32768", -32768, 0x7FFF, false}, {"-1", 0, 0xFFFF, false},
        {"15", 10, 20, true},            {"5", 10, 20, false},            {"-15", -20, -10, true},
        {"-5", -20, -10, false},         {"1", 5, 4, false},
    };
    for (const auto& c : cases) {
        // v carries over between the two calls; only the return values are checked here.
        std::int64_t v = 99;
        EXPECT_EQ(StringConvToInteger(std::string_view(c.text), v, c.lo, c.hi), c.ok) << c.text;
        EXPECT_EQ(StringConvToInteger(SWCharString(c.text), v, c.lo, c.hi), c.ok) << c.text;
    }
}

TEST(IntegerText, FormatsAndReadsBackInEveryBase) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 2000; ++i) {
        const auto v = static_cast<std::int64_t>(rng());
        // rng() % 35 gives 0..34, so the base runs from 2 to 36.
        const int base = 2 + static_cast<int>(rng() % 35);
        std::int64_t back = 0;
        ASSERT_TRUE(StringConvToInteger(SWCharStringConv::ToString(v, base), back, base)) << v << " base " << base;
        EXPECT_EQ(back, v);
        ASSERT_TRUE(StringConvToInteger(std::string_view(SAnsiStringConv::ToString(v, base)), back, base));
        EXPECT_EQ(back, v);
    }
    EXPECT_EQ(SWCharStringConv::ToString(std::int16_t(-32768)), SWCharString(u"-32768"));
    EXPECT_EQ(SAnsiStringConv::ToString(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
    EXPECT_EQ(SAnsiStringConv::ToString(255u, 16), "ff");
    EXPECT_EQ(SAnsiStringConv::ToString(true), "1");
}

// Integers written in eight-digit pieces: every number of digits on either
// side of each power of ten, the ends of both types and random values, as
// std::to_chars writes them.
TEST(IntegerText, WriteDecimalMatchesTheStandardForm) {
    // Starts with 0 and the uint64 maximum, then adds p-1, p, p+1 and 2p-1 for each power of ten
    // p, the values at which the digit count changes.
    std::vector<std::uint64_t> values = {0, std::numeric_limits<std::uint64_t>::max()};
    for (std::uint64_t p = 1; p <= 10000000000000000000ull; p *= 10) {
        for (std::uint64_t v : {p - 1, p, p + 1, 2 * p - 1}) values.push_back(v);
        // Stops at 10^19, because one more factor of ten would pass the uint64 maximum.
        if (p > std::numeric_limits<std::uint64_t>::max() / 10) break;
    }
    std::mt19937_64 rng(7);
    // Shifting right by 0..63 bits spreads the values over every digit count instead of clustering
    // them near 20 digits.
    for (int i = 0; i < 2000; ++i) values.push_back(rng() >> (rng() % 64));
    // A generic lambda, so the same check runs for uint64_t and int64_t; 24 chars hold any 64-bit
    // decimal with its sign.
    const auto check = [](auto v) {
        char expected[24], got[kMaxDecimalLength];
        const char* e = std::to_chars(expected, expected + sizeof expected, v).ptr;
        const char* g = WriteDecimal(got, v);
        ASSERT_EQ(std::string_view(got, std::size_t(g - got)), std::string_view(expected, std::size_t(e - expected)));
    };
    for (std::uint64_t v : values) {
        check(v);
        check(std::int64_t(v));
        // Masking off the top bit keeps the value within int64's positive range so that it can be
        // negated; int64 min has no positive counterpart and is checked separately below.
        check(-std::int64_t(v & 0x7FFFFFFFFFFFFFFFull));
    }
    check(std::numeric_limits<std::int64_t>::min());
}

TEST(SmallNumbers, TableCoversZeroToNinetyNineOnly) {
    for (int n = 0; n < 100; ++n) {
        EXPECT_EQ(SSmallNumbers::Narrow(n), std::to_string(n));
        EXPECT_EQ(SWCharString(SSmallNumbers::Wide(n)), SWCharString(std::to_string(n).c_str()));
        EXPECT_EQ(SAnsiStringConv::ToString(n), std::to_string(n));
    }
    // Outside 0..99 the table gives empty text, not a number.
    EXPECT_TRUE(SSmallNumbers::Narrow(100).empty());
    EXPECT_TRUE(SSmallNumbers::Narrow(-1).empty());
    EXPECT_TRUE(SSmallNumbers::Wide(100).empty());
}

// Fixed values are written and read back through both string types and compared by bits. min minus
// denorm_min is the largest denormal, right below the smallest normal.
TEST(NeutralNumbers, DoublesRoundTripBitForBit) {
    const double cases[] = {0.0,
                            -0.0,
                            0.1,
                            1.0 / 3.0,
                            M_PI,
                            -2.5,
                            123456789012345678.0,
                            1e100,
                            1e-300,
                            std::numeric_limits<double>::denorm_min(),
                            -std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::min() - std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::min(),
                            std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::lowest(),
                            std::numeric_limits<double>::epsilon(),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()};
    for (double v : cases) {
        double back = 7;
        ASSERT_TRUE(NeutralStringToReal(NeutralString::FromNumber(v), back)) << v;
        EXPECT_EQ((BitsOf<double, std::uint64_t>(back)), (BitsOf<double, std::uint64_t>(v))) << v;
        back = 7;
        ASSERT_TRUE(NeutralStringToReal(std::string_view(NeutralString::FromNumberA(v)), back)) << v;
        EXPECT_EQ((BitsOf<double, std::uint64_t>(back)), (BitsOf<double, std::uint64_t>(v))) << v;
    }
    // Random bit patterns cover every exponent, denormals included.
    std::mt19937_64 rng(11);
    for (int i = 0; i < 100000; ++i) {
        const std::uint64_t bits = rng();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        // NaN is skipped because only its sign, not its payload, is expected to survive.
        if (std::isnan(v)) continue;
        double back = 0;
        ASSERT_TRUE(NeutralStringToReal(std::string_view(NeutralString::FromNumberA(v)), back));
        ASSERT_EQ((BitsOf<double, std::uint64_t>(back)), bits) << NeutralString::FromNumberA(v);
    }
}

// The neutral text of a double is the standard library's shortest text,
// byte for byte, whichever way it is computed: short decimals, values with
// every digit (day numbers with a time of day), integers with trailing
// zeros (where the scientific form is shorter), powers of two (whose
// interval is narrower below) and their neighbours, and any bit pattern.
TEST(NeutralNumbers, DoublesAreWrittenAsTheStandardShortestForm) {
    // to_chars with no format gives the shortest text that reads back to the same double, and that
    // text is the reference.
    const auto standard = [](double v) {
        char buf[64];
        return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
    };
    const auto check = [&](double v) {
        ASSERT_EQ(std::string(NeutralString::FromNumberA(v)), standard(v)) << std::hexfloat << v;
    };
    const double fixed[] = {0.0, -0.0, 1.0, 0.1, 0.3, 13.125, 100000.0, 123000.0, 1e15, 0.0001, 0.000125, 0.001,
                            1e-4 * 1.25, 45356.58830150463, 9007199254740991.0, 9007199254740992.0, 4503599627370497.5,
                            0.5, 2.5, 1.0 / 3.0, 2.0 / 3.0, 1e21, 1e22, 5e-324, -1.5, -45417.169444444444,
                            // either side of 2^33, where short decimals stop being written without a search
                            8589934591.999, 8589934592.0, 8589934592.001, -8589934591.875, 0.000122};
    for (double v : fixed) check(v);
    std::mt19937_64 rng(21);
    for (int i = 0; i < 100000; ++i) {
        const std::uint64_t bits = rng();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isnan(v)) check(v);
        // Every mantissa over the exponents around the fast range.
        check(std::ldexp(double(rng() >> 11) / 9007199254740992.0 + 0.5, int(rng() % 90) - 70));
        // A day number near 45000 plus up to about 1.16 days in millisecond steps, the shape of a
        // date with a time of day.
        check(45000.0 + double(rng() % 100000000) / 86400000.0);
        // Negative short decimals: up to eight digits divided by 10^0 to 10^17.
        check(-double(rng() % 100000000) / std::pow(10.0, int(rng() % 18)));
        // Up to five digits followed by as many as eleven zeros, where the exponent form may be
        // shorter.
        check(double(rng() % 100000) * std::pow(10.0, int(rng() % 12)));
    }
    // Powers of two from 2^-80 to 2^60 and the double on each side of each; the gap below a power
    // of two is half the gap above it.
    for (int e = -80; e <= 60; ++e) {
        const double p = std::ldexp(1.0, e);
        check(p);
        check(std::nextafter(p, 0.0));
        check(std::nextafter(p, 1e300));
    }
}

// Short decimals are read the way std::from_chars reads them, bit for bit:
// signs, leading and trailing zeros, up to the longest fast form and past it.
TEST(NeutralNumbers, ShortDecimalsReadAsTheStandardReads) {
    // Random decimals: a minus in about a third of cases, 1 to 12 whole digits, and 0 to 23
    // fraction digits. One fraction digit in four is forced to 0, so inner and trailing zeros are
    // common.
    std::mt19937_64 rng(8);
    for (int i = 0; i < 200000; ++i) {
        std::string text = rng() % 3 == 0 ? "-" : "";
        const int whole = int(rng() % 12), fraction = int(rng() % 24);
        for (int d = 0; d < whole + 1; ++d) text += char('0' + rng() % 10);
        if (fraction) text += '.';
        for (int d = 0; d < fraction; ++d) text += char('0' + (rng() % 4 == 0 ? 0 : rng() % 10));
        double expected = 0, got = 7;
        float expectedF = 0, gotF = 7;
        std::from_chars(text.data(), text.data() + text.size(), expected);
        std::from_chars(text.data(), text.data() + text.size(), expectedF);
        ASSERT_TRUE(NeutralStringToReal(std::string_view(text), got)) << text;
        ASSERT_EQ((BitsOf<double, std::uint64_t>(got)), (BitsOf<double, std::uint64_t>(expected))) << text;
        if (NeutralStringToReal(std::string_view(text), gotF)) {  // false only beyond float's range
            ASSERT_EQ((BitsOf<float, std::uint32_t>(gotF)), (BitsOf<float, std::uint32_t>(expectedF))) << text;
        }
    }
}

TEST(NeutralNumbers, FloatsRoundTripBitForBit) {
    std::mt19937 rng(5);
    // 16777217.0f is 2^24 + 1, which a float cannot hold, so it is stored as 2^24; 3.4028235e38f
    // is the float maximum.
    const float fixed[] = {0.1f, -0.0f, std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max(),
                           std::numeric_limits<float>::min(), 16777217.0f, 3.4028235e38f};
    // Writes through AppendNumber and FromNumber, and reads back as a float each time.
    auto check = [](float v) {
        float back = 7;
        SAnsiString text;
        NeutralString::AppendNumber(text, v);
        ASSERT_TRUE(NeutralStringToReal(std::string_view(text), back)) << text;
        ASSERT_EQ((BitsOf<float, std::uint32_t>(back)), (BitsOf<float, std::uint32_t>(v))) << text;
        ASSERT_TRUE(NeutralStringToReal(NeutralString::FromNumber(v), back));
        ASSERT_EQ((BitsOf<float, std::uint32_t>(back)), (BitsOf<float, std::uint32_t>(v)));
        // Read as a double and narrowed, the text still gives the same float.
        double wide = 0;
        ASSERT_TRUE(NeutralStringToReal(std::string_view(text), wide));
        ASSERT_EQ((BitsOf<float, std::uint32_t>(static_cast<float>(wide))), (BitsOf<float, std::uint32_t>(v)));
    };
    for (float v : fixed) check(v);
    for (int i = 0; i < 100000; ++i) {
        const std::uint32_t bits = rng();
        float v;
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isnan(v)) check(v);
    }
    // The shortest text depends on the type: the float nearest 0.1 is written 0.1, although as a
    // double that value needs more digits.
    EXPECT_EQ(NeutralString::FromNumberA(0.1f), "0.1");
}

TEST(NeutralNumbers, DocumentedSpecialValues) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        const char* text;
    };
    // The written spellings: zero keeps its minus, infinities are inf and -inf, NaN keeps its
    // sign, and exponents are written with e+ or e-.
    const Case written[] = {{-0.0, "-0"}, {inf, "inf"}, {-inf, "-inf"}, {nan, "nan"}, {-nan, "-nan"},
                            {0.1, "0.1"}, {1e100, "1e+100"}, {std::numeric_limits<double>::denorm_min(), "5e-324"}};
    for (const auto& c : written) EXPECT_EQ(NeutralString::FromNumberA(c.value), c.text);
    EXPECT_EQ(NeutralString::FromNumber(-0.0), SWCharString(u"-0"));

    // NaN reads back as a NaN of the same sign; the payload is not kept.
    double v = 0;
    ASSERT_TRUE(NeutralStringToReal(std::string_view("-nan"), v));
    EXPECT_TRUE(std::isnan(v));
    EXPECT_TRUE(std::signbit(v));
    ASSERT_TRUE(NeutralStringToReal(std::string_view("nan"), v));
    EXPECT_TRUE(std::isnan(v) && !std::signbit(v));
    // Reading accepts more than writing produces: Infinity spelled out, a leading plus and an
    // upper-case E.
    ASSERT_TRUE(NeutralStringToReal(std::string_view("-Infinity"), v));
    EXPECT_EQ(v, -inf);
    ASSERT_TRUE(NeutralStringToReal(std::string_view("+1.5"), v));
    EXPECT_EQ(v, 1.5);
    ASSERT_TRUE(NeutralStringToReal(std::string_view("2E3"), v));
    EXPECT_EQ(v, 2000.0);
}

TEST(NeutralNumbers, RejectsMalformedAndOutOfRangeText) {
    // Refused: empty or sign-only text, spaces, a comma, trailing junk, hex floats, doubled signs,
    // exponents that overflow or underflow a double, and a missing mantissa or missing exponent
    // digits.
    const char* bad[] = {"", "+", "-", " 1", "1 ", "1,5", "1.5x", "0x1p3", "+-1", "++1", "1e999", "-1e999",
                         "1e-400", "e5", "1e"};
    for (const char* t : bad) {
        double d = 7;
        float f = 7;
        EXPECT_FALSE(NeutralStringToReal(std::string_view(t), d)) << t;
        EXPECT_FALSE(NeutralStringToReal(SWCharString(t), d)) << t;
        EXPECT_EQ(d, 7) << t;
        EXPECT_FALSE(NeutralStringToReal(std::string_view(t), f)) << t;
    }
    float f = 7;
    EXPECT_FALSE(NeutralStringToReal(std::string_view("1e39"), f));  // beyond float, fine for double
    // 1e-50 lies below even the smallest float denormal, so it is refused rather than read as
    // zero.
    EXPECT_FALSE(NeutralStringToReal(std::string_view("1e-50"), f));
    double d = 7;
    EXPECT_FALSE(NeutralStringToReal(SWCharString(u"1\u00B75"), d));
    // A long but valid text is read too.
    std::string longText = "0." + std::string(300, '0') + "1";
    // 300 zeros after the point, then a 1, which must still read as exactly 1e-301.
    EXPECT_TRUE(NeutralStringToReal(SWCharString(longText.c_str()), d));
    EXPECT_EQ(d, 1e-301);
}

// The expected texts follow printf's %g rule at precision 6: six significant digits, trailing
// zeros dropped, and exponent form once the exponent reaches 6.
TEST(LocaleNumbers, SixSignificantDigitsInTheCLocale) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {{3.14159265, "3.14159"}, {1234567.0, "1.23457e+06"}, {0.0001, "0.0001"},
                          {2.5, "2.5"},           {-0.0, "-0"},              {100000.0, "100000"}};
    for (const auto& c : cases) {
        EXPECT_EQ(SAnsiStringConv::ToString(c.value, 6), c.text);
        EXPECT_EQ(SWCharStringConv::ToString(c.value, 6), SWCharString(c.text));
    }
    double v = 0;
    EXPECT_TRUE(SWCharStringConv::FromString(u"2.5", v));
    EXPECT_EQ(v, 2.5);
    // Surrounding spaces, trailing junk, empty text and values beyond double's range are all
    // refused.
    EXPECT_FALSE(SWCharStringConv::FromString(u" 2.5", v));
    EXPECT_FALSE(SWCharStringConv::FromString(u"2.5x", v));
    EXPECT_FALSE(SWCharStringConv::FromString(u"", v));
    EXPECT_FALSE(SAnsiStringConv::FromString("1e999", v));
    // Integer targets use the same FromString name; the overload is chosen by the type of the
    // target.
    std::uint16_t port = 0;
    EXPECT_TRUE(SWCharStringConv::FromString(u"6400", port));
    EXPECT_EQ(port, 6400);
    EXPECT_FALSE(SWCharStringConv::FromString(u"6400x", port));
}

// Builds a German locale (decimal comma) in a private folder and checks that
// the locale-dependent forms follow it while the neutral forms do not.
TEST(LocaleNumbers, FollowTheProcessLocaleWhileNeutralTextDoesNot) {
    quixtest::TempDir dir;
    // localedef compiles de_DE into the temporary folder, and LOCPATH then points the C library
    // there, so the test does not rely on installed locales.
    const std::string cmd = "localedef -i de_DE -f UTF-8 '" + (dir.path() / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "localedef cannot build de_DE here";
    const char* oldLocpath = std::getenv("LOCPATH");
    const std::string saved = oldLocpath ? oldLocpath : "";
    setenv("LOCPATH", dir.path().c_str(), 1);
    // Copied into a std::string because the text setlocale returns may be overwritten by the next
    // setlocale call.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    // Only LC_NUMERIC changes, the category that sets the decimal separator.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);

    EXPECT_EQ(SAnsiStringConv::ToString(2.5, 6), "2,5");
    EXPECT_EQ(SWCharStringConv::ToString(3.14159265, 6), SWCharString(u"3,14159"));
    double v = 0;
    EXPECT_TRUE(SWCharStringConv::FromString(u"2,5", v));
    EXPECT_EQ(v, 2.5);
    EXPECT_EQ(NeutralString::FromNumberA(2.5), "2.5");
    EXPECT_TRUE(NeutralStringToReal(std::string_view("2.5"), v));
    EXPECT_EQ(v, 2.5);
    // Neutral reading refuses the comma even while the process locale uses it.
    EXPECT_FALSE(NeutralStringToReal(std::string_view("2,5"), v));

    // Puts back the locale and LOCPATH so that later tests run under the earlier settings.
    std::setlocale(LC_NUMERIC, before.c_str());
    if (oldLocpath) setenv("LOCPATH", saved.c_str(), 1);
    else unsetenv("LOCPATH");
}

// Empty text gives no pieces; otherwise n separators give n+1 pieces, empty ones included, so ";"
// gives two empty pieces.
TEST(SplitString, KeepsEmptyPiecesExceptForAnEmptyText) {
    struct Case {
        const char16_t* text;
        std::vector<std::u16string> parts;
    };
    const Case cases[] = {
        {u"a;b;c", {u"a", u"b", u"c"}}, {u"", {}},          {u";", {u"", u""}},
        {u"a;;b", {u"a", u"", u"b"}},   {u"host:6400;", {u"host:6400", u""}}, {u"abc", {u"abc"}},
    };
    for (const auto& c : cases) {
        auto wide = SplitString(std::u16string_view(c.text), u';');
        ASSERT_EQ(wide.size(), c.parts.size());
        for (std::size_t i = 0; i < wide.size(); ++i) EXPECT_EQ(std::u16string(wide[i]), c.parts[i]);
        // For the 8-bit overload only the number of pieces in the UTF-8 form is checked.
        auto narrow = SplitString(std::string_view(SWCharString(c.text).toUtf8()), ';');
        ASSERT_EQ(narrow.size(), c.parts.size());
    }
}
