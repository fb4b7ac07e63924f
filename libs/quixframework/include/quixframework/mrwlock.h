// MRWLock: a fair reader-writer lock. Requests are served in the order they
// were made (a ticket each): readers share the lock but never overtake a
// writer that asked earlier, and a writer waits until every earlier request
// has released. A thread may take the lock again while it holds it (holds
// are counted and released one by one); a read hold cannot be upgraded to a
// write hold. Waits are unlimited (-1), a single try (0) or limited (ms); a
// request that gives up leaves nothing behind. Built on std::mutex and
// std::condition_variable: a waiting thread stays awake for a few
// microseconds (most holds are shorter), then sleeps.
//
// While nothing is queued, a request is taken with one atomic update of a
// state word (holders, queue records and the ticket counter), without the
// mutex and without a queue record: a reader while no writer holds or is
// next, a writer while no one holds; a writer that finds only readers
// becomes the next one and waits for them. A request that finds a writer
// there waits awake for a few microseconds without a ticket (the order is
// set by tickets, and it has none yet), then queues in ticket order.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace Roradirezozor301 {

/// A misuse of MRWLock: 0 a waiting time below -1, 1 an upgrade from read to
/// write, 2 a release without a hold, 3 no memory for a request.
class SynchronizationException {
public:
    SynchronizationException(int number, std::string text) : m_number(number), m_text(std::move(text)) {}
    int getErrorNumber() const noexcept { return m_number; }
    const std::string& getText() const noexcept { return m_text; }

private:
    int m_number;
    std::string m_text;
};

/// One thread's request of one lock, queued in ticket order.
struct WaitingQueueElement {
    static constexpr int READ = 1;
    static constexpr int WRITE = 2;
    std::uint32_t ticket = 0;  // compared by difference, so the counter may wrap
    int mode = READ;
    int holdCount = 0;
    bool granted = false;
    bool released = false;
    // The queue (all requests) and the writers among them, both in ticket order.
    WaitingQueueElement* prev = nullptr;
    WaitingQueueElement* next = nullptr;
    WaitingQueueElement* prevWriter = nullptr;
    WaitingQueueElement* nextWriter = nullptr;
};

class MRWLock {
public:
    static constexpr int WAIT_FOREVER = -1;
    static constexpr int NO_WAIT = 0;

    MRWLock() = default;
    /// No thread may hold or wait for the lock when it goes.
    ~MRWLock() = default;
    MRWLock(const MRWLock&) = delete;
    MRWLock& operator=(const MRWLock&) = delete;

    /// True when the read hold was taken (or counted again), false when the
    /// wait ran out. Throws SynchronizationException 0 for waitMs below -1.
    bool readLock(int waitMs = WAIT_FOREVER);
    /// The same for a write hold; throws SynchronizationException 1 when the
    /// thread holds a read hold.
    bool writeLock(int waitMs = WAIT_FOREVER);
    /// Gives back one hold of the calling thread; throws
    /// SynchronizationException 2 when it holds none.
    void release();

    /// The calling thread's hold: 0 none, READ or WRITE.
    int heldMode() const;
    /// The ticket of the calling thread's hold (its place in the order of
    /// requests; 32 bits that wrap), or -1 when it holds none.
    std::int64_t heldTicket() const;
    /// Write holds released so far. (Read holds are not counted: a count
    /// would cost every read hold a third atomic update.)
    std::uint64_t releasedWrites() const;

    /// readLock, writeLock (both without a time limit) and release for code
    /// that must not meet a misuse silently: a SynchronizationException is
    /// first reported as an assertion ("lock(): should never happen,
    /// details: ...", "lockModifiy(): ...", "releaseLock(): ..."); taking
    /// then raises it on, giving back goes on. The holds below use them, and
    /// so do owners that lend their lock (the session table and sessions).
    void readLockReported();
    void writeLockReported();
    void releaseReported() noexcept;

    /// Holds the lock for reading while the object lives (waiting without
    /// limit; a misuse is reported, see readLockReported).
    class ReadHold {
    public:
        explicit ReadHold(MRWLock& lock) : m_lock(lock) { m_lock.readLockReported(); }
        ~ReadHold() { m_lock.releaseReported(); }
        ReadHold(const ReadHold&) = delete;
        ReadHold& operator=(const ReadHold&) = delete;

    private:
        MRWLock& m_lock;
    };
    /// Holds the lock for writing while the object lives (the same rules).
    class WriteHold {
    public:
        explicit WriteHold(MRWLock& lock) : m_lock(lock) { m_lock.writeLockReported(); }
        ~WriteHold() { m_lock.releaseReported(); }
        WriteHold(const WriteHold&) = delete;
        WriteHold& operator=(const WriteHold&) = delete;

    private:
        MRWLock& m_lock;
    };

    /// Whether the calling thread holds any MRWLock.
    static bool heldByThisThread() noexcept;
    /// Runs `work` on the calling thread once it holds no MRWLock: now when
    /// it holds none, else right after its last hold is released (in the
    /// order the works were given). What must never run under a lock, such
    /// as a host's callback that may call back in, goes through here.
    /// Exceptions from `work` are swallowed.
    static void whenUnlocked(std::function<void()> work);

private:
    bool readLockSlow(int waitMs);
    void releaseSlow();
    bool acquire(int mode, int waitMs);
    /// A writer that is next on the state word waits for the readers holding
    /// there to leave; false (and no trace left) when the wait ran out.
    bool awaitReaders(int waitMs);
    bool grantable(const WaitingQueueElement& e) const;
    /// Waits awake, the mutex released, until the request is grantable, a
    /// few microseconds have passed or the deadline has come; returns with
    /// the mutex held and whether the request is grantable.
    bool spin(std::unique_lock<std::mutex>& lock, const WaitingQueueElement& e,
              std::chrono::steady_clock::time_point deadline);
    /// Takes the record out of the queue and stateChange off the state word.
    void unlink(WaitingQueueElement& e, std::uint64_t stateChange);
    /// Wakes the waiters (when there are any).
    void wake(std::unique_lock<std::mutex>& lock);
    /// Takes the mutex and wakes (after a hold on the state word alone ended).
    void wakeQueued();

    // The state word: holds without a record, queue records and the next
    // ticket (the source file shows its bits). The release counter shares
    // its cache line: a writer's release finds it at hand.
    alignas(64) std::atomic<std::uint64_t> m_state{0};
    std::atomic<std::uint64_t> m_releasedWrites{0};
    alignas(64) mutable std::mutex m_monitor;
    std::condition_variable m_changed;
    int m_waiters = 0;
    // Counts wake(): a waiting request that stays awake watches it.
    std::atomic<std::uint32_t> m_generation{0};
    WaitingQueueElement* m_head = nullptr;
    WaitingQueueElement* m_tail = nullptr;
    WaitingQueueElement* m_firstWriter = nullptr;
    WaitingQueueElement* m_lastWriter = nullptr;
};

}  // namespace Roradirezozor301
