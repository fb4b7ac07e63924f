// printf-style trace lines for the library's own sources (the texts of the
// socket code carry "%s" and "%d" fields). Nothing is formatted when the
// level is not traced for the module.
#pragma once

#include <string_view>

namespace Roradirezozor301::detail {

void STracef(int level, std::string_view module, const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace Roradirezozor301::detail
