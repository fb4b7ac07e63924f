// Writes log entries to a shared sink and to any registered captures. SLog builds the entry's text
// from a message resource, or from a fallback listing the id and arguments, and hands a record to
// each registered SLogCapture. Then, under the same mutex, it writes one timestamped line to the
// sink when the level reaches the configured minimum. SLogger::Initialize and Terminate are
// reference-counted: only the first Initialize configures, from command-line options or the
// KLD_LOG_FILE and KLD_LOG_LEVEL environment variables, and the last Terminate closes the sink.
// SLog called while unconfigured configures itself from the environment, with standard error as
// the sink.
#define QUIX_MODULE "slog"
#include "tarnlib/slog.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "tarnlib/diag.h"
#include "tarnlib/stime.h"
#include "tarnlib/strconv.h"

namespace TarnLib301 {

namespace {

// Process-wide logging state; each function shown here reads and writes it only while holding
// `mutex`.
struct LogState {
    std::mutex mutex;
    bool configured = false;
    // Number of Initialize calls not yet matched by Terminate; configuration happens when it goes
    // from 0 to 1 and teardown when it returns to 0.
    int initCount = 0;
    std::FILE* sink = nullptr;  // null: entries are discarded
    // True only when configure opened the sink from a path, so close() never closes stderr.
    bool ownsSink = false;
    // Path of the opened log file, empty when entries go to stderr or nowhere; GetLogFile returns
    // it.
    std::string file;
    int minLevel = SLOG_WARNING;
    // Captures registered by their constructors and removed by their destructors; not owned here.
    std::vector<SLogCapture*> captures;

    void close() {
        if (ownsSink && sink) std::fclose(sink);
        sink = nullptr;
        ownsSink = false;
        file.clear();
    }

