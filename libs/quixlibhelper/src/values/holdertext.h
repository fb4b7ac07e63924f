// Helpers shared by the holders and the bag for the text form: the 64-digit
// alphabet and kind names for assertion texts.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "quixlibhelper/typeholderbase.h"

namespace Roradirezozor301::detail {

/// The 6-bit digits of the compact text form, digit value 0 first.
inline constexpr char kDigits[] = "0123456789?@ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

/// Value of a digit character (characters outside the set give some value
/// in 0-63; they are not rejected).
inline std::uint32_t DigitValue(char c) noexcept {
    static constexpr auto kValues = [] {
        std::array<std::uint8_t, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const int c = static_cast<signed char>(i);
            const int v = c < '?' ? c - '0' : (c < 'a' ? c - '5' : c - ';');
            t[std::size_t(i)] = std::uint8_t(v & 63);
        }
        return t;
    }();
    return kValues[static_cast<unsigned char>(c)];
}

/// "CORBA_tk_long" and so on: the kind a holder family stores.
const char* KindName(TypeHolder::Family family) noexcept;

}  // namespace Roradirezozor301::detail
