/*
 * Runs the library's diagnostics. A trace configuration, parsed from a comma list of module=level
 * items, decides which trace lines and assertion reports are written to a shared sink. Capture
 * objects registered in process-wide lists receive copies of records. The configuration lives in a
 * lazily built singleton, seeded from environment variables on first use and replaced whole by
 * SetTraceConfig. Assertion records are always published to captures, but trace records reach
 * captures only when tracing is enabled for their module and level. Sink writes are serialised by
 * their own mutex, separate from the configuration lock.
 */
#include "tarnlib/diag.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "tarnlib/sstring.h"

namespace TarnLib301 {

namespace {

// ---- trace configuration --------------------------------------------------

struct TraceConfig {
    std::string text;
    int defaultLevel = -1;  // nothing is traced unless configured
    std::map<std::string, int> modules;  // lower-case module name -> level
};

// Lowers only ASCII letters, so module names match regardless of case; every other byte, including
// UTF-8 sequences, passes through unchanged.
std::string Lower(std::string_view s) {
    std::string r(s);
    for (auto& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return r;
}

TraceConfig ParseTraceConfig(std::string_view text) {
    TraceConfig cfg;
    cfg.text = std::string(text);
    std::size_t pos = 0;
    // The <= bound lets an empty item after a final comma be visited; after the last item pos
    // passes the end and the loop stops. For example "net=3,2" yields net at 3 and a default of 2,
    // while "x", "net=" and "123456" are each skipped.
    while (pos <= text.size()) {
        std::size_t comma = text.find(',', pos);
        if (comma == std::string_view::npos) comma = text.size();
        std::string_view item = text.substr(pos, comma - pos);
        pos = comma + 1;
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        if (item.empty()) continue;
        std::size_t eq = item.find('=');
        std::string_view name = eq == std::string_view::npos ? std::string_view("*") : item.substr(0, eq);
        std::string_view num = eq == std::string_view::npos ? item : item.substr(eq + 1);
        int level = 0;
        // Allowing at most five digits keeps the level below 100000, so the accumulation below
        // cannot overflow int.
        bool ok = !num.empty() && num.size() < 6;
        for (char c : num) ok = ok && c >= '0' && c <= '9';
        if (!ok) continue;
        for (char c : num) level = level * 10 + (c - '0');
        // A later item for the same name overwrites an earlier one; a bare number and "*=n" both
        // set the default.
        if (name == "*") cfg.defaultLevel = level;
        else cfg.modules[Lower(name)] = level;
    }
    return cfg;
}

struct TraceState {
    std::shared_mutex mutex;
    TraceConfig config;
    std::atomic<int> maxLevel{-1};  // fast path: nothing is traced above this
    std::mutex sinkMutex;
    std::FILE* sink = stderr;
    bool ownsSink = false;

    TraceState() {
        // The environment is read only once, when Trace() first builds the state. A trace file
        // that cannot be opened for appending leaves the sink on standard error.
        if (const char* t = std::getenv("KLD_TRACE")) apply(ParseTraceConfig(t));
        if (const char* f = std::getenv("KLD_TRACE_FILE")) {
            if (std::FILE* fp = std::fopen(f, "a")) {
                sink = fp;
                ownsSink = true;
            }
        }
    }
    ~TraceState() {
        // Only a sink opened here is closed; standard error is left open.
        if (ownsSink) std::fclose(sink);
    }
    void apply(TraceConfig cfg) {
        // The largest level allowed by the default or by any module. It lets ShouldTrace reject
        // higher levels without taking the shared lock.
        int mx = cfg.defaultLevel;
        for (const auto& [_, l] : cfg.modules) mx = std::max(mx, l);
        std::unique_lock lock(mutex);
        config = std::move(cfg);
        maxLevel = mx;
    }
};

TraceState& Trace() {
    static TraceState s;
    return s;
}

// ---- captures ----------------------------------------------------------------

template <class Capture>
struct CaptureList {
    std::mutex mutex;
    std::vector<Capture*> live;
    void add(Capture* c) {
        std::lock_guard g(mutex);
        live.push_back(c);
    }
    void remove(Capture* c) {
        std::lock_guard g(mutex);
        live.erase(std::remove(live.begin(), live.end(), c), live.end());
    }
    template <class Record>
    bool publish(const Record& r) {
        std::lock_guard g(mutex);
        for (auto* c : live) c->add(r);
        // Reports whether any capture received the record.
        return !live.empty();
    }
    bool any() {
        std::lock_guard g(mutex);
        return !live.empty();
    }
};

CaptureList<AssertCapture>& AssertCaptures() {
    static CaptureList<AssertCapture> l;
    return l;
}
CaptureList<TraceCapture>& TraceCaptures() {
    static CaptureList<TraceCapture> l;
    return l;
}

void WriteLine(std::string_view prefix, std::string_view module, std::string_view text) {
    auto& t = Trace();
    std::lock_guard g(t.sinkMutex);
    // Writes one line: the prefix, the module in brackets, then the text. The stream is flushed
    // after every line.
    std::fprintf(t.sink, "%.*s[%.*s] %.*s\n", static_cast<int>(prefix.size()), prefix.data(),
                 static_cast<int>(module.size()), module.data(), static_cast<int>(text.size()), text.data());
    std::fflush(t.sink);
}

}  // namespace

// ---- assertions -------------------------------------------------------------------

struct AssertCapture::Impl {
    mutable std::mutex mutex;
    std::vector<AssertRecord> records;
};

// Registering in the constructor and removing in the destructor ties a capture's visibility to its
// lifetime. Because publish calls add while holding the list mutex, removal waits for any publish
// in progress.
AssertCapture::AssertCapture() : m_impl(std::make_unique<Impl>()) { AssertCaptures().add(this); }
AssertCapture::~AssertCapture() { AssertCaptures().remove(this); }
void AssertCapture::add(const AssertRecord& r) {
    std::lock_guard g(m_impl->mutex);
    m_impl->records.push_back(r);
}
std::vector<AssertRecord> AssertCapture::records() const {
    std::lock_guard g(m_impl->mutex);
    return m_impl->records;
}
std::vector<std::string> AssertCapture::texts() const {
    std::lock_guard g(m_impl->mutex);
    std::vector<std::string> r;
    for (const auto& a : m_impl->records) r.push_back(a.text);
    return r;
}
bool AssertCapture::contains(std::string_view text) const {
    std::lock_guard g(m_impl->mutex);
    return std::any_of(m_impl->records.begin(), m_impl->records.end(),
                       [&](const AssertRecord& a) { return a.text == text; });
}
std::size_t AssertCapture::count() const {
    std::lock_guard g(m_impl->mutex);
    return m_impl->records.size();
}
void AssertCapture::clear() {
    std::lock_guard g(m_impl->mutex);
    m_impl->records.clear();
}

void SAssert(std::string_view module, const char* file, int line, std::string_view text) {
    AssertRecord r{std::string(module), file ? file : "", line, std::string(text)};
    AssertCaptures().publish(r);
    // Reported on the trace sink at level 1 of the "assert" module; silent
    // unless tracing asks for it, so a library bug never floods a host's
    // standard error.
    if (ShouldTrace(1, "assert")) {
        std::string where = r.file;
        if (auto slash = where.rfind('/'); slash != std::string::npos) where.erase(0, slash + 1);
        WriteLine("ZOAssert: ", module, where + "(" + std::to_string(line) + "): " + r.text);
    }
}

// Assertions are worth evaluating when they will be printed or when some capture is listening.
bool ShouldAssert() { return ShouldTrace(1, "assert") || AssertCaptures().any(); }

// ---- tracing ------------------------------------------------------------------------

bool ShouldTrace(int level, std::string_view module) {
    auto& t = Trace();
    // The relaxed load is only an early-out; the real decision is made under the shared lock
    // against the current configuration.
    if (level > t.maxLevel.load(std::memory_order_relaxed)) return false;
    std::shared_lock lock(t.mutex);
    // A module listed explicitly uses its own level even when that is lower than the default. With
    // "*=3,net=1", ShouldTrace(2, "NET") passes the maxLevel check of 3 but fails against net's
    // level of 1.
    if (!t.config.modules.empty()) {
        auto it = t.config.modules.find(Lower(module));
        if (it != t.config.modules.end()) return level <= it->second;
    }
    return level <= t.config.defaultLevel;
}

void STrace(int level, std::string_view module, std::string_view text) {
    if (!ShouldTrace(level, module)) return;
    TraceCaptures().publish(TraceRecord{level, std::string(module), std::string(text)});
    WriteLine("", module, text);
}

// The whole configuration is replaced, so modules not named in the new text lose their levels.
void SetTraceConfig(std::string_view config) { Trace().apply(ParseTraceConfig(config)); }

std::string GetTraceConfig() {
    auto& t = Trace();
    std::shared_lock lock(t.mutex);
    return t.config.text;
}

struct TraceCapture::Impl {
    mutable std::mutex mutex;
    std::vector<TraceRecord> records;
};

TraceCapture::TraceCapture() : m_impl(std::make_unique<Impl>()) { TraceCaptures().add(this); }
TraceCapture::~TraceCapture() { TraceCaptures().remove(this); }
void TraceCapture::add(const TraceRecord& r) {
    std::lock_guard g(m_impl->mutex);
    m_impl->records.push_back(r);
}
std::vector<TraceRecord> TraceCapture::records() const {
    std::lock_guard g(m_impl->mutex);
    return m_impl->records;
}
bool TraceCapture::containsFragment(std::string_view fragment) const {
    std::lock_guard g(m_impl->mutex);
    return std::any_of(m_impl->records.begin(), m_impl->records.end(),
                       [&](const TraceRecord& r) { return r.text.find(fragment) != std::string::npos; });
}
void TraceCapture::clear() {
    std::lock_guard g(m_impl->mutex);
    m_impl->records.clear();
}

}  // namespace TarnLib301
