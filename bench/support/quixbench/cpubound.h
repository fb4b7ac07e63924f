// Registration of benchmarks that are pure computation on one thread (no
// sockets, processes, sleeps or other threads). bench/run pins those to one
// core and also counts their instructions under callgrind, which gives
// ratios that do not move with the machine's load. Also how other
// benchmarks run in bench/run's slices and which run on one core with the
// processes they start.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <utility>

namespace quixbench {

/// Records `bench` (registered as `name`) as CPU-bound; returns it.
benchmark::internal::Benchmark* RememberCpuBound(const std::string& name, benchmark::internal::Benchmark* bench);

/// Records `bench` (registered as `name`) as one that bench/run runs pinned
/// to one core together with the processes it starts (servers started by
/// the benchmark program inherit the pinning): a call between processes
/// then hands over on one core, which costs the same from process to
/// process, while a hand-over to another core of a virtual machine costs
/// a wake-up of that core, in some processes and not in others. Returns it.
benchmark::internal::Benchmark* OnOneCore(const std::string& name, benchmark::internal::Benchmark* bench);

/// How a benchmark that is not CPU-bound runs in bench/run's slices of a
/// round (benchmain.cpp; CPU-bound ones always share their time):
/// ShareTime: 1/S of the minimum time in each of the S slices; Repeat: the
/// whole benchmark (a fixed iteration count) in every slice. The round's
/// time is the median of the slices' times. A benchmark given neither runs
/// once a round.
enum class Slicing { ShareTime, Repeat };

/// Records how `bench` (registered as `name`) runs in slices; returns it.
benchmark::internal::Benchmark* InSlices(const std::string& name, benchmark::internal::Benchmark* bench, Slicing how);

/// benchmark::RegisterBenchmark for a CPU-bound benchmark.
template <class Fn, class... Args>
benchmark::internal::Benchmark* RegisterCpuBound(const std::string& name, Fn&& fn, Args&&... args) {
    return RememberCpuBound(name,
                            benchmark::RegisterBenchmark(name.c_str(), std::forward<Fn>(fn), std::forward<Args>(args)...));
}

}  // namespace quixbench
