/*
 * Exercises TerminatingThread's start, stop, wake and join, the recursive CS_Wrapper, the JTC
 * monitor and mutex, thread-specific keys and thread adoption. Sleeper's promises let a test wait
 * for a known point in run() instead of sleeping for a guessed time. OtherThreadCanLock probes a
 * lock from a separate thread, because the owner of a recursive lock could always take it again,
 * which would prove nothing. Misuse is checked by looking for the expected message in an
 * AssertCapture.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include "tarnlib/diag.h"
#include "tarnlib/jtc.h"
#include "tarnlib/locks.h"
#include "tarnlib/thread.h"

using namespace TarnLib301;

namespace {

// A thread that sleeps `sleepMs` once per loop and records what each sleep
// returned, until stopped (checked after each sleep, so a stop that comes
// early still meets a sleep) or `rounds` sleeps are done.
class Sleeper : public TerminatingThread {
public:
    Sleeper(std::int64_t sleepMs, int rounds) : TerminatingThread("Sleeper"), m_sleepMs(sleepMs), m_rounds(rounds) {}
    // Stops and joins before the members are destroyed, because run() uses the counters and
    // promises.
    ~Sleeper() override { stopAndJoin(); }

    std::atomic<int> earlyWakes{0};
    std::atomic<int> fullSleeps{0};
    // A promise can be set only once: started is set when run() begins, and firstSleepDone only
    // after the first sleep.
    std::promise<void> started;
    std::promise<void> firstSleepDone;
    // Points at a flag the test owns, so that it can see run() had ended by the time the
    // destructor returned.
    std::atomic<bool>* finished = nullptr;  // set when run() returns

protected:
    void run() override {
        started.set_value();
        for (int i = 0; i < m_rounds; ++i) {
            // A true result means the sleep was cut short, and it is counted as an early wake.
            if (sleep_with_stop_alarm(m_sleepMs)) ++earlyWakes;
            else ++fullSleeps;
            if (i == 0) firstSleepDone.set_value();
            if (isStopped()) break;
        }
        if (finished) *finished = true;
    }

private:
    std::int64_t m_sleepMs;
    int m_rounds;
};

class Thrower : public TerminatingThread {
protected:
    void run() override { throw std::runtime_error("boom"); }
};

class SelfJoiner : public TerminatingThread {
protected:
    void run() override { join(); }
};

// Whether another thread can take `lock` right now (it gives it back at once).
template <class L>
bool OtherThreadCanLock(L& lock) {
    // launch::async runs the probe on another thread; the requires-expression calls try_lock or
    // trylock, whichever the lock type has.
    return std::async(std::launch::async, [&] {
               bool ok;
               if constexpr (requires { lock.try_lock(); }) ok = lock.try_lock();
               else ok = lock.trylock();
               if (ok) lock.unlock();
               return ok;
           }).get();
}

// 120 s, so a test that returns quickly shows that a stop or wake reached the sleep.
constexpr std::int64_t kLong = 120000;  // a sleep that only an alarm can cut short

}  // namespace

TEST(TerminatingThread, StopEndsALongSleepAtOnce) {
    Sleeper t(kLong, 1);
    ASSERT_TRUE(t.start());
    // A thread that is already running refuses a second start.
    EXPECT_FALSE(t.start());
    // Makes sure the stop arrives once run() is under way.
    t.started.get_future().wait();
    t.stop();
    t.join();
    EXPECT_TRUE(t.isStopped());
    EXPECT_FALSE(t.isRunning());
    EXPECT_EQ(t.earlyWakes.load(), 1);
    EXPECT_EQ(t.fullSleeps.load(), 0);
}

TEST(TerminatingThread, AwakeCutsOneSleepWithoutStopping) {
    Sleeper t(kLong, 2);
    t.awake();  // pending before the thread even sleeps: kept, not lost
    ASSERT_TRUE(t.start());
    // The pending awake ended the first sleep, so the next awake is aimed at the second; both
    // count as early wakes.
    t.firstSleepDone.get_future().wait();
    EXPECT_FALSE(t.isStopped());
    t.awake();  // wakes the second sleep
    t.join();
    EXPECT_EQ(t.earlyWakes.load(), 2);
    EXPECT_FALSE(t.isStopped());
}

TEST(TerminatingThread, ShortSleepRunsOut) {
    Sleeper t(5, 3);
    ASSERT_TRUE(t.start());
    t.join();
    EXPECT_EQ(t.fullSleeps.load(), 3);
    EXPECT_EQ(t.earlyWakes.load(), 0);
}

TEST(TerminatingThread, ExceptionInRunIsReportedAndEndsTheThread) {
    AssertCapture asserts;
    Thrower t;
    ASSERT_TRUE(t.start());
    t.join();
    EXPECT_TRUE(asserts.contains("TerminatingThread::run threw an exception"));
    EXPECT_FALSE(t.isRunning());
}

TEST(TerminatingThread, JoinWithoutStartAndJoinFromItself) {
    Sleeper idle(1, 1);
    idle.join();  // never started: returns at once
    AssertCapture asserts;
    SelfJoiner t;
    ASSERT_TRUE(t.start());
    while (t.isRunning()) std::this_thread::yield();
    t.join();
    EXPECT_TRUE(asserts.contains("TerminatingThread::join called by the thread itself"));
}

TEST(TerminatingThread, DestroyingARunningThreadStopsIt) {
    std::atomic<bool> finished{false};
    auto t = std::make_unique<Sleeper>(kLong, 1000);
    t->finished = &finished;
    ASSERT_TRUE(t->start());
    t->started.get_future().wait();
    t.reset();  // returns once run() has ended, long before the sleeps would
    EXPECT_TRUE(finished.load());
}

TEST(CS_Wrapper, IsRecursiveAndExcludesOtherThreads) {
    CS_Wrapper cs;
    cs.Lock();
    {
        CS_Lock again(cs);
        EXPECT_FALSE(OtherThreadCanLock(cs));
    }
    EXPECT_FALSE(OtherThreadCanLock(cs));
    cs.Unlock();
    EXPECT_TRUE(OtherThreadCanLock(cs));
    CS_Wrapper copy(cs);  // copies are fresh locks
    cs.Lock();
    EXPECT_TRUE(OtherThreadCanLock(copy));
    cs.Unlock();
}

TEST(JTCMonitor, WaitReleasesEveryHoldAndTakesThemBack) {
    JTCMonitor m;
    bool ready = false;
    m.lock();
    m.lock();  // held twice
    std::thread producer([&] {
        JTCSynchronized sync(m);  // only possible while the waiter waits
        ready = true;
        m.notify();
    });
    while (!ready) m.wait();
    producer.join();
    // Both holds are back: the other thread cannot take the monitor until
    // both are given up.
    EXPECT_FALSE(OtherThreadCanLock(m));
    m.unlock();
    EXPECT_FALSE(OtherThreadCanLock(m));
    m.unlock();
    EXPECT_TRUE(OtherThreadCanLock(m));
}

TEST(JTCMonitor, NotifyAllWakesEveryWaiterAndTimedWaitRunsOut) {
    JTCMonitor m;
    int generation = 0;
    std::atomic<int> woken{0}, waiting{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            JTCSynchronized sync(m);
            ++waiting;
            while (generation == 0) m.wait();
            ++woken;
        });
    while (waiting < 3) std::this_thread::yield();
    {
        JTCSynchronized sync(m);
        generation = 1;
        m.notifyAll();
    }
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken.load(), 3);

    JTCSynchronized sync(m);
    // Nothing notifies, so the 10 ms wait runs out and returns false.
    EXPECT_FALSE(m.wait(10));
}

TEST(JTCMonitor, UsingItWithoutHoldingItIsReported) {
    AssertCapture asserts;
    JTCMonitor m;
    m.notify();
    m.unlock();
    // Waiting without holding the monitor returns false, besides being reported.
    EXPECT_FALSE(m.wait(1));
    EXPECT_TRUE(asserts.contains("JTCMonitor::notify: the calling thread does not hold the monitor"));
    EXPECT_TRUE(asserts.contains("JTCMonitor::unlock: the calling thread does not hold the monitor"));
    EXPECT_TRUE(asserts.contains("JTCMonitor::wait: the calling thread does not hold the monitor"));
}

TEST(JTCRecursiveMutex, GuardsAScope) {
    JTCRecursiveMutex mx;
    {
        JTCSynchronized a(mx);
        JTCSynchronized b(mx);
        EXPECT_FALSE(OtherThreadCanLock(mx));
    }
    EXPECT_TRUE(OtherThreadCanLock(mx));
}

TEST(JTCTSS, ValuesArePerThreadAndDieWithTheirKey) {
    int mine = 1, theirs = 2;
    JTCThreadKey key = JTCTSS::allocate();
    ASSERT_GE(key, 0);
    EXPECT_EQ(JTCTSS::get(key), nullptr);
    ASSERT_TRUE(JTCTSS::set(key, &mine));
    std::thread other([&] {
        // A new thread starts with no value for the key, although the main thread has set one.
        EXPECT_EQ(JTCTSS::get(key), nullptr);
        JTCTSS::set(key, &theirs);
        EXPECT_EQ(JTCTSS::get(key), &theirs);
    });
    other.join();
    EXPECT_EQ(JTCTSS::get(key), &mine);

    JTCTSS::release(key);
    EXPECT_EQ(JTCTSS::get(key), nullptr);
    // After release, the key reads null and refuses to store.
    EXPECT_FALSE(JTCTSS::set(key, &mine));
    JTCThreadKey again = JTCTSS::allocate();
    ASSERT_EQ(again, key);  // the slot is reused but starts empty
    EXPECT_EQ(JTCTSS::get(again), nullptr);
    JTCTSS::release(again);

    // A negative key and a key far out of range both read null and refuse to store.
    EXPECT_EQ(JTCTSS::get(-1), nullptr);
    EXPECT_FALSE(JTCTSS::set(1 << 20, &mine));
}

TEST(JTCAdoptCurrentThread, AdoptionsNestAndBelongToTheirThread) {
    // Adoption is tracked per thread: the end of the inner scope leaves the outer adoption in
    // place, and another thread does not see this thread's adoption.
    EXPECT_FALSE(JTCAdoptCurrentThread::IsAdopted());
    {
        JTCAdoptCurrentThread outer;
        {
            JTCAdoptCurrentThread inner;
            EXPECT_TRUE(JTCAdoptCurrentThread::IsAdopted());
        }
        EXPECT_TRUE(JTCAdoptCurrentThread::IsAdopted()) << "the inner adoption ended the outer one";
        bool other = true;
        std::thread([&] { other = JTCAdoptCurrentThread::IsAdopted(); }).join();
        EXPECT_FALSE(other) << "another thread counts as adopted";
    }
    EXPECT_FALSE(JTCAdoptCurrentThread::IsAdopted());
}
