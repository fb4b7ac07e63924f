// Registration of benchmarks that are pure computation on one thread (no
// sockets, processes, sleeps or other threads). bench/run pins those to one
// core and also counts their instructions under callgrind, which gives
// ratios that do not move with the machine's load.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <utility>

namespace quixbench {

/// Records `bench` (registered as `name`) as CPU-bound; returns it.
benchmark::internal::Benchmark* RememberCpuBound(const std::string& name, benchmark::internal::Benchmark* bench);

/// benchmark::RegisterBenchmark for a CPU-bound benchmark.
template <class Fn, class... Args>
benchmark::internal::Benchmark* RegisterCpuBound(const std::string& name, Fn&& fn, Args&&... args) {
    return RememberCpuBound(name,
                            benchmark::RegisterBenchmark(name.c_str(), std::forward<Fn>(fn), std::forward<Args>(args)...));
}

}  // namespace quixbench
