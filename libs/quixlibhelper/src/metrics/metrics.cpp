// The metrics registry: families and series, handles, snapshots.
#include <quixlibhelper/metrics.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <tarnlib/sstring.h>

#include "metricsformat.h"
#include "registryimpl.h"

namespace Roradirezozor301::metrics {

namespace detail {

namespace {

// Metrics start enabled unless KLD_METRICS is exactly one of the listed spellings; e.g. "Off" or
// "disabled" leave them on.
bool EnabledAtStart() {
    const char* text = std::getenv("KLD_METRICS");
    if (!text) return true;
    for (const char* off : {"off", "0", "false", "no", "OFF", "False", "FALSE", "No", "NO"})
        if (std::strcmp(text, off) == 0) return false;
    return true;
}

}  // namespace

// Set during static initialization; SetEnabled changes it later with relaxed stores, and
// Histogram::observe checks Enabled() before recording.
std::atomic<bool> g_enabled{EnabledAtStart()};

}  // namespace detail

namespace {

// The label value shared by the overflow series a family gets once it reaches Registry::MaxSeries.
constexpr const char* kOther = "(other)";

// Allows letters and underscore anywhere, a colon only in metric names (colon true) and digits
// only after the first character; e.g. "http_2xx" passes and "2xx" does not.
bool NameChar(char c, bool first, bool colon) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') return true;
    if (colon && c == ':') return true;
    return !first && c >= '0' && c <= '9';
}

bool ValidName(std::string_view name, bool colon) {
    if (name.empty()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (!NameChar(name[i], i == 0, colon)) return false;
    return true;
}

/// Label values as valid UTF-8 (each invalid sequence one U+FFFD).
std::string CleanValue(const std::string& value) {
    // Pure ASCII is already valid UTF-8 and is returned unchanged; any other value goes through a
    // UTF-16 round trip.
    if (std::all_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return value;
    return TarnLib301::SWCharString::FromUtf8(value).toUtf8();
}

// Writes name="value" pairs from the parallel vectors, joined by commas with the values escaped,
// e.g. method="GET",code="200".
std::string LabelText(const std::vector<std::string>& names, const std::vector<std::string>& values) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) text += ',';
        text += names[i];
        text += "=\"";
        AppendEscaped(text, values[i], true);
        text += '"';
    }
    return text;
}

// Every refusal is an std::invalid_argument whose text starts with "metric NAME: ".
[[noreturn]] void Refuse(std::string_view name, const std::string& why) {
    throw std::invalid_argument("metric " + std::string(name) + ": " + why);
}

}  // namespace

void SetEnabled(bool on) noexcept { detail::g_enabled.store(on, std::memory_order_relaxed); }

const char* TypeName(Type type) noexcept {
    switch (type) {
        case Type::Counter: return "counter";
        case Type::Gauge: return "gauge";
        case Type::Histogram: return "histogram";
    }
    return "untyped";
}

const std::vector<double>& LatencyBuckets() {
    // Upper bounds in seconds, from 50 microseconds to 30 seconds; the 18 bounds give 19 buckets,
    // counting the overflow bucket.
    static const std::vector<double> bounds{0.00005, 0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01,
                                            0.025,   0.05,   0.1,     0.25,   0.5,   1,      2.5,   5,
                                            10,      30};
    return bounds;
}

void Histogram::observe(std::chrono::nanoseconds duration) const noexcept {
    if (!m_cells || !Enabled()) return;
    // A handle without cells, or disabled metrics, records nothing, and negative durations count
    // as zero. The scan stops at the first bound not below ns, so a value equal to a bound lands
    // in that bound's bucket. With bounds of 50000 and 100000 ns, 75000 ns goes to index 1, and
    // anything above the last bound goes to index bounds.size(), the overflow bucket.
    const std::int64_t ns = std::max<std::int64_t>(duration.count(), 0);
    const std::vector<std::int64_t>& bounds = *m_cells->boundsNs;
    std::size_t i = 0;
    while (i < bounds.size() && ns > bounds[i]) ++i;
    m_cells->buckets[i].fetch_add(1, std::memory_order_relaxed);
    m_cells->sumNs.fetch_add(static_cast<std::uint64_t>(ns), std::memory_order_relaxed);
}

