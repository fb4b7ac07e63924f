// TickSource: the 32-bit millisecond clock the service layer reads for its
// cache ages and its pacing (GetTickCount unless a host or a test installs
// another). Values wrap after about 49.7 days; compare two of them by their
// unsigned difference.
#pragma once

#include <cstdint>
#include <functional>

namespace Roradirezozor301 {

/// Returns the current time in milliseconds, 32 bits. An empty TickSource
/// stands for TarnLib301::GetTickCount.
using TickSource = std::function<std::uint32_t()>;

/// The milliseconds from `earlier` to `later`, right across a wrap of the
/// 32-bit counter.
inline constexpr std::uint32_t TicksBetween(std::uint32_t earlier, std::uint32_t later) noexcept {
    return later - earlier;
}

}  // namespace Roradirezozor301
