#define QUIX_MODULE "mrwlock"

#include <quixframework/mrwlock.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <vector>

#include <tarnlib/sstring.h>

#include "report.h"

namespace Roradirezozor301 {

namespace {

/// How long a queued request waits awake before it sleeps, and how long a
/// writer watches readers leave before it queues. Handing the lock from one
/// running thread to another takes well under a microsecond; waking a
/// sleeping thread takes the scheduler several, so a short wait awake saves
/// most hand-overs between short holds, and a long hold costs a waiter no
/// more than this.
constexpr std::chrono::microseconds kSpinTime{5};

inline void CpuRelax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield" ::: "memory");
#endif
}

// The state word: readers holding on the word alone (bits 0-14), a writer
// that is next and waits for those readers (bit 15), queue records (bits
// 16-30: requests waiting, and writers and the rare readers holding, with a
// record), a writer holding on the word alone (bit 31), the next ticket
// (bits 32-63).
constexpr std::uint64_t kReader = 1;
constexpr std::uint64_t kReaderMask = 0x7FFF;
constexpr std::uint64_t kPending = std::uint64_t(1) << 15;
constexpr std::uint64_t kQueued = std::uint64_t(1) << 16;
constexpr std::uint64_t kQueuedMask = std::uint64_t(0x7FFF) << 16;
constexpr std::uint64_t kWriter = std::uint64_t(1) << 31;
constexpr std::uint64_t kTicket = std::uint64_t(1) << 32;

/// A wait awake: each look at the state word first relaxes the processor;
/// over() says when the time to wait awake (or the request's deadline) has
/// come. The clock is read once every 64 looks.
class AwakeWait {
public:
    explicit AwakeWait(int waitMs) : m_waitMs(waitMs) {}
    bool over() {
        CpuRelax();
        if (m_looks++ % 64 != 0) return false;
        const auto now = std::chrono::steady_clock::now();
        if (m_looks == 1) {
            m_until = now + kSpinTime;
            if (m_waitMs != MRWLock::WAIT_FOREVER)
                m_until = std::min(m_until, now + std::chrono::milliseconds(m_waitMs));
            return false;
        }
        return now >= m_until;
    }

private:
    int m_waitMs;
    unsigned m_looks = 0;
    std::chrono::steady_clock::time_point m_until{};
};

/// Sleeps on `changed` until `ready` holds (true) or the deadline has come
/// (false; time_point::max() waits without limit), counted in `waiters`
/// meanwhile so that wake-ups are sent.
template <class Ready>
bool Sleep(std::condition_variable& changed, std::unique_lock<std::mutex>& lock, int& waiters,
           std::chrono::steady_clock::time_point deadline, Ready ready) {
    ++waiters;
    bool ok = true;
    if (deadline == std::chrono::steady_clock::time_point::max())
        changed.wait(lock, ready);
    else
        ok = changed.wait_until(lock, deadline, ready);
    --waiters;
    return ok;
}

std::uint32_t TicketOf(std::uint64_t state) { return static_cast<std::uint32_t>(state >> 32); }
/// True when ticket a was given out before ticket b (the counter may wrap).
bool Before(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) < 0; }

/// A hold of this thread: the lock, the mode, the count and the queue record
/// (none for a hold on the state word alone).
struct Held {
    const MRWLock* lock;
    int mode;
    int count;
    std::uint32_t ticket;
    WaitingQueueElement* request;
};

/// The locks this thread holds, and records it may use again. A thread holds
/// few locks at a time, so a short vector beats any map.
struct ThreadHolds {
    std::vector<Held> held;
    std::vector<std::unique_ptr<WaitingQueueElement>> spare;
    /// Work to run once the thread holds no lock (whenUnlocked).
    std::vector<std::function<void()>> deferred;

