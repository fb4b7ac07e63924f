#include <quixframework/mrwlock.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <tarnlib/diag.h>

using namespace Roradirezozor301;
using namespace std::chrono_literals;

namespace {

/// Runs `f` on another thread and gives its result (joined by get()).
template <class F>
auto OnOtherThread(F f) {
    return std::async(std::launch::async, std::move(f));
}

int ErrorNumberOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const SynchronizationException& e) {
        return e.getErrorNumber();
    }
    return -1;
}

}  // namespace

TEST(MRWLock, MisuseRaisesItsNumber) {
    MRWLock lock;
    EXPECT_EQ(ErrorNumberOf([&] { lock.readLock(-2); }), 0);
    EXPECT_EQ(ErrorNumberOf([&] { lock.writeLock(-2); }), 0);
    EXPECT_EQ(ErrorNumberOf([&] { lock.release(); }), 2);
    ASSERT_TRUE(lock.readLock());
    EXPECT_EQ(ErrorNumberOf([&] { lock.writeLock(); }), 1);
    lock.release();
    EXPECT_EQ(ErrorNumberOf([&] { lock.release(); }), 2);
}

// The holds (and the session layer's lock, lockModify and releaseLock,
// which use the same calls) report a misuse as an assertion with its
// details: taking raises it on, giving back goes on.
TEST(MRWLock, HoldsReportAMisuse) {
    MRWLock lock;
    {
        TarnLib301::AssertCapture asserts;
        MRWLock::ReadHold read(lock);
        EXPECT_THROW(MRWLock::WriteHold upgrade(lock), SynchronizationException);
        EXPECT_EQ(asserts.texts(),
                  std::vector<std::string>{"lockModifiy(): should never happen, details: upgrade to write lock is not supported"});
    }
    EXPECT_EQ(lock.heldMode(), 0) << "the read hold was not given back";
    TarnLib301::AssertCapture asserts;
    lock.releaseReported();  // nothing held
    EXPECT_EQ(asserts.texts(), std::vector<std::string>{"releaseLock(): should never happen, details: Not holding a lock"});
}

TEST(MRWLock, HoldsOfOneThreadAreCountedAndReleasedOneByOne) {
    MRWLock lock;
    ASSERT_TRUE(lock.writeLock());
    ASSERT_TRUE(lock.readLock());
    ASSERT_TRUE(lock.writeLock(0));
    EXPECT_EQ(lock.heldMode(), WaitingQueueElement::WRITE);
    for (int i = 0; i < 2; ++i) {
        lock.release();
        EXPECT_FALSE(OnOtherThread([&] { return lock.readLock(0); }).get()) << "released too early";
    }
    lock.release();
    EXPECT_EQ(lock.heldMode(), 0);
    EXPECT_TRUE(OnOtherThread([&] {
                    const bool ok = lock.readLock(0);
                    if (ok) lock.release();
                    return ok;
                }).get());
    EXPECT_EQ(lock.releasedWrites(), 1u);
}

TEST(MRWLock, ASingleTryThatFailsLeavesNoRecordBehind) {
    MRWLock lock;
    ASSERT_TRUE(lock.readLock());
    EXPECT_FALSE(OnOtherThread([&] { return lock.writeLock(0); }).get());
    // No writer is queued: another reader still gets in at once.
    EXPECT_TRUE(OnOtherThread([&] {
                    const bool ok = lock.readLock(0);
                    if (ok) lock.release();
                    return ok;
                }).get());
    lock.release();
    EXPECT_TRUE(OnOtherThread([&] {
                    const bool ok = lock.writeLock(0);
                    if (ok) lock.release();
                    return ok;
                }).get());
}

