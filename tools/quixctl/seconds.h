// Options of quixctl that take a number of seconds (--timeout, --interval):
// a decimal number within the command's bounds, checked as the reference
// servers check theirs (quixserverkit::Seconds), so that every command
// refuses "nan", "inf" and out-of-range values alike.
#pragma once

#include <chrono>
#include <string>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace quixctl {

/// Adds the option `name` (its value shown as SECONDS) to `command`, stored
/// into `value`. A value that is not a finite decimal number from `least` to
/// `most` is a usage error: "--timeout: must be a number of seconds from
/// 0.001 to 3600, not 'nan'". `value` keeps its default when the option is
/// not given (named in the help when `showDefault`).
CLI::Option* AddSeconds(CLI::App& command, const std::string& name, double& value, double least, double most,
                        const std::string& description, bool showDefault = true);

/// `seconds` as whole milliseconds, at least 1.
std::chrono::milliseconds Millis(double seconds);

}  // namespace quixctl
