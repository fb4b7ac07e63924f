// The main of every benchmark group. Without options of its own it runs
// like Google Benchmark's main. bench/run drives it with these (given
// before any --benchmark_* option, which Google Benchmark reads as usual):
//
//   --quix_cpu_bound       prints the names registered as CPU-bound, one a
//                          line, and exits
//   --quix_schedule=FILE   the benchmarks to run, one exact name a line, in
//                          that order; a name may be followed by a tab and
//                          its iteration count for --quix_callgrind
//   --quix_rounds=N        runs the schedule N times, every other round in
//                          reverse order (ours, peer, peer, ours, ...), so
//                          that each pair is measured side by side in time
//   --quix_first_round=N   numbers the rounds from N (bench/run spreads the
//                          rounds over several processes); the order of a
//                          round follows its number
//   --quix_out=FILE        one JSON object a line for every run: round,
//                          name, time per iteration in ns (CPU time, or wall
//                          time for benchmarks measured in real or manual
//                          time), iterations, the "bytes" counter, errors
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

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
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

/// Writes every run as one JSON line, tagged with the current round.
class LineReporter : public benchmark::BenchmarkReporter {
public:
    explicit LineReporter(std::ostream* out) : m_out(out) {}
    int round = 0;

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
            const std::string name = run.benchmark_name();
            const bool wall = name.find("/real_time") != std::string::npos || name.find("/manual_time") != std::string::npos;
            const double ns = (wall ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime()) * NanosecondsPer(run.time_unit);
            *m_out << "{\"round\":" << round << ",\"name\":" << Quoted(name) << ",\"ns\":" << ns
                   << ",\"clock\":" << (wall ? "\"wall\"" : "\"cpu\"") << ",\"iterations\":" << run.iterations;
            if (auto it = run.counters.find("bytes"); it != run.counters.end()) *m_out << ",\"bytes\":" << double(it->second);
            if (run.error_occurred) *m_out << ",\"error\":" << Quoted(run.error_message);
            *m_out << "}\n";
        }
        m_out->flush();
    }

private:
    std::ostream* m_out;
    bool m_contextWritten = false;
};

/// The regular expression that selects exactly `name` (with the suffix a
/// fixed iteration count adds to it).
std::string Exactly(const std::string& name) {
    std::string re = "^";
    for (char c : name) {
        if (std::strchr("\\^$.|?*+()[]{}", c)) re += '\\';
        re += c;
    }
    return re + "(/iterations:[0-9]+)?$";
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

int RunRounds(const std::vector<Scheduled>& schedule, int firstRound, int rounds, std::ostream* out) {
    LineReporter reporter(out);
    for (int r = firstRound; r < firstRound + rounds; ++r) {
        reporter.round = r;
        std::vector<Scheduled> order = schedule;
        if (r % 2 == 1) order.assign(schedule.rbegin(), schedule.rend());
        for (const Scheduled& s : order)
            if (benchmark::RunSpecifiedBenchmarks(&reporter, Exactly(s.name)) == 0)
                std::cerr << "bench: no benchmark named " << s.name << "\n";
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
    return bench;
}

}  // namespace quixbench

int main(int argc, char** argv) {
    std::string schedulePath, outPath;
    int rounds = 1;
    int firstRound = 0;
    long callgrindIterations = 0;
    bool listCpuBound = false;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&](const char* flag) { return a.substr(std::strlen(flag)); };
        if (a == "--quix_cpu_bound") listCpuBound = true;
        else if (a.rfind("--quix_schedule=", 0) == 0) schedulePath = value("--quix_schedule=");
        else if (a.rfind("--quix_rounds=", 0) == 0) rounds = std::atoi(value("--quix_rounds=").c_str());
        else if (a.rfind("--quix_first_round=", 0) == 0) firstRound = std::atoi(value("--quix_first_round=").c_str());
        else if (a.rfind("--quix_out=", 0) == 0) outPath = value("--quix_out=");
        else if (a.rfind("--quix_callgrind=", 0) == 0) callgrindIterations = std::atol(value("--quix_callgrind=").c_str());
        else rest.push_back(argv[i]);
    }
    if (listCpuBound) {
        for (const auto& [name, bench] : quixbench::CpuBoundBenchmarks()) std::cout << name << "\n";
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
        status = quixbench::RunRounds(schedule, firstRound < 0 ? 0 : firstRound, rounds < 1 ? 1 : rounds, outPath.empty() ? &std::cout : &out);
    }
    benchmark::Shutdown();
    return status;
}