    Held* find(const MRWLock* lock) {
        for (auto& h : held)
            if (h.lock == lock) return &h;
        return nullptr;
    }
    void forget(Held* h) {
        *h = held.back();
        held.pop_back();
    }
    WaitingQueueElement* newRequest() {
        if (spare.empty()) return new WaitingQueueElement;
        WaitingQueueElement* e = spare.back().release();
        spare.pop_back();
        *e = WaitingQueueElement{};
        return e;
    }
    void recycle(WaitingQueueElement* e) noexcept {
        if (spare.size() < 8) {
            try {
                spare.emplace_back(e);
                return;
            } catch (const std::bad_alloc&) {
            }
        }
        delete e;
    }
};

// The default model, so that a host may load the library with dlopen
// (initial-exec would need room in the static TLS block, which a library
// loaded later may not find); tests/dlopen shows such a host. The holds are
// reached through a plain pointer, which needs no initialisation check on
// every access (a thread_local object with a destructor does); the object
// behind it is made on the thread's first use and goes when the thread ends.
thread_local ThreadHolds* t_holdsOfThread = nullptr;

struct ThreadHoldsOwner {
    std::unique_ptr<ThreadHolds> holds;
    ~ThreadHoldsOwner() { t_holdsOfThread = nullptr; }
};

[[gnu::noinline]] ThreadHolds& NewThreadHolds() {
    thread_local ThreadHoldsOwner owner;
    if (!owner.holds) owner.holds = std::make_unique<ThreadHolds>();
    t_holdsOfThread = owner.holds.get();
    return *owner.holds;
}

/// The calling thread's holds.
inline ThreadHolds& Holds() {
    ThreadHolds* holds = t_holdsOfThread;
    return __builtin_expect(holds != nullptr, 1) ? *holds : NewThreadHolds();
}

}  // namespace

bool MRWLock::grantable(const WaitingQueueElement& e) const {
    const std::uint64_t s = m_state.load(std::memory_order_acquire);
    if (s & (kWriter | kPending)) return false;
    if (e.mode == WaitingQueueElement::WRITE) return m_head == &e && (s & kReaderMask) == 0;
    // A reader waits only for writers that asked before it.
    return !m_firstWriter || !Before(m_firstWriter->ticket, e.ticket);
}

void MRWLock::unlink(WaitingQueueElement& e, std::uint64_t stateChange) {
    (e.prev ? e.prev->next : m_head) = e.next;
    (e.next ? e.next->prev : m_tail) = e.prev;
    if (e.mode == WaitingQueueElement::WRITE) {
        (e.prevWriter ? e.prevWriter->nextWriter : m_firstWriter) = e.nextWriter;
        (e.nextWriter ? e.nextWriter->prevWriter : m_lastWriter) = e.prevWriter;
    }
    if (stateChange) m_state.fetch_sub(stateChange, std::memory_order_release);
    e.prev = e.next = e.prevWriter = e.nextWriter = nullptr;
    e.released = true;
}

void MRWLock::wake(std::unique_lock<std::mutex>& lock) {
    m_generation.fetch_add(1, std::memory_order_release);
    const bool anyone = m_waiters > 0;
    lock.unlock();
    if (anyone) m_changed.notify_all();
}

void MRWLock::wakeQueued() {
    std::unique_lock lock(m_monitor);
    wake(lock);
}

bool MRWLock::spin(std::unique_lock<std::mutex>& lock, const WaitingQueueElement& e,
                   std::chrono::steady_clock::time_point deadline) {
    const auto until = std::min(deadline, std::chrono::steady_clock::now() + kSpinTime);
    // Every change that may grant a queued request goes through wake(),
    // which counts it under the mutex; so a count read under the mutex, after
    // the request was found not grantable, moves before the request can
    // become grantable.
    std::uint32_t seen = m_generation.load(std::memory_order_relaxed);
    lock.unlock();
    for (unsigned i = 1;; ++i) {
        CpuRelax();
        if (m_generation.load(std::memory_order_acquire) != seen) {
            lock.lock();
            if (grantable(e)) return true;
            seen = m_generation.load(std::memory_order_relaxed);
            lock.unlock();
        }
        if (i % 64 == 0 && std::chrono::steady_clock::now() >= until) break;
    }
    lock.lock();
    return grantable(e);
}

