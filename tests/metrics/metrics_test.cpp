// The metrics registry: conventions enforced at registration, exact text
// format, bounded series, recording from many threads, on/off.
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <quixlibhelper/metrics.h>
#include <quixlibhelper/metricstext.h>

#include <quixtest/promcheck.h>

namespace metrics = Roradirezozor301::metrics;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using quixtest::PromCheck;
using quixtest::PromtoolAvailable;
using quixtest::PromtoolCheck;

namespace {

// Each case pairs a label, streamed with a failure, with a registration that must throw
// std::invalid_argument.
struct Refused {
    const char* what;
    std::function<void(metrics::Registry&)> registration;
};

// The first ten cases break a rule in one call: name syntax, label name syntax, reserved or
// repeated labels, le on a histogram, and bounds that are missing, not strictly increasing or
// infinite. The last three register one name twice with a different type, label names or bounds,
// so only the second call of each is expected to throw.
TEST(MetricsRegistry, RefusesNamesAndRegistrationsThatBreakTheFormat) {
    const std::vector<Refused> cases{
        {"empty name", [](auto& r) { r.counter("", "h"); }},
        {"name starting with a digit", [](auto& r) { r.counter("1calls_total", "h"); }},
        {"name with a dash", [](auto& r) { r.counter("calls-total", "h"); }},
        {"label name with a colon", [](auto& r) { r.counter("c_total", "h", {{"a:b", "v"}}); }},
        {"reserved label name", [](auto& r) { r.counter("c_total", "h", {{"__x", "v"}}); }},
        {"label given twice", [](auto& r) { r.counter("c_total", "h", {{"a", "1"}, {"a", "2"}}); }},
        {"histogram with le", [](auto& r) { r.histogram("h_seconds", "h", {{"le", "1"}}); }},
        {"bounds not increasing", [](auto& r) { r.histogram("h_seconds", "h", {}, {1, 1}); }},
        {"no bounds", [](auto& r) { r.histogram("h_seconds", "h", {}, {}); }},
        {"infinite bound", [](auto& r) { r.histogram("h_seconds", "h", {}, {1, HUGE_VAL}); }},
        {"other type", [](auto& r) { r.counter("x_total", "h"); r.gauge("x_total", "h"); }},
        {"other label names", [](auto& r) { r.counter("y_total", "h", {{"a", "1"}}); r.counter("y_total", "h", {{"b", "1"}}); }},
        {"other bounds", [](auto& r) { r.histogram("z_seconds", "h", {}, {1}); r.histogram("z_seconds", "h", {}, {2}); }},
    };
    for (const auto& c : cases) {
        // A fresh registry per case keeps families from an earlier case from causing the throw.
        metrics::Registry registry;
        EXPECT_THROW(c.registration(registry), std::invalid_argument) << c.what;
    }
}

// Families come out in name order, not registration order: app_call_seconds sorts before
// app_calls_total because '_' sorts before 's'. HELP text escapes backslash and newline, and label
// values also escape the double quote.
TEST(MetricsRegistry, WritesTheTextFormatExactly) {
    metrics::Registry registry;
    registry.counter("app_calls_total", "Calls \\ made.\nSecond line.", {{"kind", "re\"port"}, {"server", "a\\b\nc"}})
        .inc(3);
    registry.gauge("app_open", "Open.").set(-2.5);
    // Buckets are cumulative. -5ms counts as 0 and 1ms equals the 0.001 bound, so the first bucket
    // holds 2. 2ms raises the 0.5 bucket to 3, and 10s reaches only +Inf, giving 4. The sum is
    // 0.001 + 0.002 + 10 + 0 = 10.003.
    const auto h = registry.histogram("app_call_seconds", "Call time.", {{"kind", "r"}}, {0.001, 0.5});
    h.observe(1ms);      // at the bound: counts in its bucket
    h.observe(2ms);      // second bucket
    h.observe(10s);      // +Inf only
    h.observe(-5ms);     // as 0
    EXPECT_EQ(metrics::Text(registry),
              "# HELP app_call_seconds Call time.\n"
              "# TYPE app_call_seconds histogram\n"
              "app_call_seconds_bucket{kind=\"r\",le=\"0.001\"} 2\n"
              "app_call_seconds_bucket{kind=\"r\",le=\"0.5\"} 3\n"
              "app_call_seconds_bucket{kind=\"r\",le=\"+Inf\"} 4\n"
              "app_call_seconds_sum{kind=\"r\"} 10.003\n"
              "app_call_seconds_count{kind=\"r\"} 4\n"
              "# HELP app_calls_total Calls \\\\ made.\\nSecond line.\n"
              "# TYPE app_calls_total counter\n"
              "app_calls_total{kind=\"re\\\"port\",server=\"a\\\\b\\nc\"} 3\n"
              "# HELP app_open Open.\n"
              "# TYPE app_open gauge\n"
              "app_open -2.5\n");
    // The snapshot carries the same cumulative counts as numbers, with +Inf as the last of three
    // entries for two bounds.
    const metrics::Snapshot snap = registry.snapshot();
    const metrics::SeriesSnapshot* s = snap.find("app_call_seconds", {{"kind", "r"}});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->buckets, (std::vector<std::uint64_t>{2, 3, 4}));
    EXPECT_EQ(s->count, 4u);
    // Label values must match exactly, and a label set never registered yields nullptr.
    EXPECT_EQ(snap.find("app_calls_total", {{"kind", "other"}}), nullptr);
}

