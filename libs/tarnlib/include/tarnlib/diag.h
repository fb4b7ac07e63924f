// Assertions and tracing.
//
// SAssert reports a failed assertion (module, file, line, text) and lets
// execution continue. Tracing is gated per module and level by ShouldTrace,
// configured from the environment variable KLD_TRACE, for example
// "veskfactory=2,*=0" (module names compare case-insensitively; "*" is the
// default level; a bare number sets the default). Level 0 holds the most
// important lines, higher levels add detail. Without KLD_TRACE nothing is
// traced, level 0 included: a host's standard error stays quiet unless it
// asks for tracing. Trace lines go to standard error, or to the file named
// by KLD_TRACE_FILE.
//
// Tests capture what was asserted or traced with AssertCapture and
// TraceCapture (every thread's reports while the capture object lives).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace TarnLib301 {

/// One reported assertion.
struct AssertRecord {
    std::string module;
    std::string file;
    int line = 0;
    std::string text;
};

/// Reports a failed assertion and returns; never aborts.
void SAssert(std::string_view module, const char* file, int line, std::string_view text);

/// True when assertion reports are enabled, that is when a report made now
/// would reach someone: an AssertCapture is live, or reports are traced
/// (the trace module "assert" at level 1, e.g. KLD_TRACE="assert=1").
/// Hosts use it to skip building an expensive assertion text; SAssert
/// itself may always be called.
bool ShouldAssert();

/// Collects the assertions raised on any thread while it lives (nestable:
/// every live capture sees every report).
class AssertCapture {
public:
    AssertCapture();
    ~AssertCapture();
    AssertCapture(const AssertCapture&) = delete;
    AssertCapture& operator=(const AssertCapture&) = delete;

    std::vector<AssertRecord> records() const;
    std::vector<std::string> texts() const;
    /// True when some captured assertion's text equals `text`.
    bool contains(std::string_view text) const;
    std::size_t count() const;
    void clear();

    void add(const AssertRecord& r);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

/// True when messages of `level` (1 = most important) are traced for `module`.
bool ShouldTrace(int level, std::string_view module);
/// Writes one trace line for `module` when ShouldTrace(level, module).
void STrace(int level, std::string_view module, std::string_view text);
/// Re-reads the trace configuration from a text in KLD_TRACE's syntax
/// (tests and hosts that change it at run time).
void SetTraceConfig(std::string_view config);

/// The trace configuration text in force (KLD_TRACE's syntax).
std::string GetTraceConfig();

/// Sets a trace configuration for its lifetime and restores the previous one
/// when it goes (tests that need a module's lines).
class ScopedTraceConfig {
public:
    explicit ScopedTraceConfig(std::string_view config) : m_previous(GetTraceConfig()) { SetTraceConfig(config); }
    ~ScopedTraceConfig() { SetTraceConfig(m_previous); }
    ScopedTraceConfig(const ScopedTraceConfig&) = delete;
    ScopedTraceConfig& operator=(const ScopedTraceConfig&) = delete;

private:
    std::string m_previous;
};

/// One captured trace line.
struct TraceRecord {
    int level = 0;
    std::string module;
    std::string text;
};

/// Collects every trace line written while it lives, whatever the gate says
/// for the sink; the gate itself still applies (set it with SetTraceConfig).
class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    std::vector<TraceRecord> records() const;
    /// True when some captured line contains `fragment`.
    bool containsFragment(std::string_view fragment) const;
    void clear();

    void add(const TraceRecord& r);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace TarnLib301

#ifndef QUIX_MODULE
#define QUIX_MODULE "quixlib"
#endif

/// Reports `text` as a failed assertion when `cond` is false; continues.
#define QUIX_ASSERT(cond, text)                                                 \
    do {                                                                        \
        if (!(cond)) ::TarnLib301::SAssert(QUIX_MODULE, __FILE__, __LINE__, (text)); \
    } while (0)

/// Reports `text` as a failed assertion unconditionally.
#define QUIX_ASSERT_FAIL(text) ::TarnLib301::SAssert(QUIX_MODULE, __FILE__, __LINE__, (text))
