// quixctl: command-line access to the library's settings store, property
// bags, object references, port listeners, cluster cache and management
// servers, and calls to services through the service manager.
#include "cli.h"

int main(int argc, char** argv) {
    using namespace quixctl;
    static constexpr AddFamily kFamilies[] = {AddRegistry, AddBag, AddGetIOR, AddIOR, AddCluster, AddListen, AddDiscover,
                                              AddServers, AddQuery, AddCms, AddCall};
    const ToolText text{
        "Command-line access to the settings store, property bags, object references,\n"
        "port listeners, the cluster cache and the management servers of the reporting\n"
        "platform, and calls to its services through the service manager.",
        "'quixctl help COMMAND [SUBCOMMAND]' or 'quixctl COMMAND [SUBCOMMAND] --help'\n"
        "describes one command. Options may come anywhere among the arguments; '--'\n"
        "ends the options, so that a value beginning with '-' can follow it.\n"
        "\n"
        "Exit status:\n"
        "  0  success\n"
        "  1  the operation failed (writing the output included), or the value or key\n"
        "     asked for does not exist\n"
        "  2  usage error: an unknown command or option, a missing or extra argument,\n"
        "     or a malformed port, name or number\n"
        "Errors are one line on standard error that begins with \"quixctl: \"."};
    return RunCommandLine(argc, argv, kFamilies, text);
}
