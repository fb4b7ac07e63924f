// The command families of quixctl. Each takes the words after its own name
// and returns the process exit status; errors go to standard error as one
// line starting with "quixctl: ".
#pragma once

#include <string>
#include <vector>

namespace quixctl {

using Args = std::vector<std::string>;

struct Command {
    const char* name;
    const char* summary;
    int (*run)(const Args& args);
};

/// Prints "quixctl: <message>" to standard error and returns 2.
int Fail(const std::string& message);
/// True when the words ask for help (-h or --help anywhere).
bool WantsHelp(const Args& args);

int RunRegistry(const Args& args);
int RunBag(const Args& args);

}  // namespace quixctl
