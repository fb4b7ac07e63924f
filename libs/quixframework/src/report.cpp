/*
 * Fills the one %1 of a report pattern through SResString::Format and returns UTF-8; the integer
 * form first writes the number as text.
 */
#include "report.h"

#include "tarnlib/sres.h"
#include "tarnlib/sstring.h"

namespace Roradirezozor301 {

using namespace TarnLib301;

std::string FormatReport(std::u16string_view pattern, std::u16string_view arg) {
    return SResString::Format(pattern, {arg}).toUtf8();
}

std::string FormatReport(std::u16string_view pattern, std::int32_t number) {
    SWCharString text;
    text << number;
    return FormatReport(pattern, text);
}

}  // namespace Roradirezozor301