// Registering a name and label set again returns the same series, so both inc() calls add to one
// value of 2. Beyond MaxSeries distinct label sets, new ones fold into a single series labelled
// id="(other)". So MaxSeries + 10 registrations leave MaxSeries series plus that one, which holds
// the 10 extra increments.
TEST(MetricsRegistry, TheSameLabelsGiveTheSameSeriesAndFamiliesStayBounded) {
    metrics::Registry registry;
    registry.counter("c_total", "h", {{"k", "a"}}).inc();
    registry.counter("c_total", "h", {{"k", "a"}}).inc();
    for (std::size_t i = 0; i < metrics::Registry::MaxSeries + 10; ++i)
        registry.counter("many_total", "h", {{"id", std::to_string(i)}}).inc();
    const auto snap = registry.snapshot();
    EXPECT_EQ(snap.find("c_total", {{"k", "a"}})->value, 2);
    EXPECT_EQ(snap.find("many_total")->series.size(), metrics::Registry::MaxSeries + 1);
    EXPECT_EQ(snap.find("many_total", {{"id", "(other)"}})->value, 10);
}

// Four threads record 10000 times each through shared handles, so exact totals of 40000 show that
// no concurrent recording is lost.
TEST(MetricsRegistry, CountsEveryRecordingOfManyThreadsAndNoneWhileOff) {
    metrics::Registry registry;
    const auto counter = registry.counter("t_total", "h");
    const auto histogram = registry.histogram("t_seconds", "h");
    const auto gauge = registry.gauge("t_level", "h");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                counter.inc();
                histogram.observe(1us);
                gauge.add(1);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter.value(), 40000u);
    EXPECT_EQ(gauge.value(), 40000);
    EXPECT_EQ(registry.snapshot().find("t_seconds", {})->count, 40000u);

    // SetEnabled takes no registry. While it is off, recordings are dropped rather than held back,
    // so the totals stay at 40000 once it is on again.
    metrics::SetEnabled(false);
    counter.inc();
    histogram.observe(1s);
    metrics::SetEnabled(true);
    EXPECT_EQ(counter.value(), 40000u);
    EXPECT_EQ(registry.snapshot().find("t_seconds", {})->count, 40000u);
}

// Label values with a quote, a backslash, a newline, invalid UTF-8, nothing at all, and non-ASCII
// letters must all yield text that promtool's checker accepts.
TEST(MetricsRegistry, PromtoolAcceptsTheTextWithHostileLabelValues) {
    if (!PromtoolAvailable()) GTEST_SKIP() << "promtool is not installed (Debian package prometheus)";
    metrics::Registry registry;
    for (const char* value : {"plain", "quote\"d", "back\\slash", "new\nline", "bad \xff\xfe utf-8", "", "ünïcode"})
        registry.counter("app_calls_total", "Calls.", {{"server", value}}).inc();
    registry.histogram("app_call_duration_seconds", "Durations.", {{"server", "s"}}).observe(3ms);
    registry.gauge("app_sessions_open", "Open sessions.").set(7);
    const PromCheck check = PromtoolCheck(metrics::Text(registry));
    EXPECT_TRUE(check.accepted) << check.output;
    // The invalid bytes do not pass through: the escaped text shows a replacement right after "bad
    // ".
    EXPECT_THAT(metrics::Text(registry), HasSubstr("server=\"bad \xef\xbf\xbd"));
}

}  // namespace
