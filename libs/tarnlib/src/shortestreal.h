// The shortest text of a double that reads back to the same value, byte for
// byte what std::to_chars(first, last, value) writes, computed quickly for
// the values data holds most (amounts, measures, dates as day numbers) and
// by std::to_chars for the others.
#pragma once

namespace TarnLib301::detail {

/// Room WriteShortest needs at `out`.
inline constexpr int kShortestRealRoom = 32;

/// Writes the text of `value` at `out` (kShortestRealRoom chars of room)
/// and returns its end.
char* WriteShortest(char* out, double value) noexcept;

}  // namespace TarnLib301::detail