void ReadHistogram(const Family& family, const Series& series, std::vector<std::uint64_t>& cumulative,
                   std::uint64_t& count, double& sumSeconds) {
    const std::size_t n = family.bounds.size() + 1;
    cumulative.resize(n);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Running totals turn per-bucket counts into the cumulative counts the format wants, and
        // the last total is the count. Each cell is loaded on its own, so values read while
        // observations run may come from slightly different moments.
        total += series.cells.buckets[i].load(std::memory_order_relaxed);
        cumulative[i] = total;
    }
    count = total;
    sumSeconds = static_cast<double>(series.cells.sumNs.load(std::memory_order_relaxed)) / 1e9;
}

// ---- the registry -------------------------------------------------------------------------------

void Registry::Impl::forEach(
    const std::function<void(const Family&, const std::vector<const Series*>&)>& visit) const {
    // Pointers are collected under the lock and visited after it is released, so a slow visitor
    // does not hold up registration; families and series sit behind unique_ptr, so their addresses
    // stay put when the maps grow.
    std::vector<std::pair<const Family*, std::vector<const Series*>>> lists;
    {
        std::lock_guard lock(mutex);
        lists.reserve(families.size());
        for (const auto& [name, family] : families) {
            std::vector<const Series*> series;
            series.reserve(family->series.size());
            for (const auto& [values, s] : family->series) series.push_back(s.get());
            lists.emplace_back(family.get(), std::move(series));
        }
    }
    for (const auto& [family, series] : lists) visit(*family, series);
}

namespace {

/// The series of `labels` in the family `name` (both created when new), under the registry's lock.
Series& SeriesOf(Registry::Impl& impl, std::string_view name, std::string_view help, Type type, const Labels& labels,
                 const std::vector<double>* bounds) {
    // Names and labels are checked before the lock is taken; each failure throws through Refuse
    // and registers nothing.
    if (!ValidName(name, true)) Refuse(name, "not a valid metric name");
    std::vector<std::string> names, values;
    for (const auto& [label, value] : labels) {
        if (!ValidName(label, false) || label.rfind("__", 0) == 0) Refuse(name, "'" + label + "' is not a valid label name");
        if (type == Type::Histogram && label == "le") Refuse(name, "a histogram cannot have the label 'le'");
        if (std::find(names.begin(), names.end(), label) != names.end()) Refuse(name, "label '" + label + "' given twice");
        names.push_back(label);
        values.push_back(CleanValue(value));
    }
    std::lock_guard lock(impl.mutex);
    auto it = impl.families.find(name);
    if (it == impl.families.end()) {
        auto family = std::make_unique<Family>();
        family->name = std::string(name);
        family->help = std::string(help);
        family->type = type;
        // Label order matters, because a later call must give the same names in the same order or
        // it is refused; the first call's help text is kept and later help texts are not compared.
        family->labelNames = names;
        if (bounds) {
            // is_sorted with less_equal fails on any pair whose next bound is not greater, so {1,
            // 1} and {2, 1} are refused before the family is inserted.
            if (bounds->empty() || !std::is_sorted(bounds->begin(), bounds->end(), std::less_equal<>()) ||
                !std::all_of(bounds->begin(), bounds->end(), [](double b) { return std::isfinite(b); }))
                Refuse(name, "the bounds must be finite and strictly increasing");
            family->bounds = *bounds;
            for (double b : *bounds) {
                // Bounds are kept in nanoseconds for observe and as text for the writer, e.g.
                // 0.00025 s becomes 250000 ns.
                family->boundsNs.push_back(static_cast<std::int64_t>(std::llround(b * 1e9)));
                std::string text;
                AppendNumber(text, b);
                family->boundTexts.push_back(std::move(text));
            }
        }
        it = impl.families.emplace(family->name, std::move(family)).first;
    }
    Family& family = *it->second;
    if (family.type != type) Refuse(name, std::string("registered before as a ") + TypeName(family.type));
    if (family.labelNames != names) Refuse(name, "registered before with other label names");
    if (bounds && family.bounds != *bounds) Refuse(name, "registered before with other bounds");
    auto found = family.series.find(values);
    if (found == family.series.end()) {
        // Once the family holds MaxSeries series, each new combination of values goes to the
        // shared series whose values are all "(other)", so the family grows by at most one more
        // series.
        if (family.series.size() >= Registry::MaxSeries) values.assign(names.size(), kOther);
        found = family.series.find(values);
    }
    if (found == family.series.end()) {
        auto series = std::make_unique<Series>();
        series->labelValues = values;
        series->labelText = LabelText(names, values);
        // Builds each sample line's prefix once, e.g. name{method="GET"} followed by a space, so
        // the writer only appends the value.
        const auto start = [&](std::string_view suffix) {
            std::string text = family.name;
            text += suffix;
            if (!series->labelText.empty()) text += "{" + series->labelText + "}";
            return text + " ";
        };
        if (type == Type::Histogram) {
            // The bucket prefix stops inside le=", and the writer adds the bound, the closing
            // quote and the brace.
            series->bucketLine = family.name + "_bucket{" + series->labelText + (series->labelText.empty() ? "" : ",") +
                                 "le=\"";
            series->sumLine = start("_sum");
            series->countLine = start("_count");
        } else {
            series->line = start("");
        }
        if (type == Type::Histogram) {
            // Points at the family's vector, whose address stays fixed because the family lives
            // behind a unique_ptr; there is one bucket more than there are bounds, for the
            // overflow.
            series->cells.boundsNs = &family.boundsNs;
            series->cells.buckets = std::make_unique<std::atomic<std::uint64_t>[]>(family.bounds.size() + 1);
        }
        found = family.series.emplace(std::move(values), std::move(series)).first;
    }
    return *found->second;
}

}  // namespace

