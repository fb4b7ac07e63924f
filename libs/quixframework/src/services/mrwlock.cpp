#include <quixframework/mrwlock.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <vector>

namespace Roradirezozor301 {

namespace {

constexpr std::uint64_t kReader = 1;
constexpr std::uint64_t kReaderMask = 0xFFFF;
constexpr std::uint64_t kWriter = std::uint64_t(1) << 16;
constexpr std::uint64_t kWriterMask = std::uint64_t(0xFFFF) << 16;
constexpr std::uint64_t kTicket = std::uint64_t(1) << 32;

std::uint32_t TicketOf(std::uint64_t state) { return static_cast<std::uint32_t>(state >> 32); }
/// True when ticket a was given out before ticket b (the counter may wrap).
bool Before(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) < 0; }

/// A hold of this thread: the lock, the mode, the count and the queue record
/// (none for a reader that came in on the state word alone).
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

// Initial-exec: the holds are looked up on every request, and the general
// model would call into the dynamic loader each time.
__attribute__((tls_model("initial-exec"))) thread_local ThreadHolds t_holds;

}  // namespace

bool MRWLock::grantable(const WaitingQueueElement& e) const {
    if (e.mode == WaitingQueueElement::WRITE)
        return m_head == &e && (m_state.load(std::memory_order_acquire) & kReaderMask) == 0;
    // A reader waits only for writers that asked before it.
    return !m_firstWriter || !Before(m_firstWriter->ticket, e.ticket);
}

void MRWLock::unlink(WaitingQueueElement& e) {
    (e.prev ? e.prev->next : m_head) = e.next;
    (e.next ? e.next->prev : m_tail) = e.prev;
    if (e.mode == WaitingQueueElement::WRITE) {
        (e.prevWriter ? e.prevWriter->nextWriter : m_firstWriter) = e.nextWriter;
        (e.nextWriter ? e.nextWriter->prevWriter : m_lastWriter) = e.prevWriter;
        m_state.fetch_sub(kWriter, std::memory_order_release);
    }
    e.prev = e.next = e.prevWriter = e.nextWriter = nullptr;
    e.released = true;
}

void MRWLock::wake(std::unique_lock<std::mutex>& lock) {
    const bool anyone = m_waiters > 0;
    lock.unlock();
    if (anyone) m_changed.notify_all();
}

bool MRWLock::acquire(int mode, int waitMs) {
    ThreadHolds& holds = t_holds;
    try {
        holds.held.reserve(holds.held.size() + 1);
    } catch (const std::bad_alloc&) {
        throw SynchronizationException(3, "Out of memory");
    }
    // A reader comes in on the state word while no writer asks.
    if (mode == WaitingQueueElement::READ) {
        std::uint64_t s = m_state.load(std::memory_order_relaxed);
        while ((s & kWriterMask) == 0 && (s & kReaderMask) != kReaderMask) {
            if (m_state.compare_exchange_weak(s, s + kReader + kTicket, std::memory_order_acquire,
                                              std::memory_order_relaxed)) {
                holds.held.push_back(Held{this, mode, 1, TicketOf(s), nullptr});
                return true;
            }
        }
    }
    WaitingQueueElement* e = nullptr;
    try {
        e = holds.newRequest();
    } catch (const std::bad_alloc&) {
        throw SynchronizationException(3, "Out of memory");
    }
    e->mode = mode;
    std::unique_lock lock(m_monitor);
    e->ticket = TicketOf(m_state.fetch_add(kTicket + (mode == WaitingQueueElement::WRITE ? kWriter : 0),
                                           std::memory_order_acq_rel));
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
            ++m_waiters;
            const auto ready = [&] { return grantable(*e); };
            if (waitMs == WAIT_FOREVER) {
                m_changed.wait(lock, ready);
                granted = true;
            } else {
                granted = m_changed.wait_for(lock, std::chrono::milliseconds(waitMs), ready);
            }
            --m_waiters;
        }
        if (!granted) {
            // Gone without a trace: requests behind this one may be grantable now.
            unlink(*e);
            wake(lock);
            holds.recycle(e);
            return false;
        }
    }
    e->granted = true;
    e->holdCount = 1;
    const std::uint32_t ticket = e->ticket;
    if (mode == WaitingQueueElement::READ &&
        (m_state.load(std::memory_order_relaxed) & kReaderMask) != kReaderMask) {
        // A granted reader holds on the state word like the others, so that
        // its release does not need the mutex; the writers behind it wait
        // for the count of those readers to drop to zero.
        m_state.fetch_add(kReader, std::memory_order_acquire);
        unlink(*e);
        lock.unlock();
        holds.recycle(e);
        e = nullptr;
    } else {
        lock.unlock();
    }
    holds.held.push_back(Held{this, mode, 1, ticket, e});  // room was reserved above
    return true;
}

bool MRWLock::readLock(int waitMs) {
    if (waitMs < WAIT_FOREVER) throw SynchronizationException(0, "invalid waiting time");
    if (Held* h = t_holds.find(this)) {
        ++h->count;
        return true;
    }
    return acquire(WaitingQueueElement::READ, waitMs);
}

bool MRWLock::writeLock(int waitMs) {
    if (waitMs < WAIT_FOREVER) throw SynchronizationException(0, "Invalid wait time");
    if (Held* h = t_holds.find(this)) {
        if (h->mode == WaitingQueueElement::READ) throw SynchronizationException(1, "upgrade to write lock is not supported");
        ++h->count;
        return true;
    }
    return acquire(WaitingQueueElement::WRITE, waitMs);
}

void MRWLock::release() {
    ThreadHolds& holds = t_holds;
    Held* h = holds.find(this);
    if (!h) throw SynchronizationException(2, "Not holding a lock");
    if (--h->count > 0) return;
    WaitingQueueElement* e = h->request;
    const int mode = h->mode;
    holds.forget(h);
    if (!e) {
        // A reader without a record: the writer waiting for the last such
        // reader is woken under the mutex, so the wake-up cannot be lost.
        const std::uint64_t s = m_state.fetch_sub(kReader, std::memory_order_release) - kReader;
        m_releasedReads.fetch_add(1, std::memory_order_relaxed);
        if ((s & kReaderMask) == 0 && (s & kWriterMask) != 0) {
            std::unique_lock lock(m_monitor);
            wake(lock);
        }
        return;
    }
    {
        std::unique_lock lock(m_monitor);
        unlink(*e);
        (mode == WaitingQueueElement::WRITE ? m_releasedWrites : m_releasedReads).fetch_add(1, std::memory_order_relaxed);
        wake(lock);
    }
    holds.recycle(e);
}

int MRWLock::heldMode() const {
    const Held* h = t_holds.find(this);
    return h ? h->mode : 0;
}

std::int64_t MRWLock::heldTicket() const {
    const Held* h = t_holds.find(this);
    return h ? static_cast<std::int64_t>(h->ticket) : -1;
}

std::uint64_t MRWLock::releasedReads() const { return m_releasedReads.load(std::memory_order_relaxed); }

std::uint64_t MRWLock::releasedWrites() const { return m_releasedWrites.load(std::memory_order_relaxed); }

}  // namespace Roradirezozor301
