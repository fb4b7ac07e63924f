// Message patterns the exception tests format, registered for the whole
// test program, and a readable form of wide texts for failure output.
#pragma once

#include <string>
#include <vector>

#include <quixlibhelper/messageunion.h>
#include <quixlibhelper/supplerrorinfo.h>
#include <tarnlib/sres.h>

namespace exctest {

inline constexpr std::uint32_t kTwoArgs = 900500;  // "A(%1,%2)"
inline constexpr std::uint32_t kOneArg = 900501;   // "B(%1)"
inline constexpr std::uint32_t kNoArgs = 900502;   // "C"
inline constexpr std::uint32_t kUnknownId = 900599;  // no pattern

/// A status code from its bits.
constexpr std::int32_t S(std::uint32_t bits) { return static_cast<std::int32_t>(bits); }

/// The library's pattern of a message id.
inline TarnLib301::SWCharString Pattern(std::uint32_t id) { return TarnLib301::SResManager::LoadStringW(id, 0); }

/// The values of a list of PLong.
inline std::vector<std::int32_t> Values(const TarnLib301::ZOArray<Roradirezozor301::PLong>& a) {
    return {a.begin(), a.end()};
}

/// UTF-8 of a wide text (for EXPECT_EQ messages).
inline std::string U8(const TarnLib301::SWCharString& s) { return s.toUtf8(); }

/// Shorthands for list entries.
inline Roradirezozor301::message_union Id(std::uint32_t id, std::uint32_t n = 0) {
    return Roradirezozor301::message_union::Id(id, n);
}
inline Roradirezozor301::message_union Tx(const char16_t* text) {
    return Roradirezozor301::message_union::Text(text);
}

}  // namespace exctest
