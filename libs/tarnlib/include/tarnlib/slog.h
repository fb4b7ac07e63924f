// The operational log (SLog) and the message forms of tracing (STraceMsg,
// STraceFmt).
//
// The operational log is separate from tracing: it records what an
// operator should see (failed remote calls, refused requests), one line per
// entry, whatever the trace settings say. An entry has a level (SLOG_INFO 0,
// SLOG_WARNING 1, SLOG_ERROR 2), a category number, a message id and the
// message's arguments; its text is the message pattern (SResManager,
// module 0) filled with the arguments, or, for an unknown id,
// "message <id>" followed by the arguments.
//
// Where entries go:
//   - the file named by the option "logfile" ("-logfile <path>") given to
//     SLogger::Initialize, else the file named by the environment variable
//     KLD_LOG_FILE (appended to, created when missing);
//   - otherwise standard error, unless SLogger::Initialize was called
//     without SLOGGER_STDERR in its flags, which discards them.
// Entries below the minimum level are dropped: option "loglevel", else
// KLD_LOG_LEVEL, else 1 (warnings and errors).
// Line format (UTF-8): "2024-03-05 14:07:09.123 ERROR 21 34700 [pid] text";
// line breaks inside the text are written as "\n".
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnlib/diag.h"
#include "tarnlib/paramlineargs.h"
#include "tarnlib/sres.h"
#include "tarnlib/sstring.h"

namespace TarnLib301 {

constexpr int SLOG_INFO = 0;
constexpr int SLOG_WARNING = 1;
constexpr int SLOG_ERROR = 2;

/// Writes one operational log entry.
void SLog(int level, int category, std::uint32_t messageId, std::span<const SWCharString> args = {});
/// The same with the arguments listed (anything that converts to a UTF-16 view).
template <class... A>
    requires(sizeof...(A) > 0 && (std::convertible_to<const A&, std::u16string_view> && ...))
void SLog(int level, int category, std::uint32_t messageId, const A&... args) {
    const SWCharString list[] = {SWCharString(std::u16string_view(args))...};
    SLog(level, category, messageId, std::span<const SWCharString>(list));
}

/// SLogger::Initialize flag: without a log file, write to standard error.
constexpr int SLOGGER_STDERR = 1;

class SLogger {
public:
    /// Configures the log from the options "logfile" and "loglevel" (for
    /// example "-logfile /var/log/app.log -loglevel 0"; other options are
    /// ignored) and the environment. Calls nest; the first one configures,
    /// the others only count.
    static void Initialize(const CParamLineArgs& args, int flags = SLOGGER_STDERR);
    /// The same from a program's argument vector.
    static void Initialize(int argc, const char* const* argv, int flags = SLOGGER_STDERR);
    static void Initialize(int flags = SLOGGER_STDERR);
    /// Ends one Initialize; the last one closes the log file and returns to
    /// the default destination.
    static void Terminate();
    /// The file entries go to ("" for standard error or nowhere).
    static std::string GetLogFile();
};

/// One written log entry, as a capture sees it.
struct SLogRecord {
    int level = 0;
    int category = 0;
    std::uint32_t messageId = 0;
    std::vector<SWCharString> args;
    SWCharString text;
};

/// Collects every entry logged (on any thread) while it lives, whatever the
/// destination and minimum level.
class SLogCapture {
public:
    SLogCapture();
    ~SLogCapture();
    SLogCapture(const SLogCapture&) = delete;
    SLogCapture& operator=(const SLogCapture&) = delete;

    std::vector<SLogRecord> records() const;
    void clear();
    void add(const SLogRecord& r);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

/// Traces a UTF-16 message for the source file `file` (its base name
/// without extension is the trace module, as ShouldTrace sees it), written
/// as "<file>(<line>): <message>".
void STraceMsg(int level, const char* file, int line, std::u16string_view message);

/// Traces `pattern` with its "%1", "%2", ... filled (SResString rules) for
/// `module`; nothing is formatted when the level is not traced.
template <class... A>
    requires(std::convertible_to<const A&, std::u16string_view> && ...)
void STraceFmt(int level, std::string_view module, std::u16string_view pattern, const A&... args) {
    if (!ShouldTrace(level, module)) return;
    const std::u16string_view list[] = {std::u16string_view(args)..., std::u16string_view()};
    SWCharString text;
    SResString::FormatAppend(text, pattern, std::span<const std::u16string_view>(list, sizeof...(A)));
    STrace(level, module, text.toUtf8());
}

}  // namespace TarnLib301
