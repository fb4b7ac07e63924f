// The process's metrics: counters, gauges and latency histograms that the
// library (the service manager, the factory manager) and its host keep per
// kind and per server. Read them as a snapshot (Registry::snapshot), as the
// Prometheus text format (<quixlibhelper/metricstext.h>) or over HTTP
// (MetricsServer, <quixlibhelper/metricsserver.h>).
//
// A family is a metric name with its help text, type and label names; a
// series is one combination of label values. Registry::counter (gauge,
// histogram) finds or creates a series under the registry's lock and hands
// out a handle; recording on a handle is a few relaxed atomic operations:
// no lock, no look-up. Keep the handle where the hot path needs it. Handles
// stay valid as long as their registry (the process's is never destroyed).
//
// Names follow the Prometheus conventions: [a-zA-Z_:][a-zA-Z0-9_:]*, base
// units (seconds), counters ending in "_total"; label names
// [a-zA-Z_][a-zA-Z0-9_]* not starting with "__". Label values are any text
// (invalid UTF-8 is replaced). A family keeps at most MaxSeries series;
// further label values are counted together in one series whose every value
// is "(other)", so that no input can grow the registry without bound.
//
// Metrics are on unless turned off: SetEnabled(false), or KLD_METRICS=off
// (also "0", "false", "no") in the environment when the process starts,
// makes every handle record nothing until SetEnabled(true).
//
//   auto calls = metrics::Registry::Process().counter("app_calls_total", "Calls made.", {{"kind", "report"}});
//   calls.inc();
//   for (const auto& family : metrics::Registry::Process().snapshot().families) ...
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Roradirezozor301::metrics {

namespace detail {
extern std::atomic<bool> g_enabled;
struct Cells;
}  // namespace detail

/// Whether handles record (one relaxed atomic read).
inline bool Enabled() noexcept { return detail::g_enabled.load(std::memory_order_relaxed); }
/// Turns recording on or off for the whole process; what was recorded stays.
void SetEnabled(bool on) noexcept;

enum class Type { Counter, Gauge, Histogram };
/// "counter", "gauge", "histogram".
const char* TypeName(Type type) noexcept;

/// Label names and values of one series, in the order of the family's label
/// names (the first registration of a family fixes them).
using Labels = std::vector<std::pair<std::string, std::string>>;

/// Upper bounds (seconds) of the latency buckets the library uses: 50 us to
/// 30 s; +Inf is implicit.
const std::vector<double>& LatencyBuckets();

/// A monotonically increasing count. A default-constructed handle records nothing.
class Counter {
public:
    Counter() = default;
    void inc(std::uint64_t n = 1) const noexcept {
        if (m_cell && Enabled()) m_cell->fetch_add(n, std::memory_order_relaxed);
    }
    std::uint64_t value() const noexcept { return m_cell ? m_cell->load(std::memory_order_relaxed) : 0; }
    explicit operator bool() const noexcept { return m_cell != nullptr; }

private:
    friend class Registry;
    explicit Counter(std::atomic<std::uint64_t>* cell) : m_cell(cell) {}
    std::atomic<std::uint64_t>* m_cell = nullptr;
};

/// A value that goes up and down (sessions open, a server up as 1 or down as 0).
class Gauge {
public:
    Gauge() = default;
    void set(double value) const noexcept {
        if (m_cell && Enabled()) m_cell->store(value, std::memory_order_relaxed);
    }
    void add(double delta) const noexcept {
        if (m_cell && Enabled()) m_cell->fetch_add(delta, std::memory_order_relaxed);
    }
    double value() const noexcept { return m_cell ? m_cell->load(std::memory_order_relaxed) : 0; }
    explicit operator bool() const noexcept { return m_cell != nullptr; }

private:
    friend class Registry;
    explicit Gauge(std::atomic<double>* cell) : m_cell(cell) {}
    std::atomic<double>* m_cell = nullptr;
};

/// A distribution of durations over fixed buckets, with their sum and count.
class Histogram {
public:
    Histogram() = default;
    /// Counts one duration (a negative one as 0).
    void observe(std::chrono::nanoseconds duration) const noexcept;
    explicit operator bool() const noexcept { return m_cells != nullptr; }

private:
    friend class Registry;
    explicit Histogram(detail::Cells* cells) : m_cells(cells) {}
    detail::Cells* m_cells = nullptr;
};

/// One series as read by snapshot().
struct SeriesSnapshot {
    std::vector<std::string> labelValues;  ///< in the order of the family's labelNames
    double value = 0;                      ///< counter, gauge
    /// Histogram: the count of observations at most each bound (cumulative),
    /// the last one for +Inf (the count of all); their sum in seconds.
    std::vector<std::uint64_t> buckets;
    double sum = 0;
    std::uint64_t count = 0;
};

struct FamilySnapshot {
    std::string name;
    std::string help;
    Type type = Type::Counter;
    std::vector<std::string> labelNames;
    std::vector<double> bounds;  ///< histogram: the buckets' upper bounds (seconds), +Inf left out
    std::vector<SeriesSnapshot> series;  ///< by label values
};

/// Every family (by name) with its series at one moment; the values of
/// different series are read one after the other without a lock, so a
/// snapshot taken while others record is consistent per value, not as a whole.
struct Snapshot {
    std::vector<FamilySnapshot> families;
    /// The family `name`, or null.
    const FamilySnapshot* find(std::string_view name) const noexcept;
    /// The series of family `name` whose labels include every pair of
    /// `labels`, or null.
    const SeriesSnapshot* find(std::string_view name, const Labels& labels) const noexcept;
};

class Registry {
public:
    /// The most series one family keeps (see above).
    static constexpr std::size_t MaxSeries = 20000;

    /// The process's registry, which the library records in; never destroyed.
    static Registry& Process();

    Registry();
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    /// The series of `labels` in the family `name`, created (with the
    /// family) on first use. Throws std::invalid_argument for a name or
    /// label name that breaks the conventions above, and for a family
    /// registered before with another type, other label names or (for a
    /// histogram) other bounds.
    Counter counter(std::string_view name, std::string_view help, const Labels& labels = {});
    Gauge gauge(std::string_view name, std::string_view help, const Labels& labels = {});
    /// `bounds`: strictly increasing upper bounds in seconds (+Inf implicit).
    Histogram histogram(std::string_view name, std::string_view help, const Labels& labels = {},
                        const std::vector<double>& bounds = LatencyBuckets());

    /// Every family and series now.
    Snapshot snapshot() const;

    struct Impl;
    /// For the text writer (metricstext.h).
    const Impl& impl() const noexcept { return *m_impl; }

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace Roradirezozor301::metrics
