// Pieces of the Prometheus text format shared by the registry (label texts
// made once per series) and the text writer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Roradirezozor301::metrics {

/// Appends `text` escaped: backslash and line feed always, the double quote
/// too in a label value (`label` true).
void AppendEscaped(std::string& out, std::string_view text, bool label);
/// Appends a sample value: the shortest text that reads back as `value`;
/// NaN, +Inf and -Inf as the format writes them.
void AppendNumber(std::string& out, double value);
void AppendNumber(std::string& out, std::uint64_t value);

}  // namespace Roradirezozor301::metrics