bool MRWLock::awaitReaders(int waitMs) {
    const auto deadline = waitMs == WAIT_FOREVER ? std::chrono::steady_clock::time_point::max()
                                                 : std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    AwakeWait awake(waitMs);
    const auto readersGone = [this] { return (m_state.load(std::memory_order_acquire) & kReaderMask) == 0; };
    // No reader can come in while this writer is next, so their count only
    // drops; the last one to leave wakes the sleepers.
    bool gone = readersGone();
    while (!gone && !awake.over()) gone = readersGone();
    if (!gone) {
        std::unique_lock lock(m_monitor);
        gone = Sleep(m_changed, lock, m_waiters, deadline, readersGone);
        if (!gone) {
            // Gone without a trace: the requests that waited for it may go.
            m_state.fetch_sub(kPending, std::memory_order_release);
            wake(lock);
            return false;
        }
    }
    m_state.fetch_add(kWriter - kPending, std::memory_order_acquire);
    return true;
}

bool MRWLock::acquire(int mode, int waitMs) {
    ThreadHolds& holds = Holds();
    if (holds.held.size() == holds.held.capacity()) {
        try {
            holds.held.reserve(holds.held.size() + 1);
        } catch (const std::bad_alloc&) {
            throw SynchronizationException(3, "Out of memory");
        }
    }
    // While nothing is queued, a request is taken on the state word alone: a
    // reader while no writer holds or is next, a writer while no one holds.
    // A writer that finds only readers holding becomes the next one (it takes
    // its ticket; later requests wait for it) and waits for them to leave. A
    // request that finds a writer holding or next waits awake for a few
    // microseconds, without a ticket, before it queues.
    const bool read = mode == WaitingQueueElement::READ;
    AwakeWait awake(waitMs);
    for (std::uint64_t s = m_state.load(std::memory_order_relaxed); (s & kQueuedMask) == 0;) {
        if ((s & (kWriter | kPending)) == 0) {
            if (read && (s & kReaderMask) == kReaderMask) break;  // the count is full: queue
            const std::uint64_t add = read ? kReader : (s & kReaderMask) == 0 ? kWriter : kPending;
            if (add == kPending && waitMs == NO_WAIT) break;
            if (!m_state.compare_exchange_weak(s, s + kTicket + add, std::memory_order_acquire,
                                               std::memory_order_relaxed))
                continue;
            if (add == kPending && !awaitReaders(waitMs)) return false;
            holds.held.push_back(Held{this, mode, 1, TicketOf(s), nullptr});  // room was reserved above
            return true;
        }
        if (waitMs == NO_WAIT || awake.over()) break;
        s = m_state.load(std::memory_order_relaxed);
    }
    WaitingQueueElement* e = nullptr;
    try {
        e = holds.newRequest();
    } catch (const std::bad_alloc&) {
        throw SynchronizationException(3, "Out of memory");
    }
    e->mode = mode;
    std::unique_lock lock(m_monitor);
    e->ticket = TicketOf(m_state.fetch_add(kTicket + kQueued, std::memory_order_acq_rel));
    e->prev = m_tail;
    (m_tail ? m_tail->next : m_head) = e;
    m_tail = e;
    if (mode == WaitingQueueElement::WRITE) {
        e->prevWriter = m_lastWriter;
        (m_lastWriter ? m_lastWriter->nextWriter : m_firstWriter) = e;
        m_lastWriter = e;
    }
    if (!grantable(*e)) {
        bool granted = false;
        if (waitMs != NO_WAIT) {
            const auto deadline = waitMs == WAIT_FOREVER
                                      ? std::chrono::steady_clock::time_point::max()
                                      : std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
            granted = spin(lock, *e, deadline);
            if (!granted) granted = Sleep(m_changed, lock, m_waiters, deadline, [&] { return grantable(*e); });
        }
        if (!granted) {
            // Gone without a trace: requests behind this one may be grantable now.
            unlink(*e, kQueued);
            wake(lock);
            holds.recycle(e);
            return false;
        }
    }
    e->granted = true;
    e->holdCount = 1;
    const std::uint32_t ticket = e->ticket;
    if (mode == WaitingQueueElement::READ) {
        // A granted reader holds on the state word like the others (its record
        // turned into a count of the word in one step), so that its release
        // needs no mutex and the writers behind it wait for that count to
        // drop to zero. Only when the count is full does it keep its record.
        std::uint64_t s = m_state.load(std::memory_order_relaxed);
        while ((s & kReaderMask) != kReaderMask) {
            if (m_state.compare_exchange_weak(s, s + kReader - kQueued, std::memory_order_acquire,
                                              std::memory_order_relaxed)) {
                unlink(*e, 0);
                lock.unlock();
                holds.recycle(e);
                e = nullptr;
                break;
            }
        }
    }
    if (lock.owns_lock()) lock.unlock();
    holds.held.push_back(Held{this, mode, 1, ticket, e});  // room was reserved above
    return true;
}

