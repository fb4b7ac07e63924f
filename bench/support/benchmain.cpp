// The main of every benchmark group. Without options of its own it runs
// like Google Benchmark's main. bench/run drives it with these (given
// before any --benchmark_* option, which Google Benchmark reads as usual):
//
//   --quix_cpu_bound       prints the names registered as CPU-bound, one a
//                          line, and exits
//   --quix_one_core        prints the names registered to run on one core
//                          with the processes they start, one a line, and
//                          exits
//   --quix_schedule=FILE   the benchmarks to run, one exact name a line, in
//                          that order; a name may be followed by a tab and
//                          its iteration count for --quix_callgrind
//   --quix_rounds=N        runs the schedule N times, every other round in
//                          reverse order (ours, peer, peer, ours, ...), so
//                          that each pair is measured side by side in time
//   --quix_first_round=N   numbers the rounds from N (bench/run spreads the
//                          rounds over several processes); the order of a
//                          round follows its number
//   --quix_slices=S        runs a round in S slices, the schedule's order
//                          turned round from slice to slice: CPU-bound
//                          benchmarks (and those given Slicing::ShareTime)
//                          get 1/S of the minimum time in each, those given
//                          Slicing::Repeat run whole in each, the others run
//                          once, in the first slice; the round's time of a
//                          benchmark is the median of its slices' times. A
//                          spell in which the machine is slower (shorter
//                          than a round) then falls on a benchmark and its
//                          peers alike instead of on one of them
//   --quix_out=FILE        one JSON object a line for every benchmark and
//                          round: round, name, time per iteration in ns (CPU
//                          time, or wall time for benchmarks measured in real
//                          or manual time), iterations, each slice's time,
//                          the "bytes" counter, errors
//   --quix_callgrind=K     counts instructions instead of timing: each
//                          scheduled CPU-bound benchmark runs K iterations
//                          (or the count its schedule line gives) once
//                          unmeasured, then K and 2K iterations, each
//                          between callgrind's zero and dump requests (dumps
//                          named "<name>@<iterations>"); run it under
//                          valgrind --tool=callgrind. The difference of the
//                          two dumps, divided by K, is the count of one
//                          iteration without the set-up.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define QUIX_HAVE_CALLGRIND 1
#endif

#include "quixbench/cpubound.h"

namespace quixbench {

namespace {

std::map<std::string, benchmark::internal::Benchmark*>& CpuBoundBenchmarks() {
    static std::map<std::string, benchmark::internal::Benchmark*> registry;
    return registry;
}

std::map<std::string, benchmark::internal::Benchmark*>& OneCoreBenchmarks() {
    static std::map<std::string, benchmark::internal::Benchmark*> registry;
    return registry;
}

struct SliceRule {
    benchmark::internal::Benchmark* bench;
    Slicing how;
};

/// How benchmarks run in slices, by registered name (CPU-bound ones too).
std::map<std::string, SliceRule>& SlicedBenchmarks() {
    static std::map<std::string, SliceRule> registry;
    return registry;
}

/// The registered name of a scheduled one: without the suffixes Google
/// Benchmark adds for a fixed iteration count, a minimum time or the clock.
std::string RegisteredName(std::string name) {
    static const std::regex suffixes("/(iterations:[0-9]+|min_time:[0-9.]+|real_time|manual_time)");
    return std::regex_replace(name, suffixes, "");
}

/// JSON string literal of s.
std::string Quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
            continue;
        }
        out += c;
    }
    return out + "\"";
}

double NanosecondsPer(benchmark::TimeUnit unit) {
    switch (unit) {
    case benchmark::kNanosecond: return 1.0;
    case benchmark::kMicrosecond: return 1e3;
    case benchmark::kMillisecond: return 1e6;
    case benchmark::kSecond: return 1e9;
    }
    return 1.0;
}

/// The median of `values` (the mean of the middle two for an even count).
double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    const std::size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + long(mid), values.end());
    const double upper = values[mid];
    if (values.size() % 2 == 1) return upper;
    return (*std::max_element(values.begin(), values.begin() + long(mid)) + upper) / 2;
}

/// Writes one JSON line per benchmark and round when the round ends: the
/// time is the median of the round's runs (its slices), the iterations
/// their sum; "slices" lists each slice's time in the order they ran.
class LineReporter : public benchmark::BenchmarkReporter {
public:
    explicit LineReporter(std::ostream* out) : m_out(out) {}
    /// The scheduled name the next runs are recorded under (a minimum time
    /// set for slices would add to the run's own name).
    std::string recordAs;

