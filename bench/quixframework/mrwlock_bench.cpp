// The fair reader-writer lock beside std::shared_mutex: one read lock and
// release, alone and with several threads (some of them writing). Times
// are per lock-and-release, averaged over every thread's operations.
#include <benchmark/benchmark.h>

#include <quixframework/mrwlock.h>

#include <chrono>
#include <shared_mutex>
#include <thread>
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

/// `threads` threads, each making kOpsPerThread requests, every
/// `writeEvery`-th a write (0: none). The "iteration time" reported is the
/// time per request, so the number of iterations is fixed.
template <class L>
void Run(benchmark::State& state, int threads, int writeEvery) {
    L lock;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&lock, writeEvery] {
                for (int i = 0; i < kOpsPerThread; ++i) {
                    if (writeEvery && i % writeEvery == 0)
                        lock.write();
                    else
                        lock.read();
                }
            });
        for (auto& th : pool) th.join();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count() / (double(threads) * kOpsPerThread));
    }
}

void RunOurs(benchmark::State& state, int threads, int writeEvery) { Run<Ours>(state, threads, writeEvery); }
void RunStd(benchmark::State& state, int threads, int writeEvery) { Run<Std>(state, threads, writeEvery); }

}  // namespace

#define QUIX_RWLOCK_PAIR(label, threads, writeEvery)                                                   \
    BENCHMARK_CAPTURE(RunOurs, ours, threads, writeEvery)->Name("rwlock/" label "/quixlib")->UseManualTime()->Iterations(30); \
    BENCHMARK_CAPTURE(RunStd, std, threads, writeEvery)->Name("rwlock/" label "/std-shared-mutex")->UseManualTime()->Iterations(30)

QUIX_RWLOCK_PAIR("read-1-thread", 1, 0);
QUIX_RWLOCK_PAIR("2-threads-10pct-writes", 2, 10);
QUIX_RWLOCK_PAIR("4-threads-10pct-writes", 4, 10);
