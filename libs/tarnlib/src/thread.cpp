/*
 * Runs a derived class's run() on its own std::thread and lets other threads stop it. stop() sets
 * a flag and wakes any wait in sleep_with_stop_alarm, and join() waits for the thread to end. The
 * destructor does both if the thread is still joinable. m_mutex guards the flags and the thread
 * handle, and start() succeeds only once per object.
 */
#include "tarnlib/thread.h"

#include <pthread.h>

#include <chrono>
#include <exception>
#include <system_error>

#define QUIX_MODULE "thread"
#include "tarnlib/diag.h"

namespace TarnLib301 {

TerminatingThread::TerminatingThread(std::string name) : m_name(std::move(name)) {}

TerminatingThread::~TerminatingThread() {
    // Last resort only: see the header about derived classes.
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id()) {
            QUIX_ASSERT_FAIL("TerminatingThread destroyed by its own thread");
            // Detaching lets the destructor finish without the thread trying to join itself.
            m_thread.detach();
            return;
        }
        stopAndJoin();
    }
}

bool TerminatingThread::start() {
    std::lock_guard g(m_mutex);
    if (m_started) return false;
    try {
        // m_running is set before the thread exists, so isRunning() is true right after a
        // successful start. It is reset if std::thread throws.
        m_running = true;
        m_thread = std::thread(&TerminatingThread::threadMain, this);
    } catch (const std::system_error& e) {
        m_running = false;
        STrace(1, "thread", "TerminatingThread " + m_name + ": cannot start: " + e.what());
        return false;
    }
    m_started = true;
    return true;
}

void TerminatingThread::threadMain() {
    // The system keeps at most 15 bytes of a thread name.
    std::string shortName = m_name.substr(0, 15);
    pthread_setname_np(pthread_self(), shortName.c_str());
    try {
        run();
    } catch (const std::exception& e) {
        STrace(1, "thread", "TerminatingThread " + m_name + ": run() ended by an exception: " + e.what());
        QUIX_ASSERT_FAIL("TerminatingThread::run threw an exception");
    } catch (...) {
        STrace(1, "thread", "TerminatingThread " + m_name + ": run() ended by an unknown exception");
        QUIX_ASSERT_FAIL("TerminatingThread::run threw an exception");
    }
    // m_running goes false only after run() has returned or thrown. Exceptions are logged and
    // asserted, never rethrown.
    std::lock_guard g(m_mutex);
    m_running = false;
}

void TerminatingThread::join() {
    // m_joinMutex makes concurrent joins wait their turn, and a later one finds the thread no
    // longer joinable. m_mutex is released before the blocking join so the thread can still take
    // it to clear m_running.
    std::lock_guard joining(m_joinMutex);
    std::thread::id id;
    {
        std::lock_guard g(m_mutex);
        if (!m_thread.joinable()) return;
        id = m_thread.get_id();
    }
    if (id == std::this_thread::get_id()) {
        QUIX_ASSERT_FAIL("TerminatingThread::join called by the thread itself");
        return;
    }
    m_thread.join();
}

void TerminatingThread::stop() {
    std::lock_guard g(m_mutex);
    m_stopped = true;
    m_alarm.notify_all();
}

void TerminatingThread::stopAndJoin() {
    stop();
    join();
}

bool TerminatingThread::isStopped() const {
    std::lock_guard g(m_mutex);
    return m_stopped;
}

void TerminatingThread::awake() {
    std::lock_guard g(m_mutex);
    m_awoken = true;
    m_alarm.notify_all();
}

bool TerminatingThread::sleep_with_stop_alarm(std::int64_t milliseconds) {
    std::unique_lock g(m_mutex);
    auto alarm = [this] { return m_stopped || m_awoken; };
    // Longer waits are cut to about 30 years so the deadline cannot overflow.
    constexpr std::int64_t kMaxWait = std::int64_t(1) << 40;
    if (milliseconds > kMaxWait) milliseconds = kMaxWait;
    // With a positive time, the result is true when stop() or awake() came before the timeout.
    // With zero or less, it only reports the current flags.
    bool early = milliseconds > 0 ? m_alarm.wait_for(g, std::chrono::milliseconds(milliseconds), alarm) : alarm();
    // Every sleep consumes the awake flag. An awake() before a sleep therefore makes that one
    // sleep return at once.
    m_awoken = false;
    return early;
}

bool TerminatingThread::isRunning() const {
    std::lock_guard g(m_mutex);
    return m_running;
}

std::thread::id TerminatingThread::getId() const {
    std::lock_guard g(m_mutex);
    return m_thread.get_id();
}

}  // namespace TarnLib301
