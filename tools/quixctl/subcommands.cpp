// The subcommand dispatch shared by the command families.
#include <iostream>

#include "commands.h"

namespace quixctl {

// Dispatches args[0] to the matching entry of subs: a help word prints the family usage, a
// subcommand followed by a help request prints its own usage, and an argument count outside
// minArgs..maxArgs fails before run is called.
int RunSubcommands(const char* family, const char* usage, std::span<const Subcommand> subs, const Args& args) {
    const std::string name(family);
    // No subcommand is a usage error: the usage goes to standard error with status 2, while
    // asked-for help goes to standard output with 0.
    if (args.empty()) {
        std::cerr << usage;
        return 2;
    }
    if (args[0] == "-h" || args[0] == "--help" || args[0] == "help") {
        std::cout << usage;
        return 0;
    }
    for (const auto& sub : subs) {
        if (args[0] != sub.name) continue;
        Args rest(args.begin() + 1, args.end());
        if (WantsHelp(rest)) {
            std::cout << "usage: quixctl " << name << " " << sub.name << (*sub.args ? " " : "") << sub.args << "\n\n"
                      << sub.help << "\n";
            return 0;
        }
        if (rest.size() < sub.minArgs || rest.size() > sub.maxArgs)
            return Fail(name + " " + sub.name + ": expected " + (*sub.args ? sub.args : "no arguments") +
                        " (see quixctl " + name + " " + sub.name + " --help)");
        return sub.run(rest);
    }
    return Fail(name + ": unknown subcommand '" + args[0] + "' (see quixctl " + name + " --help)");
}

}  // namespace quixctl
