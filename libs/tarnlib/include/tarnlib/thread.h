// TerminatingThread: a thread object whose run() loop can be asked to stop
// and whose sleeps end early when it is stopped or woken.
//
// Derive, implement run() (test isStopped() between steps and sleep with
// sleep_with_stop_alarm), then start(). stop() asks the loop to end and
// wakes a sleep; join() waits for run() to return. An exception leaving
// run() is caught, traced and reported as an assertion; it ends the thread.
//
// Destruction: the destructor stops and joins a thread still running, but
// by then the derived part of the object is already gone, so a derived
// class whose run() uses its own members must call stopAndJoin() in its own
// destructor (or the owner must before deleting it).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace TarnLib301 {

class TerminatingThread {
public:
    /// `name` names the system thread (the first 15 bytes are used).
    explicit TerminatingThread(std::string name = "TerminatingThread");
    virtual ~TerminatingThread();
    TerminatingThread(const TerminatingThread&) = delete;
    TerminatingThread& operator=(const TerminatingThread&) = delete;

    /// Starts the thread running run(); false when it was started before
    /// or the system could not create a thread.
    bool start();
    /// Waits until run() has returned; returns at once when the thread was
    /// never started. Calling it from the thread itself is refused (an
    /// assertion is reported) because it could never return.
    void join();
    /// Asks run() to end: isStopped() becomes true for good and a current or
    /// later sleep_with_stop_alarm returns at once.
    virtual void stop();
    /// stop() then join().
    void stopAndJoin();
    bool isStopped() const;
    /// Wakes the current sleep_with_stop_alarm early; when the thread is not
    /// sleeping, its next sleep returns at once (the wake-up is kept, never
    /// lost), after which wake-ups are needed again.
    void awake();
    /// Sleeps for `milliseconds` (0 or less: no wait) unless stopped or
    /// awoken. Returns true when the sleep ended early (stopped, or a
    /// wake-up was pending or arrived), false when the full time passed.
    bool sleep_with_stop_alarm(std::int64_t milliseconds);

    /// True from start() until run() has returned.
    bool isRunning() const;
    const std::string& getName() const { return m_name; }
    /// The system thread's id (default-constructed before start()).
    std::thread::id getId() const;

protected:
    virtual void run() = 0;

private:
    void threadMain();

    std::string m_name;
    mutable std::mutex m_mutex;
    std::mutex m_joinMutex;  // one joiner at a time
    std::condition_variable m_alarm;
    std::thread m_thread;
    bool m_started = false;
    bool m_running = false;
    bool m_stopped = false;
    bool m_awoken = false;
};

}  // namespace TarnLib301
