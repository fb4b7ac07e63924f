// The commands of quixctl. Each command family adds itself, its subcommands
// and their arguments to the command line (one Add... function per file);
// the command chosen runs once the whole line is read and returns the exit
// status. Errors go to standard error as one line starting with "quixctl: ".
#pragma once

#include <functional>
#include <string>

namespace CLI {
class App;
}

namespace quixctl {

/// Exit statuses of the tool.
enum ExitStatus : int {
    kExitOk = 0,
    kExitFailed = 1,  // the operation failed or the value was not found
    kExitUsage = 2,   // the command line is wrong
};

/// Prints "quixctl: <message>" to standard error and returns kExitFailed.
int Fail(const std::string& message);
/// Prints "quixctl: <message>" to standard error and returns kExitUsage.
int UsageError(const std::string& message);

/// What a command does once its arguments are read; returns the exit status.
using Action = std::function<int()>;

/// A command (or command family) named `name` under `parent`: `summary` is
/// its line in the parent's list, `details` (may be empty) closes its help.
CLI::App& AddCommand(CLI::App& parent, const std::string& name, const std::string& summary,
                     const std::string& details = {});
/// Makes `action` what the process runs when `command` is the one chosen.
void OnRun(CLI::App& command, Action action);

void AddRegistry(CLI::App& root);
void AddBag(CLI::App& root);
void AddGetIOR(CLI::App& root);
void AddIOR(CLI::App& root);
void AddCluster(CLI::App& root);
void AddListen(CLI::App& root);
void AddDiscover(CLI::App& root);
void AddServers(CLI::App& root);
void AddQuery(CLI::App& root);
void AddCms(CLI::App& root);
void AddCall(CLI::App& root);

}  // namespace quixctl
