// The fair reader-writer lock beside std::shared_mutex: one read lock and
// release, alone and with several threads (some of them writing). Times
// are per lock-and-release, averaged over every thread's operations.
#include <benchmark/benchmark.h>

#include <quixframework/mrwlock.h>

#include "quixbench/cpubound.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <shared_mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Roradirezozor301::MRWLock;

constexpr int kOpsPerThread = 20000;

struct Ours {
    MRWLock lock;
    void read() {
        lock.readLock();
        lock.release();
    }
    void write() {
        lock.writeLock();
        lock.release();
    }
};

struct Std {
    std::shared_mutex lock;
    void read() {
        lock.lock_shared();
        lock.unlock_shared();
    }
    void write() {
        lock.lock();
        lock.unlock();
    }
};

/// One run: `threads` threads, each making kOpsPerThread requests, every
/// `writeEvery`-th a write (0: none); gives the time per request. The clock
/// starts when every thread is running (no thread gets a head start alone
/// while the others are being created) and stops when the last one is done.
template <class L>
double OneRun(L& lock, int threads, int writeEvery) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&lock, &ready, &go, writeEvery] {
            ready.fetch_add(1);
            while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
            for (int i = 0; i < kOpsPerThread; ++i) {
                if (writeEvery && i % writeEvery == 0)
                    lock.write();
                else
                    lock.read();
            }
        });
    while (ready.load() < threads) std::this_thread::yield();
    const auto start = std::chrono::steady_clock::now();
    go.store(true, std::memory_order_release);
    for (auto& th : pool) th.join();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / (double(threads) * kOpsPerThread);
}

/// The "iteration time" is the time per request: the median of kRuns runs,
/// so that a run in which the machine took a core away for a while (a
/// thread preempted while holding, or while others wait for it) does not
/// move the figure.
template <class L>
void Run(benchmark::State& state, int threads, int writeEvery) {
    constexpr int kRuns = 31;
    L lock;
    for (auto _ : state) {
        std::vector<double> times;
        for (int r = 0; r < kRuns; ++r) times.push_back(OneRun(lock, threads, writeEvery));
        std::nth_element(times.begin(), times.begin() + kRuns / 2, times.end());
        state.SetIterationTime(times[kRuns / 2]);
    }
}

void RunOurs(benchmark::State& state, int threads, int writeEvery) { Run<Ours>(state, threads, writeEvery); }
void RunStd(benchmark::State& state, int threads, int writeEvery) { Run<Std>(state, threads, writeEvery); }

// Each runs whole in every slice of a round: a pair's figures then come
// from the same stretches of the round.
const bool registered = [] {
    struct Case {
        const char* label;
        int threads;
        int writeEvery;
    };
    for (const Case& c : {Case{"read-1-thread", 1, 0}, Case{"2-threads-10pct-writes", 2, 10},
                          Case{"4-threads-10pct-writes", 4, 10}}) {
        const std::string base = std::string("rwlock/") + c.label;
        for (auto [side, run] : {std::pair{"/quixlib", &RunOurs}, std::pair{"/std-shared-mutex", &RunStd}})
            quixbench::InSlices(base + side,
                                benchmark::RegisterBenchmark((base + side).c_str(), run, c.threads, c.writeEvery)
                                    ->UseManualTime()
                                    ->Iterations(1),
                                quixbench::Slicing::Repeat);
    }
    return true;
}();

}  // namespace
