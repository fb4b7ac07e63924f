// The Prometheus text format, written straight from the registry's cells.
#include <quixlibhelper/metricstext.h>

#include <charconv>
#include <cmath>

#include "metricsformat.h"
#include "registryimpl.h"

namespace Roradirezozor301::metrics {

void AppendEscaped(std::string& out, std::string_view text, bool label) {
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '"' && label)
            out += "\\\"";
        else
            out += c;
    }
}

void AppendNumber(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
    } else if (std::isinf(value)) {
        out += value > 0 ? "+Inf" : "-Inf";
    } else {
        char buffer[32];
        // On a conversion error nothing is appended, since the end is replaced by the buffer's
        // start.
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
        out.append(buffer, ec == std::errc() ? end : buffer);
    }
}

void AppendNumber(std::string& out, std::uint64_t value) {
    char buffer[24];
    // Twenty-four characters hold any 64-bit unsigned value, which has at most 20 digits.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, ec == std::errc() ? end : buffer);
}

namespace {

/// LINE VALUE, LINE being the sample line's beginning the series made once.
template <class Value>
void Sample(std::string& out, const std::string& line, Value value) {
    out += line;
    AppendNumber(out, value);
    out += '\n';
}

}  // namespace

void AppendText(const Registry& registry, std::string& out) {
    // Reused for every histogram series so each one does not need a fresh allocation.
    std::vector<std::uint64_t> buckets;
    registry.impl().forEach([&](const Family& family, const std::vector<const Series*>& series) {
        // A family with no series writes nothing, not even its HELP and TYPE lines.
        if (series.empty()) return;
        out += "# HELP ";
        out += family.name;
        out += ' ';
        AppendEscaped(out, family.help, false);
        out += "\n# TYPE ";
        out += family.name;
        out += ' ';
        out += TypeName(family.type);
        out += '\n';
        for (const Series* s : series) {
            switch (family.type) {
                case Type::Counter: Sample(out, s->line, s->count.load(std::memory_order_relaxed)); break;
                case Type::Gauge: Sample(out, s->line, s->gauge.load(std::memory_order_relaxed)); break;
                case Type::Histogram: {
                    std::uint64_t count = 0;
                    double sum = 0;
                    ReadHistogram(family, *s, buckets, count, sum);
                    // Writes one line per bucket, the last with le="+Inf", e.g.
                    // lat_bucket{method="GET",le="0.5"} 3, then the _sum in seconds and the
                    // _count, which equals the +Inf bucket.
                    for (std::size_t i = 0; i < buckets.size(); ++i) {
                        out += s->bucketLine;
                        out += i < family.boundTexts.size() ? std::string_view(family.boundTexts[i]) : "+Inf";
                        out += "\"} ";
                        AppendNumber(out, buckets[i]);
                        out += '\n';
                    }
                    Sample(out, s->sumLine, sum);
                    Sample(out, s->countLine, count);
                    break;
                }
            }
        }
    });
}

// Renders the whole registry into a new string through AppendText.
std::string Text(const Registry& registry) {
    std::string out;
    AppendText(registry, out);
    return out;
}

}  // namespace Roradirezozor301::metrics
