/*
 * Checks conversion between SDateTime and OLE day numbers, where day 0 is 1899-12-30 and the
 * fraction is the time of day, as well as the time-zone helpers, format patterns, calendar limits
 * and clocks. Table tests convert fixed pairs both ways, and a seeded random test round-trips
 * 200000 instants to the millisecond. ScopedTZ fixes TZ so that the local offsets can be
 * predicted, and that test skips when the system has no zone data.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <random>
#include <string>
#include <thread>

#include "tarnlib/stime.h"

using namespace TarnLib301;

namespace {

// Sets TZ for the test's lifetime.
class ScopedTZ {
public:
    // Records whether TZ was set at all, so that the destructor can remove a variable that was
    // absent instead of leaving it set; tzset makes the C library read the new value at once.
    explicit ScopedTZ(const char* tz) {
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        if (old) m_old = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    // Calls tzset again after restoring, so that later tests see the process's own zone rather
    // than Berlin.
    ~ScopedTZ() {
        if (m_had) setenv("TZ", m_old.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};

}  // namespace

// Each pair is checked in both directions; 2000-01-01 12:00 is 36526 whole days plus 0.5.
TEST(OleDate, KnownValues) {
    struct Case {
        SDateTime dt;
        double date;
    };
    // Before day 0 the whole part counts back but the fraction still counts forward: 1899-12-29
    // 06:00 is day -1 with 0.25 added on, written -1.25, not -0.75.
    const Case cases[] = {
        {SDateTime(1899, 12, 30), 0.0},
        {SDateTime(1900, 1, 1), 2.0},
        {SDateTime(1899, 12, 30, 18), 0.75},
        {SDateTime(1899, 12, 29), -1.0},
        {SDateTime(1899, 12, 29, 6), -1.25},  // time of day counts forward
        {SDateTime(1899, 12, 28, 18), -2.75},
        {SDateTime(1970, 1, 1), 25569.0},
        {SDateTime(2000, 1, 1, 12), 36526.5},
        {SDateTime(100, 1, 1), -657434.0},
        {SDateTime(9999, 12, 31), 2958465.0},
    };
    for (const auto& c : cases) {
        // Starts at a value no row expects, so a conversion that reports success without writing
        // is caught.
        double d = 12345;
        ASSERT_TRUE(sicSDateTimeToDATE(c.dt, d)) << c.date;
        EXPECT_EQ(d, c.date);
        SDateTime back;
        ASSERT_TRUE(sicDATEToSDateTime(c.date, back)) << c.date;
        EXPECT_EQ(back, c.dt) << c.date;
    }
}

// Odd iterations draw from the whole range 100-01-01 to 9999-12-31 23:59:59.999, and even ones
// from within three days of day 0; the fixed seed makes a failure repeatable.
TEST(OleDate, EveryMillisecondRoundTripsExactly) {
    const std::int64_t lo = SDateTime(100, 1, 1).GetUnixMilliseconds();
    const std::int64_t hi = SDateTime(9999, 12, 31, 23, 59, 59, 999).GetUnixMilliseconds();
    std::mt19937_64 rng(3);
    std::uniform_int_distribution<std::int64_t> any(lo, hi);
    // Dense sampling near day 0, where the sign of the date changes.
    const std::int64_t day0 = SDateTime(1899, 12, 30).GetUnixMilliseconds();
    std::uniform_int_distribution<std::int64_t> near(day0 - 3 * 86400000LL, day0 + 3 * 86400000LL);
    for (int i = 0; i < 200000; ++i) {
        SDateTime dt;
        ASSERT_TRUE(SDateTime::FromUnixMilliseconds(i % 2 ? any(rng) : near(rng), dt));
        double d = 0;
        ASSERT_TRUE(sicSDateTimeToDATE(dt, d));
        SDateTime back;
        ASSERT_TRUE(sicDATEToSDateTime(d, back)) << d;
        ASSERT_EQ(back, dt) << dt.FormatA("yyyy-MM-dd HH:mm:ss.fff") << " -> " << d;
    }
    // The last millisecond has the largest day number, leaving the fewest bits for the fraction,
    // and a random draw would hardly hit it.
    SDateTime last(9999, 12, 31, 23, 59, 59, 999), back;
    double d = 0;
    ASSERT_TRUE(sicSDateTimeToDATE(last, d));
    ASSERT_TRUE(sicDATEToSDateTime(d, back));
    EXPECT_EQ(back, last);
}

// -657435 is the day before 100-01-01 and 2958466 the day after 9999-12-31; each failure must
// leave out equal to keep.
TEST(OleDate, OutOfRangeAndOddInput) {
    SDateTime keep(2001, 2, 3), out = keep;
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                       -657435.0, 2958466.0, 1e300}) {
        EXPECT_FALSE(sicDATEToSDateTime(bad, out)) << bad;
        EXPECT_EQ(out, keep);
    }
    // Between -1 and 0 the OLE convention gives day 0 again.
    ASSERT_TRUE(sicDATEToSDateTime(-0.25, out));
    EXPECT_EQ(out, SDateTime(1899, 12, 30, 6));
    // -657434.5 is still 100-01-01 (at noon).
    ASSERT_TRUE(sicDATEToSDateTime(-657434.5, out));
    // -657434 is 100-01-01 and the .5 is noon, so the first valid day still takes a fraction below
    // its own number.
    EXPECT_EQ(out, SDateTime(100, 1, 1, 12));
    // Rounded to the nearest millisecond, carrying into the next day.
    ASSERT_TRUE(sicDATEToSDateTime(1.0 - 1e-10, out));
    // 1e-10 of a day is 0.00864 ms, so the value rounds up to exactly midnight of the next day.
    EXPECT_EQ(out, SDateTime(1899, 12, 31));
    double d = 0;
    EXPECT_FALSE(sicSDateTimeToDATE(SDateTime(99, 12, 31), d));
}

// With a zone the number is wall time there: 23:30 UTC plus 60 minutes is 00:30 on 6 March,
// matching that wall time converted without a zone, and reading it back through the zone gives the
// UTC instant again.
TEST(OleDate, ExpressedInAZone) {
    const STimeZone plusOne = STimeZone::FixedOffset(60);
    const SDateTime utc(2024, 3, 5, 23, 30);
    double d = 0;
    ASSERT_TRUE(sicSDateTimeToDATE(utc, d, plusOne));
    double wall = 0;
    ASSERT_TRUE(sicSDateTimeToDATE(SDateTime(2024, 3, 6, 0, 30), wall));
    EXPECT_EQ(d, wall);
    SDateTime back;
    ASSERT_TRUE(sicDATEToSDateTime(d, back, plusOne));
    EXPECT_EQ(back, utc);
    EXPECT_TRUE(STimeZone::TZ_UTC.IsUTC());
    EXPECT_EQ(STimeZone::FixedOffset(-330).GetOffsetMinutes(utc), -330);
}

TEST(STimeZone, LocalZoneFollowsDaylightSaving) {
    ScopedTZ tz("Europe/Berlin");
    const STimeZone local = STimeZone::Local();
    // A winter offset other than 60 minutes means the system could not resolve the zone, so the
    // test skips instead of failing.
    if (local.GetOffsetMinutes(SDateTime(2024, 1, 15)) != 60) GTEST_SKIP() << "no time-zone data for Europe/Berlin";
    EXPECT_EQ(local.GetOffsetMinutes(SDateTime(2024, 7, 15)), 120);
    EXPECT_EQ(local.FromUTC(SDateTime(2024, 7, 15, 10)), SDateTime(2024, 7, 15, 12));
    EXPECT_EQ(local.ToUTC(SDateTime(2024, 1, 15, 12)), SDateTime(2024, 1, 15, 11));
    // 2024-03-31 02:30 does not exist there: the offset before the change applies.
    EXPECT_EQ(local.ToUTC(SDateTime(2024, 3, 31, 2, 30)), SDateTime(2024, 3, 31, 1, 30));
    // 2024-10-27 02:30 exists twice: the first (summer time) is taken.
    EXPECT_EQ(local.ToUTC(SDateTime(2024, 10, 27, 2, 30)), SDateTime(2024, 10, 27, 0, 30));
    // After the autumn change, 03:30 is in winter time (+60), giving 02:30 UTC.
    EXPECT_EQ(local.ToUTC(SDateTime(2024, 10, 27, 3, 30)), SDateTime(2024, 10, 27, 2, 30));
    EXPECT_EQ(SDateTime(2024, 7, 15, 10).Format(u"HH:mm", local), SWCharString(u"12:00"));
}

// Each pattern goes through both the 8-bit and the UTF-16 formatter. Single letters are unpadded
// and doubled ones pad to two digits. f and ff are the leading digits of the 45 ms, giving 0 and
// 04. Quoted text is copied, '' gives one quote, and ! or a newline passes through.
TEST(SDateTime, FormattingPatterns) {
    const SDateTime dt(2024, 3, 5, 14, 7, 9, 45);
    struct Case {
        const char* pattern;
        const char* text;
    };
    const Case cases[] = {
        {"yyyy-MM-dd HH:mm:ss", "2024-03-05 14:07:09"},
        {"ddd MMM dd HH:mm:ss yyyy\n", "Tue Mar 05 14:07:09 2024\n"},
        {"yyyy/MM/dd HH:mm:ss", "2024/03/05 14:07:09"},
        {"yyyy-MM-dd-HH-mm-ss", "2024-03-05-14-07-09"},
        {"dddd d MMMM yy", "Tuesday 5 March 24"},
        {"h:mm tt", "2:07 PM"},
        {"HH:mm:ss.fff", "14:07:09.045"},
        {"H m s f ff", "14 7 9 0 04"},
        {"'at' HH 'o''clock' ''", "at 14 o'clock '"},
        {"yyyy!", "2024!"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dt.FormatA(c.pattern), c.text) << c.pattern;
        EXPECT_EQ(dt.Format(SWCharString(c.pattern)), SWCharString(c.text)) << c.pattern;
    }
    EXPECT_EQ(SDateTime(5, 1, 1).FormatA("yyyy"), "0005");
    // Hour 0 on the 12-hour clock is written 12, and a single t gives only the A of AM.
    EXPECT_EQ(SDateTime(2024, 3, 5, 0, 5).FormatA("hh:mm t"), "12:05 A");
    EXPECT_EQ(SDateTime(2024, 3, 5, 23, 30).FormatA("yyyy-MM-dd HH:mm", STimeZone::FixedOffset(60)),
              "2024-03-06 00:30");
}

// Each invalid row must be refused by SetDateTime with the object unchanged, and must make the
// constructor throw. The rows cover leap years (2024 and 2000 valid, 2023 and 1900 not), short
// months, each time field one past its maximum, and years outside 1..9999.
TEST(SDateTime, CalendarRulesAndLimits) {
    struct Case {
        int y, mo, d, h, mi, s, ms;
        bool valid;
    };
    const Case cases[] = {
        {2024, 2, 29, 0, 0, 0, 0, true},   {2023, 2, 29, 0, 0, 0, 0, false}, {1900, 2, 29, 0, 0, 0, 0, false},
        {2000, 2, 29, 0, 0, 0, 0, true},   {2024, 4, 31, 0, 0, 0, 0, false}, {2024, 13, 1, 0, 0, 0, 0, false},
        {2024, 1, 1, 24, 0, 0, 0, false},  {2024, 1, 1, 0, 60, 0, 0, false}, {2024, 1, 1, 0, 0, 60, 0, false},
        {2024, 1, 1, 0, 0, 0, 1000, false}, {0, 1, 1, 0, 0, 0, 0, false},    {10000, 1, 1, 0, 0, 0, 0, false},
        {1, 1, 1, 0, 0, 0, 0, true},
    };
    for (const auto& c : cases) {
        SDateTime dt(1999, 9, 9);
        EXPECT_EQ(dt.SetDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms), c.valid) << c.y << "-" << c.mo << "-" << c.d;
        if (!c.valid) {
            EXPECT_EQ(dt, SDateTime(1999, 9, 9));
            EXPECT_THROW(SDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms), std::invalid_argument);
        }
    }
    // One millisecond before 1970: the parts are those of the previous day.
    SDateTime before;
    // -1 ms must be split by flooring: truncating toward zero would give day 0, 1970-01-01, with a
    // negative time.
    ASSERT_TRUE(SDateTime::FromUnixMilliseconds(-1, before));
    EXPECT_EQ(before.FormatA("yyyy-MM-dd HH:mm:ss.fff"), "1969-12-31 23:59:59.999");
    EXPECT_EQ(before.GetDayOfWeek(), 3);  // a Wednesday
    EXPECT_EQ(before.GetMillisecondOfDay(), 86399999);

    SDateTime end(9999, 12, 31, 23, 59, 59, 999);
    EXPECT_FALSE(end.AddMilliseconds(1));
    // end still holds its old value after the failed add, as the next line proves.
    EXPECT_TRUE(end.AddMilliseconds(-86400000));
    EXPECT_EQ(end, SDateTime(9999, 12, 30, 23, 59, 59, 999));
    // The most negative int64 cannot be added without overflow, so the call has to return false.
    EXPECT_FALSE(end.AddMilliseconds(std::numeric_limits<std::int64_t>::min()));
    // 2024 is a leap year, so 28 February to 1 March is two days, in milliseconds.
    EXPECT_EQ(SDateTime(2024, 3, 1) - SDateTime(2024, 2, 28), 2 * 86400000LL);
}

TEST(STime, SteadyClockMovesForward) {
    const STime a = STime::GetCurrentTime();
    const std::uint32_t ta = GetTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(STime::GetCurrentTime().GetTotalMilliseconds() - a.GetTotalMilliseconds(), 20);
    // The cast keeps the difference right if the 32-bit tick counter wraps between the two reads.
    EXPECT_GE(static_cast<std::uint32_t>(GetTickCount() - ta), 20u);
    const SDateTime now = SDateTime::Now();
    EXPECT_GE(now.GetYear(), 2024);
}
