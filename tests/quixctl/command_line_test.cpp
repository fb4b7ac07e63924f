// The command line as a whole: help on every level, the version, usage
// errors and options anywhere among the arguments.
#include <gtest/gtest.h>

#include <quixlibhelper/version.h>

#include "quixctl_run.h"
#include "quixtest/tempregistry.h"

using namespace quixctltest;

namespace {

using Words = std::vector<std::string>;

// a is taken by value, so the caller's words stay unchanged and the result is a followed by b.
Words Join(Words a, const Words& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Puts a space before every word: {"registry", "set"} gives " registry set" and {} gives "", which
// fits straight after "usage: quixctl".
std::string Spaced(const Words& words) {
    std::string s;
    for (const auto& w : words) s += " " + w;
    return s;
}

}  // namespace

// For every command path, --help, -h and "help <path>" print the same text, and that text starts
// with the usage line for the path.
TEST(QuixctlCommandLine, HelpOnEveryCommandAndSubcommand) {
    const Words commands[] = {{},
                              {"registry"},
                              {"registry", "set"},
                              {"registry", "get"},
                              {"registry", "delete"},
                              {"registry", "list"},
                              {"registry", "path"},
                              {"bag"},
                              {"bag", "decode"},
                              {"bag", "encode"},
                              {"getior"},
                              {"ior"},
                              {"ior", "parse"},
                              {"cluster"},
                              {"cluster", "show"},
                              {"cluster", "set"},
                              {"listen"},
                              {"help"}};
    for (const Words& command : commands) {
        const std::string help = Ok(Quixctl(Join(command, {"--help"})));
        // rfind(..., 0) returns 0 only for a prefix match; the trailing space makes the path end
        // on a whole word, so "registry" cannot match a usage line for "registryX".
        EXPECT_EQ(help.rfind("usage: quixctl" + Spaced(command) + " ", 0), 0u) << help;
        EXPECT_EQ(Ok(Quixctl(Join(command, {"-h"}))), help);
        // For the empty path this runs plain "help", which must print the top-level help.
        EXPECT_EQ(Ok(Quixctl(Join({"help"}, command))), help) << Spaced(command);
    }
    // Help wins over missing or extra arguments, wherever it stands.
    EXPECT_EQ(Ok(Quixctl({"registry", "set", "KEY", "--help"})), Ok(Quixctl({"registry", "set", "--help"})));
    // The top-level help documents the exit statuses.
    const std::string top = Ok(Quixctl({"--help"}));
    // The three statuses listed are the values of kFailed, kUsage and a successful run.
    for (const char* line : {"Exit status", "0  success", "1  the operation failed", "2  usage error"})
        EXPECT_NE(top.find(line), std::string::npos) << line;
}

TEST(QuixctlCommandLine, VersionIsTheProjectVersion) {
    const std::string numbers = std::to_string(QUIXLIB_VERSION_MAJOR) + "." + std::to_string(QUIXLIB_VERSION_MINOR) +
                                "." + std::to_string(QUIXLIB_VERSION_PATCH);
    // The version string must be exactly the major, minor and patch numbers joined by dots.
    EXPECT_EQ(numbers, QUIXLIB_VERSION_STRING);
    EXPECT_EQ(Ok(Quixctl({"--version"})), std::string("quixctl ") + QUIXLIB_VERSION_STRING + "\n");
}

TEST(QuixctlCommandLine, UsageErrorsExitWithTwo) {
    struct Case {
        Words args;
        const char* fragment;
    } cases[] = {
        {{}, "expected a command"},
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"registry"}, "registry: expected a subcommand"},
        {{"registry", "get", "--frobnicate", "K", "N"}, "registry get: unknown option '--frobnicate'"},
        {{"registry", "path", "extra"}, "registry path: expected no arguments"},
        {{"cluster", "set", "@c"}, "cluster set: expected NAME MEMBER..."},
        {{"servers", "--kind", "report"}, "servers: --cms is required"},
        {{"help", "nosuchcommand"}, "no command 'nosuchcommand'"},
        {{"help", "registry", "nosuch"}, "no subcommand 'nosuch' in registry"},
    };
    // Every case exits 2 with one line that starts "quixctl: ", including a run with no arguments
    // at all.
    for (const auto& c : cases) ExpectOneLineError(Quixctl(c.args), c.fragment, kUsage);
}

TEST(QuixctlCommandLine, OptionsAnywhereAndValuesAfterDoubleDash) {
    const std::string json = R"({"properties": [{"name": "ZO_ID", "kind": "long", "value": 7}]})";
    // Here --version is bag encode's own option, not the program's version flag; the chosen
    // version shows as the first character of the encoding.
    const std::string v2 = Ok(Quixctl({"bag", "encode", "--version", "2", json}));
    EXPECT_EQ(v2[0], '2');
    // The option may come after the positional JSON and may be written as --version=2; all three
    // forms give the same output.
    EXPECT_EQ(Ok(Quixctl({"bag", "encode", json, "--version", "2"})), v2);
    EXPECT_EQ(Ok(Quixctl({"bag", "encode", json, "--version=2"})), v2);

    quixtest::TempRegistry store;
    // --keep-old is accepted before or after a member; the second call keeps cms1 and adds cms2
    // after it.
    Ok(Quixctl({"cluster", "set", "@prod", "cms1", "--keep-old"}));
    Ok(Quixctl({"cluster", "set", "@prod", "--keep-old", "cms2"}));
    EXPECT_EQ(Ok(Quixctl({"cluster", "show", "@prod"})), "cluster: @prod\nmember: cms1\nmember: cms2\n");

    // "-5" is taken as a value even though it starts with a dash, while "--verbose" needs "--" in
    // front of it to be taken as a value rather than an option.
    Ok(Quixctl({"registry", "set", "Options", "Offset", "-5"}));
    Ok(Quixctl({"registry", "set", "Options", "Switch", "--", "--verbose"}));
    EXPECT_EQ(Ok(Quixctl({"registry", "list", "Options"})), "Offset=-5\nSwitch=--verbose\n");
}

// Output that cannot be written is a failure, whatever was written before.
TEST(QuixctlCommandLine, OutputThatCannotBeWrittenFails) {
    quixtest::TempRegistry store;
    Ok(Quixctl({"registry", "set", "Options", "A", "1"}));
    // Each of these commands succeeds on its own and only prints, so the write to standard output
    // is the only thing that can fail.
    const Words commands[] = {{"--help"},
                              {"--version"},
                              {"help", "registry", "list"},
                              {"registry", "list", "Options"},
                              {"registry", "path"},
                              {"bag", "decode", "3&2=7,03"},
                              {"bag", "encode", R"({"properties": []})"}};
    // Every write to /dev/full fails with "no space left", so output that was accepted into a
    // buffer must still be reported once it is flushed.
    for (const Words& command : commands)
        ExpectOneLineError(QuixctlWritingTo("/dev/full", command), "cannot write to standard output", kFailed);
    // A command that fails keeps its own status and message first.
    const ProcessResult missing = QuixctlWritingTo("/dev/full", {"registry", "get", "Options", "Missing"});
    // The lookup fails before anything is printed, so its own status and message must come first,
    // not the write error.
    EXPECT_EQ(missing.exitCode, kFailed);
    // Only the start of the message is checked, so a further line about the write is allowed after
    // it.
    EXPECT_EQ(missing.err.rfind("quixctl: registry get: no value 'Missing'", 0), 0u) << missing.err;
}
