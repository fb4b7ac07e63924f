#include <quixframework/mrwlock.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <vector>

namespace Roradirezozor301 {

namespace {

/// The locks this thread holds or waits for, with its request of each. A
/// thread holds few locks at a time, so a short vector beats any map.
struct Held {
    const MRWLock* lock;
    WaitingQueueElement* request;
};
thread_local std::vector<Held> t_held;
/// Requests this thread made before and may use again.
thread_local std::vector<std::unique_ptr<WaitingQueueElement>> t_spare;

Held* FindHeld(const MRWLock* lock) {
    for (auto& h : t_held)
        if (h.lock == lock) return &h;
    return nullptr;
}

WaitingQueueElement* NewRequest() {
    if (!t_spare.empty()) {
        WaitingQueueElement* e = t_spare.back().release();
        t_spare.pop_back();
        *e = WaitingQueueElement{};
        return e;
    }
    return new WaitingQueueElement;
}

void ForgetRequest(const MRWLock* lock, WaitingQueueElement* e) {
    auto it = std::find_if(t_held.begin(), t_held.end(), [lock](const Held& h) { return h.lock == lock; });
    if (it != t_held.end()) {
        *it = t_held.back();
        t_held.pop_back();
    }
    // Kept for the next request of this thread; a few are enough.
    if (t_spare.size() < 8) {
        try {
            t_spare.emplace_back(e);
            return;
        } catch (const std::bad_alloc&) {
        }
    }
    delete e;
}

}  // namespace

bool MRWLock::grantable(const WaitingQueueElement& e) const {
    if (e.mode == WaitingQueueElement::WRITE) return m_head == &e;
    // A reader waits only for writers that asked before it.
    return !m_firstWriter || m_firstWriter->ticket > e.ticket;
}

void MRWLock::unlink(WaitingQueueElement& e) {
    (e.prev ? e.prev->next : m_head) = e.next;
    (e.next ? e.next->prev : m_tail) = e.prev;
    if (e.mode == WaitingQueueElement::WRITE) {
        (e.prevWriter ? e.prevWriter->nextWriter : m_firstWriter) = e.nextWriter;
        (e.nextWriter ? e.nextWriter->prevWriter : m_lastWriter) = e.prevWriter;
    }
    e.prev = e.next = e.prevWriter = e.nextWriter = nullptr;
}

bool MRWLock::acquire(int mode, int waitMs) {
    WaitingQueueElement* e = nullptr;
    try {
        t_held.reserve(t_held.size() + 1);
        e = NewRequest();
    } catch (const std::bad_alloc&) {
        throw SynchronizationException(3, "Out of memory");
    }
    e->mode = mode;
    std::unique_lock lock(m_monitor);
    e->ticket = m_nextTicket++;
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
            if (waitMs == WAIT_FOREVER) {
                m_changed.wait(lock, [&] { return grantable(*e); });
                granted = true;
            } else {
                granted = m_changed.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return grantable(*e); });
            }
            --m_waiters;
        }
        if (!granted) {
            // Gone without a trace: requests behind this one may be grantable now.
            unlink(*e);
            e->released = true;
            const bool wake = m_waiters > 0;
            lock.unlock();
            if (wake) m_changed.notify_all();
            ForgetRequest(this, e);
            return false;
        }
    }
    e->granted = true;
    e->holdCount = 1;
    lock.unlock();
    t_held.push_back(Held{this, e});  // room was reserved above
    return true;
}

bool MRWLock::readLock(int waitMs) {
    if (waitMs < WAIT_FOREVER) throw SynchronizationException(0, "invalid waiting time");
    if (Held* h = FindHeld(this)) {
        ++h->request->holdCount;
        return true;
    }
    return acquire(WaitingQueueElement::READ, waitMs);
}

bool MRWLock::writeLock(int waitMs) {
    if (waitMs < WAIT_FOREVER) throw SynchronizationException(0, "Invalid wait time");
    if (Held* h = FindHeld(this)) {
        if (h->request->mode == WaitingQueueElement::READ)
            throw SynchronizationException(1, "upgrade to write lock is not supported");
        ++h->request->holdCount;
        return true;
    }
    return acquire(WaitingQueueElement::WRITE, waitMs);
}

void MRWLock::release() {
    Held* h = FindHeld(this);
    if (!h) throw SynchronizationException(2, "Not holding a lock");
    WaitingQueueElement* e = h->request;
    if (--e->holdCount > 0) return;
    bool wake;
    {
        std::lock_guard lock(m_monitor);
        unlink(*e);
        e->released = true;
        (e->mode == WaitingQueueElement::WRITE ? m_releasedWrites : m_releasedReads) += 1;
        wake = m_waiters > 0;
    }
    if (wake) m_changed.notify_all();
    ForgetRequest(this, e);
}

int MRWLock::heldMode() const {
    const Held* h = FindHeld(this);
    return h ? h->request->mode : 0;
}

std::int64_t MRWLock::heldTicket() const {
    const Held* h = FindHeld(this);
    return h ? h->request->ticket : -1;
}

std::uint64_t MRWLock::releasedReads() const {
    std::lock_guard lock(m_monitor);
    return m_releasedReads;
}

std::uint64_t MRWLock::releasedWrites() const {
    std::lock_guard lock(m_monitor);
    return m_releasedWrites;
}

}  // namespace Roradirezozor301