    bool ReportContext(const Context& context) override {
        if (m_contextWritten || !m_out) return true;
        m_contextWritten = true;
        const benchmark::CPUInfo& cpu = context.cpu_info;
        *m_out << "{\"context\":{\"num_cpus\":" << cpu.num_cpus << ",\"mhz_per_cpu\":" << cpu.cycles_per_second / 1e6
               << ",\"cpu_scaling\":" << Quoted(cpu.scaling == benchmark::CPUInfo::ENABLED    ? "enabled"
                                                : cpu.scaling == benchmark::CPUInfo::DISABLED ? "disabled"
                                                                                               : "unknown")
               << ",\"library_build_type\":" << Quoted(
#ifdef NDEBUG
                                                      "release"
#else
                                                      "debug"
#endif
                                                      )
               << "}}\n";
        return true;
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        if (!m_out) return;
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            const std::string& name = recordAs;
            const bool wall = name.find("/real_time") != std::string::npos || name.find("/manual_time") != std::string::npos;
            const double ns = (wall ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime()) * NanosecondsPer(run.time_unit);
            auto [it, added] = m_index.try_emplace(name, m_round.size());
            if (added) {
                m_round.emplace_back();
                m_round.back().name = name;
                m_round.back().wall = wall;
            }
            RoundRuns& entry = m_round[it->second];
            entry.iterations += run.iterations;
            entry.runs.push_back(ns);
            if (auto bytes = run.counters.find("bytes"); bytes != run.counters.end()) entry.bytes = double(bytes->second);
            if (run.error_occurred) entry.error = run.error_message;
        }
    }

    /// Writes the round's lines and starts the next round.
    void endRound(int round) {
        if (!m_out) return;
        for (const RoundRuns& entry : m_round) {
            const double ns = Median(entry.runs);
            *m_out << "{\"round\":" << round << ",\"name\":" << Quoted(entry.name) << ",\"ns\":" << ns
                   << ",\"clock\":" << (entry.wall ? "\"wall\"" : "\"cpu\"") << ",\"iterations\":" << entry.iterations;
            if (entry.runs.size() > 1) {
                *m_out << ",\"slices\":[";
                for (std::size_t k = 0; k < entry.runs.size(); ++k) *m_out << (k ? "," : "") << entry.runs[k];
                *m_out << "]";
            }
            if (entry.bytes) *m_out << ",\"bytes\":" << *entry.bytes;
            if (entry.error) *m_out << ",\"error\":" << Quoted(*entry.error);
            *m_out << "}\n";
        }
        m_out->flush();
        m_round.clear();
        m_index.clear();
    }

private:
    struct RoundRuns {
        std::string name;
        bool wall = false;
        std::vector<double> runs;  // time per iteration of each run
        benchmark::IterationCount iterations = 0;
        std::optional<double> bytes;
        std::optional<std::string> error;
    };
    std::ostream* m_out;
    bool m_contextWritten = false;
    std::vector<RoundRuns> m_round;  // in the order first run
    std::map<std::string, std::size_t> m_index;
};

/// The regular expression that selects exactly the benchmark `name` (a
/// run name: a fixed iteration count, a minimum time set for slices or the
/// clock add to the registered name).
std::string Exactly(const std::string& name) {
    std::string re = "^";
    for (char c : RegisteredName(name)) {
        if (std::strchr("\\^$.|?*+()[]{}", c)) re += '\\';
        re += c;
    }
    return re + "(/iterations:[0-9]+|/min_time:[0-9.]+|/real_time|/manual_time)*$";
}

struct Scheduled {
    std::string name;
    long iterations = 0;  // 0: the default
};

std::vector<Scheduled> ReadSchedule(const std::string& path) {
    std::vector<Scheduled> names;
    std::ifstream in(path);
    if (!in) {
        std::cerr << "bench: cannot read the schedule " << path << "\n";
        std::exit(2);
    }
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) names.push_back({line, 0});
        else names.push_back({line.substr(0, tab), std::atol(line.c_str() + tab + 1)});
    }
    return names;
}

int RunRounds(const std::vector<Scheduled>& schedule, int firstRound, int rounds, int slices, double minTime,
              std::ostream* out) {
    LineReporter reporter(out);
    std::vector<bool> sliced;
    for (const Scheduled& s : schedule) {
        auto it = SlicedBenchmarks().find(RegisteredName(s.name));
        sliced.push_back(slices > 1 && it != SlicedBenchmarks().end());
        if (sliced.back() && it->second.how == Slicing::ShareTime) it->second.bench->MinTime(minTime / slices);
    }
    for (int r = firstRound; r < firstRound + rounds; ++r) {
        for (int slice = 0; slice < slices; ++slice) {
            const bool reverse = (r + slice) % 2 == 1;
            for (std::size_t k = 0; k < schedule.size(); ++k) {
                const std::size_t i = reverse ? schedule.size() - 1 - k : k;
                if (slice > 0 && !sliced[i]) continue;
                const Scheduled& s = schedule[i];
                reporter.recordAs = s.name;
                if (benchmark::RunSpecifiedBenchmarks(&reporter, Exactly(s.name)) == 0)
                    std::cerr << "bench: no benchmark named " << s.name << "\n";
            }
        }
        reporter.endRound(r);
    }
    return 0;
}

