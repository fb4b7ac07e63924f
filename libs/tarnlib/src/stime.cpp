/*
 * Represents calendar date-times as UTC milliseconds since 1970-01-01, limited to years 1 to 9999.
 * Also provides a monotonic millisecond clock, time zones that are a fixed offset or the process's
 * local zone, pattern formatting, and conversion to and from OLE automation dates. Every
 * conversion between calendar parts and milliseconds uses the day-count helpers with floor
 * division, so dates before 1970 split correctly into day and time of day. Formatting and writing
 * a DATE first shift the UTC instant to the zone's wall-clock time; reading a DATE shifts
 * wall-clock time back through the zone. Setters report failure through their return value and
 * leave the object unchanged; only the part-wise constructor throws on invalid input.
 */
#include "tarnlib/stime.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <stdexcept>

namespace TarnLib301 {

namespace {

constexpr std::int64_t kMsPerDay = 86400000;
constexpr std::int64_t kMsPerMinute = 60000;

// Days since 1970-01-01 of a proleptic Gregorian date, and back
// (H. Hinnant's civil-date algorithms).
constexpr std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) noexcept {
    // Years are counted from March so the leap day falls last; January and February therefore
    // belong to the previous year.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // doy is the day within the March-based year (March 1 is 0); (153*mp+2)/5 gives the first day
    // of each shifted month.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the offset that makes 1970-01-01 come out as 0, as the assert below checks.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    int year;
    int month;
    int day;
};

// Inverse of DaysFromCivil. It finds the era, then the year, then the day of that year and the
// month, and finally moves January and February into the next civil year.
constexpr Civil CivilFromDays(std::int64_t z) noexcept {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // The subtractions remove the leap days of the 4-, 100- and 400-year cycles, so yoe lands in 0
    // to 399.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return Civil{static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

// Rounds toward negative infinity: FloorDiv(-1, 86400000) is -1 and FloorMod gives 86399999, so
// one millisecond before 1970 is 23:59:59.999 of the previous day.
constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
constexpr std::int64_t FloorMod(std::int64_t a, std::int64_t b) noexcept { return a - FloorDiv(a, b) * b; }

constexpr std::int64_t kMinMs = DaysFromCivil(1, 1, 1) * kMsPerDay;
constexpr std::int64_t kMaxMs = DaysFromCivil(9999, 12, 31) * kMsPerDay + kMsPerDay - 1;
// The OLE automation date's day 0, and its first valid day (100-01-01).
constexpr std::int64_t kDateEpochDays = DaysFromCivil(1899, 12, 30);
constexpr std::int64_t kDateMinMs = DaysFromCivil(100, 1, 1) * kMsPerDay;

static_assert(kDateEpochDays == -25569);
static_assert(DaysFromCivil(1970, 1, 1) == 0);

bool InRange(std::int64_t ms) noexcept { return ms >= kMinMs && ms <= kMaxMs; }

// Checks each field's range, then the day against the month's length with the Gregorian leap rule,
// so year 1900 has no February 29 but 2000 does.
bool ValidParts(int y, int mo, int d, int h, int mi, int s, int ms) noexcept {
    if (y < 1 || y > 9999 || mo < 1 || mo > 12 || d < 1 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 ||
        s > 59 || ms < 0 || ms > 999)
        return false;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    const int dim = kDays[mo - 1] + (mo == 2 && leap ? 1 : 0);
    return d <= dim;
}

// Does no range checks of its own; callers validate with ValidParts first.
std::int64_t PartsToMs(int y, int mo, int d, int h, int mi, int s, int ms) noexcept {
    return DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * kMsPerDay +
           ((static_cast<std::int64_t>(h) * 60 + mi) * 60 + s) * 1000 + ms;
}

// Local-zone offset in minutes at a UTC instant.
std::int32_t LocalOffsetMinutes(std::int64_t utcMs) noexcept {
    // FloorDiv keeps negative instants in the right second; tm_gmtoff is seconds east of UTC,
    // truncated here to minutes. A failing localtime_r counts as offset 0.
    const std::time_t t = static_cast<std::time_t>(FloorDiv(utcMs, 1000));
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return 0;
    return static_cast<std::int32_t>(tm.tm_gmtoff / 60);
}

constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

template <class S>
void AppendAscii(S& out, std::string_view s) {
    for (char c : s) out.push_back(static_cast<typename S::value_type>(c));
}

// Writes the magnitude of v in decimal, zero-padded to width digits, with the sign first: 7 with
// width 3 gives 007, and -5 with width 2 gives -05. A width below the digit count never truncates.
template <class S>
void AppendPadded(S& out, std::int64_t v, int width) {
    char buf[24];
    int n = 0;
    std::uint64_t u = static_cast<std::uint64_t>(v < 0 ? -v : v);
    do {
        buf[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u && n < 20);
    if (v < 0) out.push_back('-');
    for (int i = n; i < width; ++i) out.push_back('0');
    while (n) out.push_back(static_cast<typename S::value_type>(buf[--n]));
}

// Splits wall-clock milliseconds into date, time and weekday once, then walks the pattern. Each
// run of one repeated character is a single field whose length picks the form.
template <class S, class Ch>
void FormatImpl(S& out, std::basic_string_view<Ch> pattern, std::int64_t wallMs) {
    const std::int64_t days = FloorDiv(wallMs, kMsPerDay);
    const std::int64_t msOfDay = wallMs - days * kMsPerDay;
    const Civil c = CivilFromDays(days);
    const int hour = static_cast<int>(msOfDay / 3600000);
    const int minute = static_cast<int>(msOfDay / 60000 % 60);
    const int second = static_cast<int>(msOfDay / 1000 % 60);
    const int milli = static_cast<int>(msOfDay % 1000);
    const int weekday = static_cast<int>(FloorMod(days + 4, 7));  // 1970-01-01 was a Thursday

    std::size_t i = 0;
    const std::size_t n = pattern.size();
    while (i < n) {
        const Ch ch = pattern[i];
        // E.g. 'o''clock' writes o'clock.
        if (ch == Ch('\'')) {
            // Quoted literal; '' inside or outside quotes is one quote.
            ++i;
            if (i < n && pattern[i] == Ch('\'')) {
                out.push_back('\'');
                ++i;
                continue;
            }
            while (i < n) {
                if (pattern[i] == Ch('\'')) {
                    if (i + 1 < n && pattern[i + 1] == Ch('\'')) {
                        out.push_back('\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                out.push_back(static_cast<typename S::value_type>(pattern[i]));
                ++i;
            }
            continue;
        }
        std::size_t run = 1;
        while (i + run < n && pattern[i + run] == ch) ++run;
        // Runs longer than 9 choose the same form as 9, but i still skips the whole run.
        const int r = static_cast<int>(run < 9 ? run : 9);
        switch (ch) {
            case Ch('y'):
                // y gives the last two digits unpadded and yy pads them to two; three or more give
                // the full year padded to that many digits.
                if (r == 1) AppendPadded(out, c.year % 100, 1);
                else if (r == 2) AppendPadded(out, c.year % 100, 2);
                else AppendPadded(out, c.year, r);
                break;
            case Ch('M'):
                // MMMM or longer gives the English month name, MMM its first three letters, and M
                // or MM the number; d works the same way with weekday names.
                if (r >= 4) AppendAscii(out, kMonths[c.month - 1]);
                else if (r == 3) AppendAscii(out, std::string_view(kMonths[c.month - 1], 3));
                else AppendPadded(out, c.month, r);
                break;
            case Ch('d'):
                if (r >= 4) AppendAscii(out, kWeekdays[weekday]);
                else if (r == 3) AppendAscii(out, std::string_view(kWeekdays[weekday], 3));
                else AppendPadded(out, c.day, r);
                break;
            case Ch('H'): AppendPadded(out, hour, r > 2 ? 2 : r); break;
            // Midnight and noon show as 12; H, h, m and s never pad beyond two digits.
            case Ch('h'): AppendPadded(out, hour % 12 == 0 ? 12 : hour % 12, r > 2 ? 2 : r); break;
            case Ch('m'): AppendPadded(out, minute, r > 2 ? 2 : r); break;
            case Ch('s'): AppendPadded(out, second, r > 2 ? 2 : r); break;
            case Ch('f'):
                // With milli 45: f gives 0, ff 04, fff 045, and each further f appends a 0, as in
                // 0450.
                if (r == 1) AppendPadded(out, milli / 100, 1);
                else if (r == 2) AppendPadded(out, milli / 10, 2);
                else {
                    AppendPadded(out, milli, 3);
                    for (int k = 3; k < r; ++k) out.push_back('0');
                }
                break;
            case Ch('t'):
                if (r == 1) out.push_back(hour < 12 ? 'A' : 'P');
                else AppendAscii(out, hour < 12 ? "AM" : "PM");
                break;
            default:
                // Characters without a meaning are copied once per occurrence.
                for (std::size_t k = 0; k < run; ++k) out.push_back(static_cast<typename S::value_type>(ch));
                break;
        }
        i += run;
    }
}

}  // namespace

// ---- STime ----------------------------------------------------------------------------

STime STime::GetCurrentTime() noexcept {
    using namespace std::chrono;
    // steady_clock's epoch is unspecified, so only differences between values mean anything; it
    // does not jump when the system time is changed.
    return STime(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::uint32_t GetTickCount() noexcept {
    // Truncated to 32 bits, so it wraps roughly every 49.7 days.
    return static_cast<std::uint32_t>(STime::GetCurrentTime().GetTotalMilliseconds());
}

// ---- STimeZone ---------------------------------------------------------------------

STimeZone STimeZone::FixedOffset(std::int32_t minutesEast) noexcept {
    // Clamped to at most one day either way.
    if (minutesEast > 24 * 60) minutesEast = 24 * 60;
    if (minutesEast < -24 * 60) minutesEast = -24 * 60;
    return STimeZone(minutesEast, false);
}

STimeZone STimeZone::Local() noexcept { return STimeZone(0, true); }

std::int32_t STimeZone::GetOffsetMinutes(const SDateTime& utc) const noexcept {
    // The local offset is looked up at the given instant, so it follows daylight-saving changes.
    return m_local ? LocalOffsetMinutes(utc.m_ms) : m_offset;
}

SDateTime STimeZone::FromUTC(const SDateTime& utc) const noexcept {
    // The wall-clock time is held in an SDateTime as if it were UTC; results outside the valid
    // range are clamped to its ends.
    SDateTime r(utc.m_ms + GetOffsetMinutes(utc) * kMsPerMinute, 0);
    if (!InRange(r.m_ms)) r.m_ms = r.m_ms < kMinMs ? kMinMs : kMaxMs;
    return r;
}

SDateTime STimeZone::ToUTC(const SDateTime& wallClock) const noexcept {
    const std::int64_t w = wallClock.m_ms;
    std::int64_t u;
    if (!m_local) {
        u = w - m_offset * kMsPerMinute;
    } else {
        // The offsets a day before and after; equal unless a change is near.
        const std::int64_t before = LocalOffsetMinutes(w - kMsPerDay) * kMsPerMinute;
        const std::int64_t after = LocalOffsetMinutes(w + kMsPerDay) * kMsPerMinute;
        const std::int64_t uBefore = w - before;
        if (before == after || LocalOffsetMinutes(uBefore) * kMsPerMinute == before) {
            u = uBefore;
        } else {
            const std::int64_t uAfter = w - after;
            // Only the later offset is valid here; a skipped time keeps the
            // earlier offset.
            u = LocalOffsetMinutes(uAfter) * kMsPerMinute == after ? uAfter : uBefore;
        }
    }
    if (!InRange(u)) u = u < kMinMs ? kMinMs : kMaxMs;
    return SDateTime(u, 0);
}

// ---- SDateTime -------------------------------------------------------------------------

SDateTime::SDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    // Throws for any out-of-range field or a day beyond the month's length.
    if (!SetDateTime(year, month, day, hour, minute, second, millisecond))
        throw std::invalid_argument("SDateTime: invalid date or time");
}

SDateTime SDateTime::Now() noexcept {
    using namespace std::chrono;
    // system_clock counts from 1970-01-01 UTC, the same base as m_ms.
    return SDateTime(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count(), 0);
}

bool SDateTime::FromUnixMilliseconds(std::int64_t ms, SDateTime& out) noexcept {
    // out is unchanged on failure.
    if (!InRange(ms)) return false;
    out.m_ms = ms;
    return true;
}

bool SDateTime::SetDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond) noexcept {
    if (!ValidParts(year, month, day, hour, minute, second, millisecond)) return false;
    m_ms = PartsToMs(year, month, day, hour, minute, second, millisecond);
    return true;
}

// Floor division maps instants before 1970 to the right earlier day.
int SDateTime::GetYear() const noexcept { return CivilFromDays(FloorDiv(m_ms, kMsPerDay)).year; }
int SDateTime::GetMonth() const noexcept { return CivilFromDays(FloorDiv(m_ms, kMsPerDay)).month; }
int SDateTime::GetDay() const noexcept { return CivilFromDays(FloorDiv(m_ms, kMsPerDay)).day; }
int SDateTime::GetHour() const noexcept { return GetMillisecondOfDay() / 3600000; }
int SDateTime::GetMinute() const noexcept { return GetMillisecondOfDay() / 60000 % 60; }
int SDateTime::GetSecond() const noexcept { return GetMillisecondOfDay() / 1000 % 60; }
int SDateTime::GetMillisecond() const noexcept { return GetMillisecondOfDay() % 1000; }
int SDateTime::GetDayOfWeek() const noexcept {
    // 0 is Sunday and 6 Saturday, the numbering FormatImpl uses too.
    return static_cast<int>(FloorMod(FloorDiv(m_ms, kMsPerDay) + 4, 7));
}
std::int32_t SDateTime::GetMillisecondOfDay() const noexcept {
    return static_cast<std::int32_t>(FloorMod(m_ms, kMsPerDay));
}

bool SDateTime::AddMilliseconds(std::int64_t ms) noexcept {
    // Both operands are far below the int64 limits after these checks.
    if (ms > kMaxMs - kMinMs || ms < kMinMs - kMaxMs) return false;
    const std::int64_t r = m_ms + ms;
    // On failure m_ms is unchanged.
    if (!InRange(r)) return false;
    m_ms = r;
    return true;
}

SWCharString SDateTime::Format(std::u16string_view pattern, const STimeZone& zone) const {
    SWCharString out;
    out.reserve(pattern.size() + 8);
    // Formatting works on the zone's wall-clock time; the reserve is only an estimate.
    FormatImpl(out, pattern, zone.FromUTC(*this).m_ms);
    return out;
}

SAsciiString SDateTime::FormatA(std::string_view pattern, const STimeZone& zone) const {
    SAsciiString out;
    out.reserve(pattern.size() + 8);
    FormatImpl(out, pattern, zone.FromUTC(*this).m_ms);
    return out;
}

// ---- OLE automation dates ------------------------------------------------------------

bool sicSDateTimeToDATE(const SDateTime& dt, double& out, const STimeZone& zone) noexcept {
    const std::int64_t wall = zone.FromUTC(dt).GetUnixMilliseconds();
    // Wall-clock times before year 100 cannot be written as a DATE.
    if (wall < kDateMinMs) return false;
    const std::int64_t days = FloorDiv(wall, kMsPerDay) - kDateEpochDays;
    const std::int64_t msOfDay = FloorMod(wall, kMsPerDay);
    const double frac = static_cast<double>(msOfDay) / static_cast<double>(kMsPerDay);
    // Before day 0 the time of day still counts forward: -1.25 is the day
    // before day 0 at 06:00.
    out = days >= 0 ? static_cast<double>(days) + frac : static_cast<double>(days) - frac;
    return true;
}

bool sicDATEToSDateTime(double date, SDateTime& out, const STimeZone& zone) noexcept {
    // NaN and infinities are rejected.
    if (!std::isfinite(date)) return false;
    // Valid: 100-01-01 00:00 (-657434.0) up to the last millisecond of
    // 9999-12-31 (below 2958466.0); -657434.x is still 100-01-01.
    if (date <= -657435.0 || date >= 2958466.0) return false;
    // trunc rounds toward zero: -1.25 gives day -1 with fraction 0.25, which is 06:00, the same
    // reading the writer uses.
    const double whole = std::trunc(date);
    const double frac = std::fabs(date - whole);  // exact
    const auto days = static_cast<std::int64_t>(whole);
    // Rounds to the nearest millisecond, so a fraction within half a millisecond of 1 carries into
    // 00:00 of the next day.
    const auto msOfDay = static_cast<std::int64_t>(std::llround(frac * static_cast<double>(kMsPerDay)));
    const std::int64_t wall = (days + kDateEpochDays) * kMsPerDay + msOfDay;
    SDateTime w;
    if (!SDateTime::FromUnixMilliseconds(wall, w)) return false;
    // For the local zone, skipped and repeated wall times are resolved as in ToUTC.
    const SDateTime utc = zone.ToUTC(w);
    if (!InRange(utc.GetUnixMilliseconds())) return false;
    out = utc;
    return true;
}

}  // namespace TarnLib301
