// The command line of quixctl on CLI11: help layout, the "help" command,
// --version, one-line usage errors and running the chosen command.
#include "cli.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <sstream>

#include <CLI/CLI.hpp>

#include <quixlibhelper/messageformat.h>
#include <quixlibhelper/version.h>

namespace quixctl {

namespace {

/// "quixctl: " and `message` on one line of standard error, whatever line
/// breaks the message carries (a remote server's details may hold some).
void ErrorLine(const std::string& message) {
    std::cerr << "quixctl: " << Roradirezozor301::OneLineUtf8(message) << "\n";
}

}  // namespace

int Fail(const std::string& message) {
    ErrorLine(message);
    return kExitFailed;
}

int UsageError(const std::string& message) {
    ErrorLine(message);
    return kExitUsage;
}

namespace {

/// The action of the command chosen by the last parse.
Action& Chosen() {
    static Action chosen;
    return chosen;
}

/// Help as "usage: ..." first, then the summary, the arguments, the options,
/// the subcommands and the details.
class HelpFormatter : public CLI::Formatter {
public:
    explicit HelpFormatter(const char* subcommandLabel) {
        label("Usage", "usage");
        label("SUBCOMMAND", subcommandLabel);
        label("Positionals", "Arguments");
    }

    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
        if (mode == CLI::AppFormatMode::Sub) return make_expanded(app);
        std::ostringstream out;
        out << make_usage(app, name) << "\n" << make_description(app) << make_positionals(app) << make_groups(app, mode)
            << make_subcommands(app, mode);
        const std::string footer = make_footer(app);
        if (!footer.empty()) out << "\n" << footer;
        return out.str();
    }

    // An argument's name says what it is; an option shows the name of its value.
    std::string make_option_opts(const CLI::Option* opt) const override {
        if (opt->get_positional() || opt->get_type_size() == 0) return {};
        return " " + (opt->get_option_text().empty() ? opt->get_type_name() : opt->get_option_text());
    }
};

bool IsFamily(const CLI::App& app) {
    return !app.get_subcommands([](const CLI::App* sub) { return !sub->get_name().empty(); }).empty();
}

/// The command's words after "quixctl" ("registry get"; empty for the root).
std::string PathOf(const CLI::App& app) {
    std::string path;
    for (const CLI::App* a = &app; a->get_parent() != nullptr; a = a->get_parent())
        path = a->get_name() + (path.empty() ? "" : " " + path);
    return path;
}

/// The arguments a command takes, as its usage line shows them.
std::string ExpectedWords(const CLI::App& app) {
    std::string words;
    for (const CLI::Option* opt : app.get_options([](const CLI::Option* o) { return o->get_positional(); })) {
        std::string w = opt->get_name();
        if (opt->get_items_expected_max() > 1) w += "...";
        if (!opt->get_required()) w = "[" + w + "]";
        words += (words.empty() ? "" : " ") + w;
    }
    return words.empty() ? "no arguments" : words;
}

/// A family runs one of its subcommands, at every level.
void RequireSubcommands(CLI::App& app) {
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
        if (IsFamily(*sub)) sub->require_subcommand(1);
        RequireSubcommands(*sub);
    }
}

const CLI::App& DeepestChosen(const CLI::App& root) {
    const CLI::App* app = &root;
    while (!app->get_subcommands().empty()) app = app->get_subcommands().front();
    return *app;
}

