// The command families of quixctl. Each takes the words after its own name
// and returns the process exit status; errors go to standard error as one
// line starting with "quixctl: ".
#pragma once

#include <cstddef>
#include <span>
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

/// One subcommand of a command family.
struct Subcommand {
    const char* name;
    const char* args;  // the argument words after the subcommand
    const char* help;
    std::size_t minArgs;
    std::size_t maxArgs;
    int (*run)(const Args& args);
};

/// Runs the subcommand named by args[0]: help ("-h", "--help", "help")
/// prints `usage`, "SUB --help" the subcommand's help; a wrong number of
/// words or an unknown subcommand fails with one line.
int RunSubcommands(const char* family, const char* usage, std::span<const Subcommand> subs, const Args& args);

int RunRegistry(const Args& args);
int RunGetIOR(const Args& args);
int RunIOR(const Args& args);
int RunCluster(const Args& args);
int RunListen(const Args& args);
int RunBag(const Args& args);

}  // namespace quixctl
