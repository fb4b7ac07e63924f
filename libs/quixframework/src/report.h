// Assertion reports whose text carries one "%1" argument.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tarnlib/diag.h"

namespace Roradirezozor301 {

/// `pattern` with "%1" filled by `arg`, as UTF-8 for the assertion facility.
std::string FormatReport(std::u16string_view pattern, std::u16string_view arg);
/// The same with the decimal text of `number`.
std::string FormatReport(std::u16string_view pattern, std::int32_t number);

}  // namespace Roradirezozor301

/// Reports `pattern` with "%1" filled by `arg` (the caller's file and line).
#define QUIX_REPORT(pattern, arg) QUIX_ASSERT_FAIL(::Roradirezozor301::FormatReport((pattern), (arg)))
