// quixctl: command-line access to the library's settings store, property
// bags, object references and cluster cache.
#include <cstring>
#include <iostream>

#include "commands.h"

namespace quixctl {

int Fail(const std::string& message) {
    std::cerr << "quixctl: " << message << "\n";
    return 2;
}

bool WantsHelp(const Args& args) {
    for (const auto& a : args)
        if (a == "-h" || a == "--help") return true;
    return false;
}

namespace {

const Command kCommands[] = {
    {"registry", "read and write the settings store", RunRegistry},
    {"bag", "convert property bags between their text form and JSON", RunBag},
    {"getior", "ask a server's port listener for its factory reference", RunGetIOR},
    {"ior", "show what a stringified object reference holds", RunIOR},
    {"cluster", "show and record management-server clusters", RunCluster},
    {"listen", "answer reference-by-port requests for a server", RunListen},
};

void Usage(std::ostream& os) {
    os << "usage: quixctl COMMAND [ARGS...]\n\ncommands:\n";
    for (const auto& c : kCommands) os << "  " << c.name << std::string(12 - std::strlen(c.name), ' ') << c.summary << "\n";
    os << "\n'quixctl COMMAND --help' describes a command.\n";
}

}  // namespace
}  // namespace quixctl

int main(int argc, char** argv) {
    using namespace quixctl;
    Args args(argv + 1, argv + argc);
    if (args.empty()) {
        Usage(std::cerr);
        return 2;
    }
    if (args[0] == "-h" || args[0] == "--help" || args[0] == "help") {
        Usage(std::cout);
        return 0;
    }
    for (const auto& c : kCommands)
        if (args[0] == c.name) {
            try {
                return c.run(Args(args.begin() + 1, args.end()));
            } catch (const std::exception& e) {
                return Fail(e.what());
            }
        }
    return Fail("unknown command '" + args[0] + "' (see quixctl --help)");
}
