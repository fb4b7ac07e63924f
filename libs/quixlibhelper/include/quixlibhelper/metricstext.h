// The Prometheus text exposition format (version 0.0.4) of a metrics
// registry (<quixlibhelper/metrics.h>): for every family with series a
// "# HELP" and a "# TYPE" line, then one line per sample; a histogram's
// series give NAME_bucket{...,le="BOUND"} lines (cumulative, "+Inf" last),
// NAME_sum and NAME_count. Families by name, series by label values.
#pragma once

#include <string>

#include <quixlibhelper/metrics.h>

namespace Roradirezozor301::metrics {

/// The Content-Type of the text format, as an HTTP server sends it.
inline constexpr const char* TextContentType = "text/plain; version=0.0.4; charset=utf-8";

/// Appends the text format of `registry` (its values as they are now) to `out`.
void AppendText(const Registry& registry, std::string& out);
/// The text format of `registry`.
std::string Text(const Registry& registry = Registry::Process());

}  // namespace Roradirezozor301::metrics
