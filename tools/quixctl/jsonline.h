// The JSON-lines output of quixctl's streaming commands (call, discover
// --watch): one JSON object per line, written whole from any thread.
#pragma once

#include <string>

namespace quixctl {

/// Writes `line` (a JSON text without line breaks) and a line feed on
/// standard output, whole, and flushes.
void PrintJsonLine(const std::string& line);

}  // namespace quixctl
