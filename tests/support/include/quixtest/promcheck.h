// Checks a text in the Prometheus exposition format with promtool (Debian
// package prometheus), the format's own checker: syntax, HELP and TYPE
// lines, histogram buckets and the naming conventions it lints.
#pragma once

#include <string>

namespace quixtest {

struct PromCheck {
    bool accepted = false;
    std::string output;  ///< what promtool said (its problems)
};

/// True when promtool is installed.
bool PromtoolAvailable();
/// `promtool check metrics` on `text`.
PromCheck PromtoolCheck(const std::string& text);

}  // namespace quixtest
