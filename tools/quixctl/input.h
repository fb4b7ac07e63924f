// Where quixctl commands read their inputs: the word on the command line,
// standard input ("-") or, for JSON, a file ("@FILE" or --file FILE).
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace quixctl {

/// The text an argument stands for: standard input when it is "-" (without
/// the white space around it), else the word itself. Throws
/// std::runtime_error when standard input cannot be read.
std::string TextArgument(const std::string& word);

/// A command's JSON input: the JSON argument, which is the JSON text itself,
/// "-" for standard input or "@FILE" for a file, or --file FILE.
struct JsonSource {
    std::string argument = "-";
    std::string file;

    /// The JSON text. Throws std::runtime_error naming the file (or standard
    /// input) when it cannot be read.
    std::string Read() const;
    /// A hint for JSON that does not parse: when the argument names a file,
    /// how to read that file instead (empty otherwise).
    std::string FileHint() const;
};

/// Adds the optional argument `name` (JSON, "-" or "@FILE"; standard input
/// when absent) and the option --file FILE to `command`, bound to `source`.
void AddJsonSource(CLI::App& command, JsonSource& source, const std::string& name, const std::string& what);

}  // namespace quixctl
