/*
 * Resolves command inputs to text. TextArgument and JsonSource::Read map "-" to standard input,
 * "@FILE" or --file to a file's bytes, and any other word to itself. AddJsonSource binds a
 * JsonSource's two fields to a command, with --file excluding the argument. FileHint is asked
 * after JSON fails to parse, to suggest the @ or --file form.
 */
#include "input.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>

#include <CLI/CLI.hpp>

namespace quixctl {

namespace {

std::string ReadStream(std::istream& in, const std::string& what) {
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) throw std::runtime_error("cannot read " + what + ": " + std::strerror(errno));
    return text;
}

std::string ReadStandardInput() { return ReadStream(std::cin, "standard input"); }

std::string ReadFile(const std::string& path) {
    // Checked before opening so that a folder is reported as a folder and not through errno.
    if (std::filesystem::is_directory(path)) throw std::runtime_error("cannot read '" + path + "': it is a folder");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read '" + path + "': " + std::strerror(errno));
    return ReadStream(in, "'" + path + "'");
}

std::string Trimmed(std::string s) {
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    // base() of the reverse iterator points just past the last non-space character, so everything
    // after it is erased.
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    return s;
}

}  // namespace

std::string TextArgument(const std::string& word) { return word == "-" ? Trimmed(ReadStandardInput()) : word; }

std::string JsonSource::Read() const {
    // --file takes precedence; AddJsonSource makes the two exclusive, so the argument then still
    // holds its default "-".
    if (!file.empty()) return file == "-" ? ReadStandardInput() : ReadFile(file);
    if (argument == "-") return ReadStandardInput();
    // rfind at position 0 only tests for a leading '@': "@data.json" reads data.json.
    if (argument.rfind('@', 0) == 0) return ReadFile(argument.substr(1));
    return argument;
}

std::string JsonSource::FileHint() const {
    if (!file.empty() || argument == "-" || argument.rfind('@', 0) == 0) return {};
    std::error_code error;
    // The error_code overload keeps an unusable path from throwing; the hint is then left out.
    if (!std::filesystem::is_regular_file(argument, error)) return {};
    return " (to read the file '" + argument + "', write @" + argument + " or --file " + argument + ")";
}

void AddJsonSource(CLI::App& command, JsonSource& source, const std::string& name, const std::string& what) {
    CLI::Option* argument =
        command.add_option(name, source.argument, what + ": the JSON text, - for standard input (the default) or @FILE");
    command.add_option("--file", source.file, "read " + what + " from FILE (- for standard input)")
        ->option_text("FILE")
        ->excludes(argument);
}

}  // namespace quixctl
