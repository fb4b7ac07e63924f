// The inside of a metrics registry (metrics.h): families by name, their
// series by label values. Shared by the registry and the text writer, which
// renders straight from the cells without copying label values.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <quixlibhelper/metrics.h>

namespace Roradirezozor301::metrics {

namespace detail {

/// A histogram's buckets (one per bound, then +Inf) and the sum of its
/// observations in nanoseconds.
struct Cells {
    const std::vector<std::int64_t>* boundsNs = nullptr;
    std::unique_ptr<std::atomic<std::uint64_t>[]> buckets;
    std::atomic<std::uint64_t> sumNs{0};
};

}  // namespace detail

struct Series {
    std::vector<std::string> labelValues;
    /// The labels as the text format writes them inside braces, escaped:
    /// kind="report",server="r1" (empty without labels).
    std::string labelText;
    /// The beginnings of the series' sample lines, made once: a counter's or
    /// gauge's `NAME{LABELS} `; a histogram's `NAME_bucket{LABELS,le="`,
    /// `NAME_sum{LABELS} ` and `NAME_count{LABELS} `.
    std::string line, bucketLine, sumLine, countLine;
    std::atomic<std::uint64_t> count{0};  // counter
    std::atomic<double> gauge{0};
    detail::Cells cells;  // histogram
};

struct Family {
    std::string name;
    std::string help;
    Type type = Type::Counter;
    std::vector<std::string> labelNames;
    std::vector<double> bounds;
    std::vector<std::int64_t> boundsNs;
    std::vector<std::string> boundTexts;  // the "le" values, as written
    std::map<std::vector<std::string>, std::unique_ptr<Series>> series;
};

struct Registry::Impl {
    mutable std::mutex mutex;
    std::map<std::string, std::unique_ptr<Family>, std::less<>> families;

    /// Calls `visit` for every family (by name) with its series (by label
    /// values): the lists are taken under the lock, the values are read by
    /// `visit` without it (series are never removed).
    void forEach(const std::function<void(const Family&, const std::vector<const Series*>&)>& visit) const;
};

/// A histogram's bucket counts made cumulative (+Inf last), their total and sum in seconds.
void ReadHistogram(const Family& family, const Series& series, std::vector<std::uint64_t>& cumulative,
                   std::uint64_t& count, double& sumSeconds);

}  // namespace Roradirezozor301::metrics
