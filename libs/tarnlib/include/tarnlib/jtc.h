// The small thread-library classes: a monitor (a recursive lock with a
// condition to wait on and notify), a recursive mutex, a scope guard for
// either, thread-specific storage slots and the thread-adoption scope
// object.
//
// JTCMonitor works like a Java monitor: lock it, then wait (which releases
// every hold the thread has and takes them all back before returning),
// notify or notifyAll. Waiting and notifying require holding the monitor;
// doing so without it is reported as an assertion (the call still proceeds
// as far as it safely can). Waits may also end spuriously, so callers test
// their condition in a loop.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace TarnLib301 {

class JTCMonitor {
public:
    JTCMonitor() = default;
    /// A copy is a new, unlocked monitor.
    JTCMonitor(const JTCMonitor&) noexcept {}
    JTCMonitor& operator=(const JTCMonitor&) noexcept { return *this; }
    virtual ~JTCMonitor() = default;

    void lock() const;
    void unlock() const;
    bool trylock() const;
    /// Waits until notified.
    void wait() const;
    /// Waits until notified or until `milliseconds` have passed; false when
    /// the time ran out. A negative time waits without limit.
    bool wait(std::int64_t milliseconds) const;
    void notify() const;
    void notifyAll() const;

private:
    bool ownedByCaller() const;  // m_state held

    mutable std::mutex m_state;
    mutable std::condition_variable m_free;  // the monitor became free
    mutable std::condition_variable m_cond;  // notify / notifyAll
    mutable std::thread::id m_owner;
    mutable int m_holds = 0;
};

class JTCRecursiveMutex {
public:
    JTCRecursiveMutex() = default;
    /// A copy is a new, unlocked mutex.
    JTCRecursiveMutex(const JTCRecursiveMutex&) noexcept {}
    JTCRecursiveMutex& operator=(const JTCRecursiveMutex&) noexcept { return *this; }

    void lock() const { m_mutex.lock(); }
    void unlock() const { m_mutex.unlock(); }
    bool trylock() const { return m_mutex.try_lock(); }

private:
    mutable std::recursive_mutex m_mutex;
};

/// Holds a monitor or mutex (anything with lock and unlock) for a scope.
class JTCSynchronized {
public:
    explicit JTCSynchronized(const JTCMonitor& m) : m_monitor(&m) { m.lock(); }
    explicit JTCSynchronized(const JTCRecursiveMutex& m) : m_mutex(&m) { m.lock(); }
    ~JTCSynchronized() {
        if (m_monitor) m_monitor->unlock();
        else m_mutex->unlock();
    }
    JTCSynchronized(const JTCSynchronized&) = delete;
    JTCSynchronized& operator=(const JTCSynchronized&) = delete;

private:
    const JTCMonitor* m_monitor = nullptr;
    const JTCRecursiveMutex* m_mutex = nullptr;
};

/// Thread-specific storage: a process-wide slot (key) holding one pointer
/// per thread, null until that thread sets it. Nothing is deleted when a
/// thread ends or a key is released: the pointers belong to the caller.
/// A released key may be handed out again; a thread never sees a value that
/// was set under an earlier use of the key.
using JTCThreadKey = std::int32_t;

class JTCTSS {
public:
    /// A new key, or -1 when none can be made.
    static JTCThreadKey allocate() noexcept;
    /// Gives the key back; its values are forgotten in every thread.
    static void release(JTCThreadKey key) noexcept;
    /// The calling thread's value, or null (also for an invalid key).
    static void* get(JTCThreadKey key) noexcept;
    /// Sets the calling thread's value; false for an invalid key.
    static bool set(JTCThreadKey key, void* value) noexcept;
};

/// Makes a thread that the thread library did not start usable by it for a
/// scope. Every thread may call the library here, so adopting changes
/// nothing else; it states where a foreign thread enters, and IsAdopted
/// tells whether the calling thread is inside such a scope (adoptions nest).
class JTCAdoptCurrentThread {
public:
    JTCAdoptCurrentThread() noexcept;
    ~JTCAdoptCurrentThread();
    JTCAdoptCurrentThread(const JTCAdoptCurrentThread&) = delete;
    JTCAdoptCurrentThread& operator=(const JTCAdoptCurrentThread&) = delete;

    /// True while the calling thread is adopted.
    static bool IsAdopted() noexcept;
};

}  // namespace TarnLib301
