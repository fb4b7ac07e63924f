// RefreshFlights: one refresh in flight per key. The first request for a
// key runs the refresh; requests for the same key that come meanwhile wait
// for its outcome (until their deadline) instead of asking the directory
// again, and get the same failure when it failed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Roradirezozor301 {

class RefreshFlights {
public:
    using Clock = std::chrono::steady_clock;

    /// Runs `work` unless a run for `key` is in flight, in which case it
    /// waits for that run until `deadline` and rethrows its exception.
    /// True when this call ran `work` itself. A run asked for again from
    /// within itself (on its own thread) returns false at once.
    bool run(const std::u16string& key, Clock::time_point deadline, const std::function<void()>& work);
    /// The number of runs in flight.
    std::size_t inFlight() const;

private:
    struct Flight {
        std::thread::id leader;
        bool done = false;
        std::exception_ptr failure;
    };

    mutable std::mutex m_mutex;
    std::condition_variable m_finished;
    std::map<std::u16string, std::shared_ptr<Flight>> m_flights;
};

}  // namespace Roradirezozor301