    // Applies a configuration; `file` empty means standard error (or nothing
    // when toStderr is false).
    void configure(const std::string& path, bool toStderr, int level) {
        // Drops the previous sink first, so reconfiguring does not leave an opened file behind.
        close();
        minLevel = level;
        sink = toStderr ? stderr : nullptr;
        if (!path.empty()) {
            // Opens for appending; the 'e' flag is the glibc close-on-exec flag, so child
            // processes do not inherit the descriptor.
            if (std::FILE* f = std::fopen(path.c_str(), "ae")) {
                sink = f;
                ownsSink = true;
                file = path;
            } else {
                // A file that cannot be opened still leaves logging on: it falls back to stderr
                // even when toStderr is false.
                std::fprintf(stderr, "quixlib: cannot open the log file %s (%s); logging to standard error\n",
                             path.c_str(), std::strerror(errno));
                sink = stderr;
            }
        }
        configured = true;
    }
};

// Function-local static, constructed on first use whatever the order of static initialization.
LogState& State() {
    static LogState s;
    return s;
}

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Returns `fallback` whenever StringConvToInteger rejects the text, including empty text from an
// unset variable.
int LevelFrom(const std::string& text, int fallback) {
    std::int32_t v = 0;
    return StringConvToInteger(std::string_view(text), v) ? v : fallback;
}

// Null for other levels, so the caller writes "LEVEL" plus the number instead.
const char* LevelName(int level) {
    switch (level) {
        case SLOG_INFO: return "INFO";
        case SLOG_WARNING: return "WARNING";
        case SLOG_ERROR: return "ERROR";
        default: return nullptr;
    }
}

// Formats the registered pattern with the arguments; without one, lists the id and arguments.
// Example: id 42 with arguments x and y and no resource gives "message 42: x, y".
SWCharString EntryText(std::uint32_t messageId, std::span<const SWCharString> args) {
    SWCharString pattern;
    if (SResManager::LoadStringW(messageId, 0, pattern)) return SResString::Format(pattern, args);
    SWCharString text(u"message ");
    text << messageId;
    for (std::size_t i = 0; i < args.size(); ++i) text << (i == 0 ? u": " : u", ") << args[i];
    return text;
}

}  // namespace

// Captures receive every entry whatever its level or the sink; only the line written to the sink
// is filtered by minLevel.
void SLog(int level, int category, std::uint32_t messageId, std::span<const SWCharString> args) {
    auto& s = State();
    // The text is built before the lock is taken, keeping resource lookup and formatting outside
    // the logging mutex.
    const SWCharString text = EntryText(messageId, args);
    std::lock_guard g(s.mutex);
    if (!s.captures.empty()) {
        SLogRecord r{level, category, messageId, std::vector<SWCharString>(args.begin(), args.end()), text};
        for (auto* c : s.captures) c->add(r);
    }
    // Lazy configuration for code that logs without SLogger::Initialize; initCount is untouched,
    // so a later Initialize still reconfigures.
    if (!s.configured) s.configure(Env("KLD_LOG_FILE"), true, LevelFrom(Env("KLD_LOG_LEVEL"), SLOG_WARNING));
    if (!s.sink || level < s.minLevel) return;

    std::string line = SDateTime::Now().FormatA("yyyy-MM-dd HH:mm:ss.fff");
    line += ' ';
    if (const char* name = LevelName(level)) line += name;
    else line += "LEVEL" + std::to_string(level);
    // Example: a warning of category 3, message 1001, from process 4242 reads "<timestamp> WARNING
    // 3 1001 [4242] <text>".
    line += ' ' + std::to_string(category) + ' ' + std::to_string(messageId) + " [" + std::to_string(getpid()) + "] ";
    std::string body = text.toUtf8();
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
    // Trailing line breaks were dropped above; inner newlines become a literal backslash-n and
    // carriage returns vanish, so each entry stays on one line.
    for (char c : body) {
        if (c == '\n') line += "\\n";
        else if (c != '\r') line += c;
    }
    line += '\n';
    // Flushed after each entry so lines reach the file even if the process ends abruptly.
    std::fwrite(line.data(), 1, line.size(), s.sink);
    std::fflush(s.sink);
}

void SLogger::Initialize(const CParamLineArgs& args, int flags) {
    auto& s = State();
    std::lock_guard g(s.mutex);
    // Only the first of nested Initialize calls configures; later ones only raise the count.
    if (s.initCount++ > 0) return;
    SWCharString value;
    // The logfile and loglevel options take precedence over the environment variables.
    std::string file = args.Lookup(u"logfile", value) ? value.toUtf8() : Env("KLD_LOG_FILE");
    std::string level = args.Lookup(u"loglevel", value) ? value.toUtf8() : Env("KLD_LOG_LEVEL");
    // Unlike SLog's lazy configuration, stderr is used here only when the caller passes
    // SLOGGER_STDERR.
    s.configure(file, (flags & SLOGGER_STDERR) != 0, LevelFrom(level, SLOG_WARNING));
}

void SLogger::Initialize(int argc, const char* const* argv, int flags) {
    Initialize(CParamLineArgs(argc, argv), flags);
}

void SLogger::Initialize(int flags) { Initialize(CParamLineArgs(), flags); }

void SLogger::Terminate() {
    auto& s = State();
    std::lock_guard g(s.mutex);
    if (s.initCount == 0) {
        QUIX_ASSERT_FAIL("SLogger::Terminate without Initialize");
        return;
    }
    // The last Terminate closes the sink and clears configured, so a later SLog reconfigures from
    // the environment.
    if (--s.initCount == 0) {
        s.close();
        s.configured = false;
    }
}

std::string SLogger::GetLogFile() {
    auto& s = State();
    std::lock_guard g(s.mutex);
    return s.file;
}

// Each capture has its own mutex, so reading records does not take the global logging lock.
struct SLogCapture::Impl {
    mutable std::mutex mutex;
    std::vector<SLogRecord> records;
};

SLogCapture::SLogCapture() : m_impl(std::make_unique<Impl>()) {
    auto& s = State();
    std::lock_guard g(s.mutex);
    // Registered under the global mutex, so SLog never walks the list while it changes.
    s.captures.push_back(this);
}

SLogCapture::~SLogCapture() {
    auto& s = State();
    std::lock_guard g(s.mutex);
    // The destructor body runs before m_impl is destroyed, so SLog cannot reach a capture whose
    // records are gone.
    s.captures.erase(std::remove(s.captures.begin(), s.captures.end(), this), s.captures.end());
}

std::vector<SLogRecord> SLogCapture::records() const {
    std::lock_guard g(m_impl->mutex);
    return m_impl->records;
}

void SLogCapture::clear() {
    std::lock_guard g(m_impl->mutex);
    m_impl->records.clear();
}

// Called by SLog while it holds the global mutex; the lock order is global mutex, then capture
// mutex.
void SLogCapture::add(const SLogRecord& r) {
    std::lock_guard g(m_impl->mutex);
    m_impl->records.push_back(r);
}

void STraceMsg(int level, const char* file, int line, std::u16string_view message) {
    std::string_view f(file ? file : "");
    if (auto slash = f.find_last_of("/\\"); slash != std::string_view::npos) f.remove_prefix(slash + 1);
    std::string_view module = f;
    if (auto dot = module.rfind('.'); dot != std::string_view::npos && dot > 0) module = module.substr(0, dot);
    if (!ShouldTrace(level, module)) return;
    std::string text(f);
    text += '(' + std::to_string(line) + "): ";
    text += SWCharString(message).toUtf8();
    STrace(level, module, text);
}

}  // namespace TarnLib301