Registry& Registry::Process() {
    static Registry* const process = new Registry;  // outlives every thread that records
    return *process;
}

Registry::Registry() : m_impl(std::make_unique<Impl>()) {}

Registry::~Registry() = default;

Counter Registry::counter(std::string_view name, std::string_view help, const Labels& labels) {
    // The handle keeps a pointer to the series' cell, so repeated calls with the same name and
    // labels share one cell.
    return Counter(&SeriesOf(*m_impl, name, help, Type::Counter, labels, nullptr).count);
}

Gauge Registry::gauge(std::string_view name, std::string_view help, const Labels& labels) {
    return Gauge(&SeriesOf(*m_impl, name, help, Type::Gauge, labels, nullptr).gauge);
}

Histogram Registry::histogram(std::string_view name, std::string_view help, const Labels& labels,
                              const std::vector<double>& bounds) {
    return Histogram(&SeriesOf(*m_impl, name, help, Type::Histogram, labels, &bounds).cells);
}

Snapshot Registry::snapshot() const {
    Snapshot snap;
    m_impl->forEach([&](const Family& family, const std::vector<const Series*>& series) {
        FamilySnapshot f;
        f.name = family.name;
        f.help = family.help;
        f.type = family.type;
        f.labelNames = family.labelNames;
        f.bounds = family.bounds;
        f.series.reserve(series.size());
        for (const Series* s : series) {
            SeriesSnapshot v;
            v.labelValues = s->labelValues;
            switch (family.type) {
                case Type::Counter: v.value = static_cast<double>(s->count.load(std::memory_order_relaxed)); break;
                case Type::Gauge: v.value = s->gauge.load(std::memory_order_relaxed); break;
                case Type::Histogram: ReadHistogram(family, *s, v.buckets, v.count, v.sum); break;
            }
            f.series.push_back(std::move(v));
        }
        snap.families.push_back(std::move(f));
    });
    return snap;
}

const FamilySnapshot* Snapshot::find(std::string_view name) const noexcept {
    for (const auto& f : families)
        if (f.name == name) return &f;
    return nullptr;
}

// Only the labels given are compared, so a subset matches the first series that agrees on them,
// empty labels match the first series, and a label the family lacks matches none.
const SeriesSnapshot* Snapshot::find(std::string_view name, const Labels& labels) const noexcept {
    const FamilySnapshot* family = find(name);
    if (!family) return nullptr;
    for (const auto& s : family->series) {
        bool all = true;
        for (const auto& [label, value] : labels) {
            const auto at = std::find(family->labelNames.begin(), family->labelNames.end(), label);
            if (at == family->labelNames.end() ||
                s.labelValues[static_cast<std::size_t>(at - family->labelNames.begin())] != value) {
                all = false;
                break;
            }
        }
        if (all) return &s;
    }
    return nullptr;
}

}  // namespace Roradirezozor301::metrics