/// One line for a command line that cannot be read.
int ParseFailure(const CLI::App& root, const CLI::ParseError& e) {
    const CLI::App& leaf = DeepestChosen(root);
    const std::string path = PathOf(leaf);
    const std::string prefix = path.empty() ? "" : path + ": ";
    const std::string see = " (see quixctl " + (path.empty() ? "" : path + " ") + "--help)";
    const std::vector<std::string> extras = root.remaining(true);
    for (const auto& w : extras)
        if (w.size() > 1 && w[0] == '-') return UsageError(prefix + "unknown option '" + w + "'" + see);
    if (IsFamily(leaf)) {
        const char* what = &leaf == &root ? "command" : "subcommand";
        if (extras.empty()) return UsageError(prefix + "expected a " + what + see);
        return UsageError(prefix + "unknown " + what + " '" + extras.front() + "'" + see);
    }
    const std::string message = e.what();
    // "--name: ..." : an option given without its value.
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) && message.rfind('-', 0) == 0)
        return UsageError(prefix + message.substr(0, message.find(':')) + " needs a value" + see);
    // "--cms is required": a required option left out.
    if (dynamic_cast<const CLI::RequiredError*>(&e) && message.rfind('-', 0) == 0)
        return UsageError(prefix + message + see);
    if (dynamic_cast<const CLI::ExtrasError*>(&e) || dynamic_cast<const CLI::RequiredError*>(&e) ||
        dynamic_cast<const CLI::ArgumentMismatch*>(&e))
        return UsageError(prefix + "expected " + ExpectedWords(leaf) + see);
    return UsageError(prefix + message + see);
}

/// "quixctl help [COMMAND [SUBCOMMAND]]": the help of that command.
void AddHelp(CLI::App& root) {
    auto words = std::make_shared<std::vector<std::string>>();
    CLI::App& help = AddCommand(root, "help", "describe a command (help COMMAND [SUBCOMMAND])");
    help.add_option("COMMAND", *words, "the command and subcommand to describe");
    OnRun(help, [&root, words] {
        const CLI::App* app = &root;
        for (const auto& w : *words) {
            const auto found = app->get_subcommands([&w](const CLI::App* sub) { return sub->check_name(w); });
            if (found.empty()) {
                const std::string path = PathOf(*app);
                return UsageError("help: no " + std::string(app == &root ? "command" : "subcommand") + " '" + w +
                                  "'" + (path.empty() ? "" : " in " + path) + " (see quixctl " +
                                  (path.empty() ? "" : path + " ") + "--help)");
            }
            app = found.front();
        }
        const std::string path = PathOf(*app);
        std::cout << app->get_formatter()->make_help(app, "quixctl" + (path.empty() ? "" : " " + path),
                                                    CLI::AppFormatMode::Normal);
        return int(kExitOk);
    });
}

}  // namespace

CLI::App& AddCommand(CLI::App& parent, const std::string& name, const std::string& summary,
                     const std::string& details) {
    CLI::App& command = *parent.add_subcommand(name, summary);
    command.group(parent.get_parent() == nullptr ? "Commands" : "Subcommands");
    if (!details.empty()) command.footer(details);
    return command;
}

void OnRun(CLI::App& command, Action action) {
    command.callback([action = std::move(action)] { Chosen() = action; });
}

namespace {

/// The status with the output written out: what standard output could not
/// take (a full disk, a closed pipe) is a failure, not a success.
int Finish(int status) {
    errno = 0;
    std::cout.flush();
    if (std::cout) return status;
    const int error = errno;
    Fail(std::string("cannot write to standard output") + (error ? std::string(": ") + std::strerror(error) : ""));
    return status == kExitOk ? int(kExitFailed) : status;
}

int Run(CLI::App& root, int argc, char** argv) {
    try {
        root.parse(argc, argv);
    } catch (const CLI::Success& e) {  // --help, --version
        return root.exit(e, std::cout, std::cerr);
    } catch (const CLI::ParseError& e) {
        return ParseFailure(root, e);
    }
    if (!Chosen()) return UsageError("expected a command (see quixctl --help)");
    try {
        return Chosen()();
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}

}  // namespace

int RunCommandLine(int argc, char** argv, std::span<const AddFamily> families, const ToolText& text) {
    CLI::App root(text.description, "quixctl");
    root.formatter(std::make_shared<HelpFormatter>("SUBCOMMAND"));
    root.footer(text.footer);
    root.set_version_flag("--version", "quixctl " QUIXLIB_VERSION_STRING, "Print the version and exit");
    root.require_subcommand(1);
    for (AddFamily add : families) add(root);
    AddHelp(root);
    RequireSubcommands(root);
    root.formatter(std::make_shared<HelpFormatter>("COMMAND"));
    return Finish(Run(root, argc, argv));
}

}  // namespace quixctl