TEST(MRWLock, ReadersDoNotOvertakeAnEarlierWriter) {
    MRWLock lock;
    ASSERT_TRUE(lock.readLock());
    std::promise<void> writerHolds, writerMayRelease;
    auto writer = OnOtherThread([&] {
        lock.writeLock();
        writerHolds.set_value();
        writerMayRelease.get_future().wait();
        lock.release();
    });
    // The writer is queued once the writer thread is blocked; a single try of
    // a later reader must fail while it waits, though only readers hold.
    bool refused = false;
    for (int i = 0; i < 200 && !refused; ++i) {
        refused = !OnOtherThread([&] {
                       const bool ok = lock.readLock(0);
                       if (ok) lock.release();
                       return ok;
                   }).get();
        if (!refused) std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(refused);
    lock.release();
    writerHolds.get_future().wait();
    writerMayRelease.set_value();
    writer.get();
}

TEST(MRWLock, AWriterThatGivesUpWakesTheRequestsBehindIt) {
    MRWLock lock;
    ASSERT_TRUE(lock.readLock());
    std::atomic<bool> writerQueued{false};
    auto writer = OnOtherThread([&] {
        writerQueued = true;
        return lock.writeLock(300);
    });
    while (!writerQueued) std::this_thread::yield();
    std::this_thread::sleep_for(50ms);
    // Queued behind the writer; granted when the writer gives up, while this
    // thread still reads.
    auto reader = OnOtherThread([&] {
        const bool ok = lock.readLock();
        if (ok) lock.release();
        return ok;
    });
    EXPECT_FALSE(writer.get());
    EXPECT_EQ(reader.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(reader.get());
    lock.release();
}

// A writer that took the lock while nobody else wanted it holds without a
// queue record; the requests that came while it held must still wait for it
// and be woken by its release (readers and a writer, waiting without limit
// and with one).
TEST(MRWLock, RequestsThatCameDuringAnUncontendedWriteAreWokenByItsRelease) {
    MRWLock lock;
    ASSERT_TRUE(lock.writeLock());
    std::atomic<int> inside{0};
    auto request = [&](bool write, int waitMs) {
        return OnOtherThread([&lock, &inside, write, waitMs] {
            if (!(write ? lock.writeLock(waitMs) : lock.readLock(waitMs))) return false;
            ++inside;
            lock.release();
            return true;
        });
    };
    std::vector<std::future<bool>> waiting;
    waiting.push_back(request(false, MRWLock::WAIT_FOREVER));
    waiting.push_back(request(true, 20000));
    waiting.push_back(request(false, 20000));
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(request(false, 0).get()) << "a reader got in beside the writer";
    EXPECT_FALSE(request(true, 20).get()) << "a second writer got in";
    EXPECT_EQ(inside.load(), 0);
    lock.release();
    for (auto& w : waiting) {
        ASSERT_EQ(w.wait_for(3s), std::future_status::ready) << "a request was not woken";
        EXPECT_TRUE(w.get());
    }
    EXPECT_EQ(inside.load(), 3);
}

// Many threads take read and write holds (nested too) with every kind of
// waiting time. Checked: a writer is never with anyone else and a reader
// never with a writer (counters); the grants follow the tickets (a log of
// grants and releases: a writer's grant comes after the release of every
// request with a smaller ticket, and before the grant of every request with
// a larger one); and every thread ends (no lost wake-up, no deadlock).
TEST(MRWLock, RandomUseKeepsTheOrderAndExclusion) {
    MRWLock lock;
    constexpr int kThreads = 6, kOps = 3000;
    std::atomic<int> readers{0}, writers{0}, violations{0};
    struct Entry {
        std::int64_t ticket;
        int mode;
        bool grant;
    };
    std::mutex logMutex;
    std::vector<Entry> log;
    auto record = [&](std::int64_t ticket, int mode, bool grant) {
        std::lock_guard g(logMutex);
        log.push_back({ticket, mode, grant});
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::mt19937 rng(1234 + t);
            for (int i = 0; i < kOps; ++i) {
                const bool write = rng() % 5 == 0;
                const int wait = std::array<int, 4>{-1, -1, 0, 2}[rng() % 4];
                if (!(write ? lock.writeLock(wait) : lock.readLock(wait))) continue;
                const std::int64_t ticket = lock.heldTicket();
                record(ticket, write ? 2 : 1, true);
                if (write) {
                    if (writers.fetch_add(1) != 0 || readers.load() != 0) ++violations;
                } else {
                    readers.fetch_add(1);
                    if (writers.load() != 0) ++violations;
                }
                if (rng() % 4 == 0) {  // a nested hold of the same mode
                    (write ? lock.writeLock() : lock.readLock());
                    lock.release();
                }
                std::this_thread::yield();
                (write ? writers : readers).fetch_sub(1);
                record(ticket, write ? 2 : 1, false);
                lock.release();
            }
        });
    auto done = std::async(std::launch::async, [&] {
        for (auto& th : threads) th.join();
    });
    ASSERT_EQ(done.wait_for(120s), std::future_status::ready) << "threads did not end: a lost wake-up or deadlock";
    EXPECT_EQ(violations.load(), 0);

    // Position of each ticket's grant and release in the log.
    std::map<std::int64_t, std::pair<std::size_t, std::size_t>> at;
    std::map<std::int64_t, int> modeOf;
    for (std::size_t i = 0; i < log.size(); ++i) {
        auto& slot = at[log[i].ticket];
        (log[i].grant ? slot.first : slot.second) = i;
        modeOf[log[i].ticket] = log[i].mode;
    }
    int orderViolations = 0;
    for (const auto& [ticket, pos] : at) {
        if (modeOf[ticket] != 2) continue;
        for (const auto& [other, otherPos] : at) {
            if (other < ticket && otherPos.second > pos.first) ++orderViolations;  // released after this writer's grant
            if (other > ticket && otherPos.first < pos.first) ++orderViolations;   // granted before this writer
        }
    }
    EXPECT_EQ(orderViolations, 0);
}
