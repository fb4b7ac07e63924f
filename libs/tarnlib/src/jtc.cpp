#include "tarnlib/jtc.h"

#include <array>
#include <atomic>
#include <chrono>
#include <vector>

#define QUIX_MODULE "jtc"
#include "tarnlib/diag.h"

namespace TarnLib301 {

// ---- JTCMonitor ---------------------------------------------------------------------
//
// The monitor's own state (owner and hold count) is guarded by m_state; the
// monitor is "held" by m_owner. Waiting threads sleep on m_cond with
// m_state, so a notify issued by the holder can never be lost between a
// waiter giving the monitor up and starting to wait.

bool JTCMonitor::ownedByCaller() const { return m_holds > 0 && m_owner == std::this_thread::get_id(); }

void JTCMonitor::lock() const {
    std::unique_lock g(m_state);
    const auto me = std::this_thread::get_id();
    if (m_holds > 0 && m_owner == me) {
        ++m_holds;
        return;
    }
    m_free.wait(g, [this] { return m_holds == 0; });
    m_owner = me;
    m_holds = 1;
}

bool JTCMonitor::trylock() const {
    std::lock_guard g(m_state);
    const auto me = std::this_thread::get_id();
    if (m_holds > 0 && m_owner != me) return false;
    m_owner = me;
    ++m_holds;
    return true;
}

void JTCMonitor::unlock() const {
    std::lock_guard g(m_state);
    if (!ownedByCaller()) {
        QUIX_ASSERT_FAIL("JTCMonitor::unlock: the calling thread does not hold the monitor");
        return;
    }
    if (--m_holds == 0) {
        m_owner = std::thread::id();
        m_free.notify_one();
    }
}

void JTCMonitor::wait() const { wait(-1); }

bool JTCMonitor::wait(std::int64_t milliseconds) const {
    std::unique_lock g(m_state);
    if (!ownedByCaller()) {
        QUIX_ASSERT_FAIL("JTCMonitor::wait: the calling thread does not hold the monitor");
        return false;
    }
    const int holds = m_holds;
    m_holds = 0;
    m_owner = std::thread::id();
    m_free.notify_one();
    bool notified = true;
    constexpr std::int64_t kMaxWait = std::int64_t(1) << 40;  // about 30 years
    if (milliseconds > kMaxWait) milliseconds = kMaxWait;
    if (milliseconds < 0) m_cond.wait(g);
    else notified = m_cond.wait_for(g, std::chrono::milliseconds(milliseconds)) == std::cv_status::no_timeout;
    m_free.wait(g, [this] { return m_holds == 0; });
    m_owner = std::this_thread::get_id();
    m_holds = holds;
    return notified;
}

void JTCMonitor::notify() const {
    std::lock_guard g(m_state);
    if (!ownedByCaller()) QUIX_ASSERT_FAIL("JTCMonitor::notify: the calling thread does not hold the monitor");
    m_cond.notify_one();
}

void JTCMonitor::notifyAll() const {
    std::lock_guard g(m_state);
    if (!ownedByCaller()) QUIX_ASSERT_FAIL("JTCMonitor::notifyAll: the calling thread does not hold the monitor");
    m_cond.notify_all();
}

// ---- JTCTSS -------------------------------------------------------------------------------
//
// Each key has a generation number: odd while the key is in use, even while
// it is free. A thread's value remembers the generation it was set under,
// so a value from an earlier use of a key is never returned.

namespace {

constexpr std::int32_t kMaxKeys = 1024;

struct KeyTable {
    std::mutex mutex;
    std::array<std::atomic<std::uint32_t>, kMaxKeys> generation{};
};

KeyTable& Keys() {
    static KeyTable t;
    return t;
}

struct Slot {
    std::uint32_t generation = 0;
    void* value = nullptr;
};

thread_local std::vector<Slot> t_slots;

}  // namespace

JTCThreadKey JTCTSS::allocate() noexcept {
    auto& t = Keys();
    std::lock_guard g(t.mutex);
    for (std::int32_t k = 0; k < kMaxKeys; ++k) {
        auto gen = t.generation[k].load(std::memory_order_relaxed);
        if ((gen & 1u) == 0) {
            t.generation[k].store(gen + 1, std::memory_order_release);
            return k;
        }
    }
    return -1;
}

void JTCTSS::release(JTCThreadKey key) noexcept {
    if (key < 0 || key >= kMaxKeys) return;
    auto& t = Keys();
    std::lock_guard g(t.mutex);
    auto gen = t.generation[key].load(std::memory_order_relaxed);
    if (gen & 1u) t.generation[key].store(gen + 1, std::memory_order_release);
}

void* JTCTSS::get(JTCThreadKey key) noexcept {
    if (key < 0 || key >= kMaxKeys) return nullptr;
    auto gen = Keys().generation[key].load(std::memory_order_acquire);
    if ((gen & 1u) == 0 || static_cast<std::size_t>(key) >= t_slots.size()) return nullptr;
    const Slot& s = t_slots[static_cast<std::size_t>(key)];
    return s.generation == gen ? s.value : nullptr;
}

bool JTCTSS::set(JTCThreadKey key, void* value) noexcept {
    if (key < 0 || key >= kMaxKeys) return false;
    auto gen = Keys().generation[key].load(std::memory_order_acquire);
    if ((gen & 1u) == 0) return false;
    try {
        if (static_cast<std::size_t>(key) >= t_slots.size()) t_slots.resize(static_cast<std::size_t>(key) + 1);
    } catch (...) {
        return false;
    }
    t_slots[static_cast<std::size_t>(key)] = Slot{gen, value};
    return true;
}

// ---- adoption -------------------------------------------------------------------------------------

namespace {
constinit thread_local int t_adoptions = 0;
}  // namespace

JTCAdoptCurrentThread::JTCAdoptCurrentThread() noexcept { ++t_adoptions; }

JTCAdoptCurrentThread::~JTCAdoptCurrentThread() { --t_adoptions; }

bool JTCAdoptCurrentThread::IsAdopted() noexcept { return t_adoptions > 0; }

}  // namespace TarnLib301
