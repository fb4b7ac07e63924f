// Time: STime (a millisecond steady clock) and GetTickCount, SDateTime (a
// UTC date and time to the millisecond) with text formatting, STimeZone
// (UTC, fixed offsets and the host's local zone) and the conversions to and
// from the OLE automation date (DATE: days since 1899-12-30 00:00 as a
// double).
#pragma once

#include <compare>
#include <cstdint>
#include <string_view>

#include "tarnlib/sstring.h"

namespace TarnLib301 {

/// A point of the steady (monotonic) clock, in milliseconds since an
/// arbitrary start (the machine's boot). It never jumps with wall-clock
/// changes, so differences measure elapsed time; values are comparable
/// between the processes of one machine.
class STime {
public:
    constexpr STime() noexcept = default;
    constexpr explicit STime(std::int64_t milliseconds) noexcept : m_ms(milliseconds) {}
    static STime GetCurrentTime() noexcept;
    std::int64_t GetTotalMilliseconds() const noexcept { return m_ms; }
    friend constexpr auto operator<=>(const STime&, const STime&) = default;

private:
    std::int64_t m_ms = 0;
};

/// The steady clock in milliseconds, truncated to 32 bits (wraps after
/// about 49.7 days; compare two values by their unsigned difference).
std::uint32_t GetTickCount() noexcept;

class SDateTime;

/// A time zone: UTC (TZ_UTC, also the default), a fixed offset from UTC, or
/// the host's local zone with its daylight-saving rules.
class STimeZone {
public:
    /// UTC.
    static const STimeZone TZ_UTC;

    constexpr STimeZone() noexcept = default;
    /// A zone `minutesEast` minutes ahead of UTC (negative: behind), within
    /// +-24 hours (larger values are clamped).
    static STimeZone FixedOffset(std::int32_t minutesEast) noexcept;
    /// The host's local zone (TZ and the system zone files).
    static STimeZone Local() noexcept;

    bool IsUTC() const noexcept { return !m_local && m_offset == 0; }
    bool IsLocal() const noexcept { return m_local; }
    /// The zone's offset from UTC at the given instant, in minutes.
    std::int32_t GetOffsetMinutes(const SDateTime& utc) const noexcept;
    /// The wall-clock time in this zone at a UTC instant.
    SDateTime FromUTC(const SDateTime& utc) const noexcept;
    /// The UTC instant of a wall-clock time in this zone. For the local
    /// zone, a time that does not exist (skipped by a daylight-saving
    /// change) or exists twice resolves with the offset valid just before
    /// the change.
    SDateTime ToUTC(const SDateTime& wallClock) const noexcept;

    friend constexpr bool operator==(const STimeZone&, const STimeZone&) = default;

private:
    constexpr STimeZone(std::int32_t offset, bool local) noexcept : m_offset(offset), m_local(local) {}
    std::int32_t m_offset = 0;  // minutes east of UTC (fixed zones)
    bool m_local = false;
};

inline constexpr STimeZone STimeZone::TZ_UTC{};

/// A date and time to the millisecond, proleptic Gregorian calendar, years
/// 1 to 9999. Unless a zone is named, it is a UTC instant. The default
/// value is 1970-01-01 00:00:00.000.
class SDateTime {
public:
    constexpr SDateTime() noexcept = default;
    /// From calendar parts; throws std::invalid_argument when they do not
    /// name a valid date and time (month 1-12, day of the month, hour 0-23,
    /// minute and second 0-59, millisecond 0-999, year 1-9999).
    SDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int millisecond = 0);

    /// The current date and time (UTC).
    static SDateTime Now() noexcept;
    /// From milliseconds since 1970-01-01 00:00 UTC; false (out unchanged)
    /// outside the years 1 to 9999.
    static bool FromUnixMilliseconds(std::int64_t ms, SDateTime& out) noexcept;

    /// Replaces the value by calendar parts; false (value unchanged) when
    /// they are invalid (see the constructor).
    bool SetDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                     int millisecond = 0) noexcept;

    int GetYear() const noexcept;
    int GetMonth() const noexcept;       // 1-12
    int GetDay() const noexcept;         // 1-31
    int GetHour() const noexcept;        // 0-23
    int GetMinute() const noexcept;      // 0-59
    int GetSecond() const noexcept;      // 0-59
    int GetMillisecond() const noexcept; // 0-999
    int GetDayOfWeek() const noexcept;   // 0 = Sunday ... 6 = Saturday
    /// Milliseconds since midnight.
    std::int32_t GetMillisecondOfDay() const noexcept;
    /// Milliseconds since 1970-01-01 00:00 UTC (negative before).
    std::int64_t GetUnixMilliseconds() const noexcept { return m_ms; }

    /// Adds (or with a negative value subtracts) milliseconds; false (value
    /// unchanged) when the result leaves the years 1 to 9999.
    bool AddMilliseconds(std::int64_t ms) noexcept;
    /// Milliseconds from `earlier` to this.
    std::int64_t operator-(const SDateTime& earlier) const noexcept { return m_ms - earlier.m_ms; }
    friend constexpr auto operator<=>(const SDateTime&, const SDateTime&) = default;

    /// Text of the date and time as seen in `zone`, by a pattern:
    ///   yyyy  year, 4 digits (yyy... pads to that many; yy: 2 digits; y: 1-2)
    ///   MMMM  month name (January); MMM abbreviated (Jan); MM 01-12; M 1-12
    ///   dddd  weekday name (Monday); ddd abbreviated (Mon); dd 01-31; d 1-31
    ///   HH    hour 00-23; H 0-23; hh 01-12; h 1-12
    ///   mm    minute 00-59; m 0-59; ss second 00-59; s 0-59
    ///   fff   milliseconds 000-999 (ff hundredths, f tenths)
    ///   tt    AM or PM (t: A or P)
    ///   'x'   literal text between single quotes ('' is one quote)
    /// Any other character is copied. Names are English.
    /// Examples: "yyyy-MM-dd HH:mm:ss" -> "2024-03-05 14:07:09",
    /// "ddd MMM dd HH:mm:ss yyyy" -> "Tue Mar 05 14:07:09 2024".
    SWCharString Format(std::u16string_view pattern, const STimeZone& zone = STimeZone::TZ_UTC) const;
    SAsciiString FormatA(std::string_view pattern, const STimeZone& zone = STimeZone::TZ_UTC) const;

private:
    constexpr explicit SDateTime(std::int64_t ms, int) noexcept : m_ms(ms) {}
    friend class STimeZone;
    std::int64_t m_ms = 0;  // milliseconds since 1970-01-01 00:00 UTC
};

/// `dt` as an OLE automation date in `zone` (the wall-clock time there).
/// False (out unchanged) for dates before 100-01-01, which the DATE range
/// does not cover.
bool sicSDateTimeToDATE(const SDateTime& dt, double& out, const STimeZone& zone = STimeZone::TZ_UTC) noexcept;
/// The instant of an OLE automation date read as wall-clock time in `zone`,
/// rounded to the nearest millisecond. The integer part counts days from
/// 1899-12-30; the fractional part is the time of day, counted forward from
/// midnight also for negative dates (-1.25 is 1899-12-29 06:00). False (out
/// unchanged) for NaN, infinities and dates outside 100-01-01 to
/// 9999-12-31.
bool sicDATEToSDateTime(double date, SDateTime& out, const STimeZone& zone = STimeZone::TZ_UTC) noexcept;

}  // namespace TarnLib301
