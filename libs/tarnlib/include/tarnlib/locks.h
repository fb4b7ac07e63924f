// Critical sections and interlocked counters.
//
// CS_Wrapper is a recursive lock (the owning thread may lock it again; each
// Lock needs its Unlock); CS_Lock holds one for a scope. SInterlockedInt32s
// is an atomic 32-bit counter; the SInterlocked* operations on it wrap
// around on overflow like the machine's two's-complement arithmetic.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace TarnLib301 {

class CS_Wrapper {
public:
    CS_Wrapper() = default;
    /// A copy is a new, unlocked lock (objects holding one stay copyable).
    CS_Wrapper(const CS_Wrapper&) noexcept {}
    CS_Wrapper& operator=(const CS_Wrapper&) noexcept { return *this; }

    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }
    /// Takes the lock when that is possible without waiting.
    bool TryLock() { return m_mutex.try_lock(); }

    // The standard Lockable names, so std::lock_guard and friends work.
    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }
    bool try_lock() { return m_mutex.try_lock(); }

private:
    std::recursive_mutex m_mutex;
};

/// Holds a CS_Wrapper from construction to destruction.
class CS_Lock {
public:
    explicit CS_Lock(CS_Wrapper& cs) : m_cs(cs) { m_cs.Lock(); }
    ~CS_Lock() { m_cs.Unlock(); }
    CS_Lock(const CS_Lock&) = delete;
    CS_Lock& operator=(const CS_Lock&) = delete;

private:
    CS_Wrapper& m_cs;
};

using SInterlockedInt32s = std::atomic<std::int32_t>;

/// Adds `value` to `target`; returns the value before the addition.
inline std::int32_t SInterlockedExchangeAdd(SInterlockedInt32s& target, std::int32_t value) noexcept {
    return target.fetch_add(value, std::memory_order_acq_rel);
}
/// Adds one; returns the new value.
inline std::int32_t SInterlockedIncrement(SInterlockedInt32s& target) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(target.fetch_add(1, std::memory_order_acq_rel)) + 1u);
}
/// Subtracts one; returns the new value.
inline std::int32_t SInterlockedDecrement(SInterlockedInt32s& target) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(target.fetch_sub(1, std::memory_order_acq_rel)) - 1u);
}
/// Stores `value`; returns the value before.
inline std::int32_t SInterlockedExchange(SInterlockedInt32s& target, std::int32_t value) noexcept {
    return target.exchange(value, std::memory_order_acq_rel);
}
/// Stores `value` when `target` equals `comparand`; returns the value before.
inline std::int32_t SInterlockedCompareExchange(SInterlockedInt32s& target, std::int32_t value,
                                                std::int32_t comparand) noexcept {
    target.compare_exchange_strong(comparand, value, std::memory_order_acq_rel);
    return comparand;
}

}  // namespace TarnLib301
