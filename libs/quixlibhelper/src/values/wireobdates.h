// Date-time values in bags: an OLE automation date in UTC inside a double.
#pragma once

#include <string_view>

#include "tarnlib/sstring.h"
#include "tarnlib/stime.h"

namespace Roradirezozor301::detail {

/// Formats a UTC automation date with an SDateTime pattern; false when the
/// number is no date.
inline bool FormatDateTime(double date, std::u16string_view pattern, TarnLib301::SWCharString& out) {
    TarnLib301::SDateTime dt;
    if (!TarnLib301::sicDATEToSDateTime(date, dt)) return false;
    out = dt.Format(pattern);
    return true;
}

}  // namespace Roradirezozor301::detail
