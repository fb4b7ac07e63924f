// Command-line options of a process: built from argc/argv or from one
// command-line text (such as the one the environment variable KLD_CMDLINE
// holds), looked up by name.
//
// Option syntax (each item is one argument word):
//   -name value     the option "name" with the value of the next word, unless
//                   that word is itself an option (see below);
//   -name=value     the value after the first "=" (it may be empty or begin
//                   with "-");
//   -name           followed by another option or by the end: present, with
//                   an empty value;
//   --name ...      the same as -name;
//   --              ends the options: every later word is positional;
//   anything else   a positional word (also "-" alone).
// A word that starts with "-" followed by a digit or "." ("-1", "-.5") is a
// value, not an option, so "-offset -1" works. Option names compare
// case-insensitively; when an option is given more than once the last value
// counts. Example: "-protocol ssl -ssl_certdir /etc/quix/certs".
//
// Splitting a command-line text into words:
//   - words are separated by blanks (space, tab, line breaks);
//   - "double quotes" keep blanks; inside them \" is a quote and \\ a
//     backslash, any other backslash is kept as it is;
//   - 'single quotes' keep everything literally up to the next single quote;
//   - outside quotes a backslash before a blank, a quote or a backslash makes
//     that character literal; before anything else it is kept as it is (so
//     C:\certs stays C:\certs);
//   - quoted and unquoted parts that touch form one word ("a"b'c' is abc),
//     and "" is an empty word;
//   - a quote left open runs to the end of the text; ParseError() says so.
// QuoteArgument gives the text form of one word under these rules.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <tarnlib/sstring.h>

namespace TarnLib301 {

class CParamLineArgs {
public:
    CParamLineArgs() = default;
    /// The process's arguments; argv[0] is the program name and no option.
    CParamLineArgs(int argc, const char* const* argv);
    CParamLineArgs(int argc, char** argv) : CParamLineArgs(argc, const_cast<const char* const*>(argv)) {}
    /// The words of a command-line text (no program name: every word counts).
    explicit CParamLineArgs(const SWCharString& commandLine);
    /// The command line held by an environment variable (KLD_CMDLINE by
    /// default); an unset variable gives no options.
    static CParamLineArgs FromEnvironment(const char* variable = "KLD_CMDLINE");

    /// True when the option is present; its value goes to `value`.
    bool Lookup(const SWCharString& name, SWCharString& value) const;
    /// The option's value, or nothing when it is absent.
    std::optional<SWCharString> Lookup(const SWCharString& name) const;
    bool Contains(const SWCharString& name) const { return Lookup(name).has_value(); }
    /// Sets (or replaces) an option.
    void SetArg(const SWCharString& name, const SWCharString& value);
    /// Removes an option; false when it was not there.
    bool RemoveArg(const SWCharString& name);

    /// The options in the order of their first appearance, with their values.
    const std::vector<std::pair<SWCharString, SWCharString>>& GetOptions() const { return m_options; }
    /// The positional words in order.
    const std::vector<SWCharString>& GetPositional() const { return m_positional; }
    const SWCharString& GetProgramName() const { return m_program; }
    /// Empty, or what was wrong with the command-line text (an open quote).
    const SWCharString& ParseError() const { return m_error; }

    /// Splits a command-line text into words (rules above).
    static std::vector<SWCharString> SplitCommandLine(const SWCharString& text, SWCharString* error = nullptr);
    /// One word written so that SplitCommandLine gives it back unchanged.
    static SWCharString QuoteArgument(const SWCharString& word);
    /// The options and positional words as one command-line text.
    SWCharString ToCommandLine() const;

private:
    void Parse(const std::vector<SWCharString>& words);

    SWCharString m_program;
    std::vector<std::pair<SWCharString, SWCharString>> m_options;
    std::vector<SWCharString> m_positional;
    SWCharString m_error;
};

}  // namespace TarnLib301
