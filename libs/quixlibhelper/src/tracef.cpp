#include "tracef.h"

#include <tarnlib/diag.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace Roradirezozor301::detail {

void STracef(int level, std::string_view module, const char* format, ...) {
    if (!TarnLib301::ShouldTrace(level, module)) return;
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (n > 0) {
        text.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<std::size_t>(n));
    }
    va_end(again);
    // The sink writes whole lines: a final line break of the text is not doubled.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    TarnLib301::STrace(level, module, text);
}

}  // namespace Roradirezozor301::detail