bool MRWLock::readLock(int waitMs) {
    // The common case in a few instructions: a thread that holds no lock
    // asks while nothing is queued and no writer holds or is next: one
    // atomic update of the state word.
    ThreadHolds* holds = t_holdsOfThread;
    if (__builtin_expect(holds != nullptr && holds->held.empty() && holds->held.capacity() != 0 &&
                             waitMs >= WAIT_FOREVER,
                         1)) {
        std::uint64_t s = m_state.load(std::memory_order_relaxed);
        if ((s & (kQueuedMask | kWriter | kPending)) == 0 && (s & kReaderMask) != kReaderMask &&
            m_state.compare_exchange_strong(s, s + kTicket + kReader, std::memory_order_acquire,
                                            std::memory_order_relaxed)) {
            if (holds->held.size() == holds->held.capacity()) __builtin_unreachable();  // checked above
            holds->held.push_back(Held{this, WaitingQueueElement::READ, 1, TicketOf(s), nullptr});
            return true;
        }
    }
    return readLockSlow(waitMs);
}

bool MRWLock::readLockSlow(int waitMs) {
    if (waitMs < WAIT_FOREVER) throw SynchronizationException(0, "invalid waiting time");
    ThreadHolds& holds = Holds();
    if (Held* h = holds.find(this)) {
        ++h->count;
        return true;
    }
    return acquire(WaitingQueueElement::READ, waitMs);
}

bool MRWLock::writeLock(int waitMs) {
    if (waitMs < WAIT_FOREVER) throw SynchronizationException(0, "Invalid wait time");
    ThreadHolds& holds = Holds();
    if (Held* h = holds.find(this)) {
        if (h->mode == WaitingQueueElement::READ) throw SynchronizationException(1, "upgrade to write lock is not supported");
        ++h->count;
        return true;
    }
    return acquire(WaitingQueueElement::WRITE, waitMs);
}

namespace {

/// Runs the thread's deferred work (and what that work defers in turn).
void RunDeferred(ThreadHolds& holds) noexcept {
    while (!holds.deferred.empty() && holds.held.empty()) {
        std::vector<std::function<void()>> work;
        work.swap(holds.deferred);
        for (auto& w : work) {
            try {
                w();
            } catch (...) {
                // Deferred work never breaks the release that ran it.
            }
        }
    }
}

/// Runs the deferred work when the scope ends, if the thread then holds no lock.
struct DeferredRunner {
    ThreadHolds& holds;
    ~DeferredRunner() {
        if (holds.held.empty() && !holds.deferred.empty()) RunDeferred(holds);
    }
};

}  // namespace

bool MRWLock::heldByThisThread() noexcept { return !Holds().held.empty(); }

