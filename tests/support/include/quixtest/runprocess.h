// Runs a program to its end and collects its exit status and output; for
// tests of command-line tools and helper processes.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace quixtest {

struct ProcessResult {
    int exitCode = -1;  // the exit status, or 128 + signal number
    std::string out;    // standard output
    std::string err;    // standard error
};

/// Runs argv[0] with the arguments argv[1..] (no shell), with the current
/// environment plus `env` (an empty value removes a variable).
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env = {});

}  // namespace quixtest