int CountInstructions([[maybe_unused]] const std::vector<Scheduled>& schedule, [[maybe_unused]] long defaultK) {
#ifdef QUIX_HAVE_CALLGRIND
    LineReporter quiet(nullptr);
    for (const auto& [name, iterations] : schedule) {
        const long k = iterations > 0 ? iterations : defaultK;
        auto it = CpuBoundBenchmarks().find(name);
        if (it == CpuBoundBenchmarks().end()) continue;  // not pure computation: timed only
        it->second->Iterations(k);
        benchmark::RunSpecifiedBenchmarks(&quiet, Exactly(name));  // first use: static set-up, caches
        for (long n : {k, 2 * k}) {
            it->second->Iterations(n);
            CALLGRIND_ZERO_STATS;
            benchmark::RunSpecifiedBenchmarks(&quiet, Exactly(name));
            const std::string label = name + "@" + std::to_string(n);
            CALLGRIND_DUMP_STATS_AT(label.c_str());
        }
    }
    return 0;
#else
    std::cerr << "bench: built without <valgrind/callgrind.h>: install valgrind and rebuild\n";
    return 2;
#endif
}

}  // namespace

benchmark::internal::Benchmark* RememberCpuBound(const std::string& name, benchmark::internal::Benchmark* bench) {
    CpuBoundBenchmarks()[name] = bench;
    SlicedBenchmarks()[name] = {bench, Slicing::ShareTime};
    return bench;
}

benchmark::internal::Benchmark* OnOneCore(const std::string& name, benchmark::internal::Benchmark* bench) {
    OneCoreBenchmarks()[name] = bench;
    return bench;
}

benchmark::internal::Benchmark* InSlices(const std::string& name, benchmark::internal::Benchmark* bench, Slicing how) {
    SlicedBenchmarks()[name] = {bench, how};
    return bench;
}

}  // namespace quixbench

int main(int argc, char** argv) {
    std::string schedulePath, outPath;
    int rounds = 1;
    int firstRound = 0;
    int slices = 1;
    double minTime = 0.5;  // Google Benchmark's own default
    long callgrindIterations = 0;
    bool listCpuBound = false, listOneCore = false;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&](const char* flag) { return a.substr(std::strlen(flag)); };
        if (a == "--quix_cpu_bound") listCpuBound = true;
        else if (a == "--quix_one_core") listOneCore = true;
        else if (a.rfind("--quix_schedule=", 0) == 0) schedulePath = value("--quix_schedule=");
        else if (a.rfind("--quix_rounds=", 0) == 0) rounds = std::atoi(value("--quix_rounds=").c_str());
        else if (a.rfind("--quix_first_round=", 0) == 0) firstRound = std::atoi(value("--quix_first_round=").c_str());
        else if (a.rfind("--quix_slices=", 0) == 0) slices = std::atoi(value("--quix_slices=").c_str());
        else if (a.rfind("--quix_out=", 0) == 0) outPath = value("--quix_out=");
        else if (a.rfind("--quix_callgrind=", 0) == 0) callgrindIterations = std::atol(value("--quix_callgrind=").c_str());
        else {
            if (a.rfind("--benchmark_min_time=", 0) == 0) minTime = std::atof(value("--benchmark_min_time=").c_str());
            rest.push_back(argv[i]);
        }
    }
    if (listCpuBound || listOneCore) {
        for (const auto& [name, bench] :
             listCpuBound ? quixbench::CpuBoundBenchmarks() : quixbench::OneCoreBenchmarks())
            std::cout << name << "\n";
        return 0;
    }
    int restCount = int(rest.size());
    rest.push_back(nullptr);
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 1;
    if (schedulePath.empty()) {
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    }
    const std::vector<quixbench::Scheduled> schedule = quixbench::ReadSchedule(schedulePath);
    int status = 0;
    if (callgrindIterations > 0) {
        status = quixbench::CountInstructions(schedule, callgrindIterations);
    } else {
        std::ofstream out;
        if (!outPath.empty()) {
            out.open(outPath, std::ios::app);
            if (!out) {
                std::cerr << "bench: cannot write " << outPath << "\n";
                return 2;
            }
        }
        status = quixbench::RunRounds(schedule, firstRound < 0 ? 0 : firstRound, rounds < 1 ? 1 : rounds,
                                      slices < 1 ? 1 : slices, minTime, outPath.empty() ? &std::cout : &out);
    }
    benchmark::Shutdown();
    return status;
}