void MRWLock::whenUnlocked(std::function<void()> work) {
    ThreadHolds& holds = Holds();
    if (holds.held.empty()) {
        try {
            work();
        } catch (...) {
        }
        return;
    }
    holds.deferred.push_back(std::move(work));
}

void MRWLock::release() {
    // The common case: the thread's only hold, a read hold on the state word.
    ThreadHolds* holds = t_holdsOfThread;
    if (__builtin_expect(holds != nullptr && holds->held.size() == 1, 1)) {
        const Held& h = holds->held.front();
        if (h.lock == this && h.count == 1 && h.request == nullptr && h.mode == WaitingQueueElement::READ) {
            holds->held.pop_back();
            const std::uint64_t s = m_state.fetch_sub(kReader, std::memory_order_release);
            // The last reader wakes a writer that is next or queued requests.
            if ((s & kReaderMask) == kReader && (s & (kQueuedMask | kPending)) != 0) wakeQueued();
            if (__builtin_expect(!holds->deferred.empty(), 0)) RunDeferred(*holds);
            return;
        }
    }
    releaseSlow();
}

void MRWLock::releaseSlow() {
    ThreadHolds& holds = Holds();
    Held* h = holds.find(this);
    if (!h) throw SynchronizationException(2, "Not holding a lock");
    if (--h->count > 0) return;
    WaitingQueueElement* e = h->request;
    const int mode = h->mode;
    holds.forget(h);
    DeferredRunner runner{holds};
    // Counted before the hold ends: once it has, the lock may go.
    if (mode == WaitingQueueElement::WRITE) m_releasedWrites.fetch_add(1, std::memory_order_relaxed);
    if (!e) {
        // A hold on the word alone. When queued requests may now be granted,
        // they are woken under the mutex, so the wake-up cannot be lost: a
        // request that found itself not grantable checked under the mutex.
        const std::uint64_t s = m_state.fetch_sub(mode == WaitingQueueElement::READ ? kReader : kWriter,
                                                  std::memory_order_release);
        const bool lastReader = mode == WaitingQueueElement::READ && (s & kReaderMask) == kReader;
        if ((s & kQueuedMask) != 0 ? mode == WaitingQueueElement::WRITE || lastReader : lastReader && (s & kPending))
            wakeQueued();
        return;
    }
    {
        std::unique_lock lock(m_monitor);
        unlink(*e, kQueued);
        wake(lock);
    }
    holds.recycle(e);
}

int MRWLock::heldMode() const {
    const Held* h = Holds().find(this);
    return h ? h->mode : 0;
}

std::int64_t MRWLock::heldTicket() const {
    const Held* h = Holds().find(this);
    return h ? static_cast<std::int64_t>(h->ticket) : -1;
}

std::uint64_t MRWLock::releasedWrites() const { return m_releasedWrites.load(std::memory_order_relaxed); }

// ---- holds that report a misuse -------------------------------------------------------------------

namespace {

/// Runs `take`; a misuse it meets is reported with `pattern` and raised on.
template <class Take>
void TakeReported(const char16_t* pattern, Take take) {
    try {
        take();
    } catch (const SynchronizationException& e) {
        QUIX_REPORT(pattern, TarnLib301::SWCharString::FromUtf8(e.getText()));
        throw;
    }
}

}  // namespace

void MRWLock::readLockReported() {
    TakeReported(u"lock(): should never happen, details: %1", [this] { readLock(WAIT_FOREVER); });
}

void MRWLock::writeLockReported() {
    TakeReported(u"lockModifiy(): should never happen, details: %1", [this] { writeLock(WAIT_FOREVER); });
}

void MRWLock::releaseReported() noexcept {
    try {
        release();
    } catch (const SynchronizationException& e) {
        QUIX_REPORT(u"releaseLock(): should never happen, details: %1", TarnLib301::SWCharString::FromUtf8(e.getText()));
    }
}

}  // namespace Roradirezozor301
