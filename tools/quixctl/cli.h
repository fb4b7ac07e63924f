// The command line of quixctl: builds the command tree from the families,
// reads the words (help, version and usage errors included) and runs the
// command chosen.
#pragma once

#include <span>
#include <string>

#include "commands.h"

namespace quixctl {

/// Adds one command family to the root of the command line.
using AddFamily = void (*)(CLI::App& root);

/// The text the root's help opens and closes with.
struct ToolText {
    std::string description;
    std::string footer;
};

/// Reads argv against the families' commands and runs the one chosen;
/// returns the process exit status.
int RunCommandLine(int argc, char** argv, std::span<const AddFamily> families, const ToolText& text);

}  // namespace quixctl
