/*
 * Lets only one run per key happen at a time. The first caller registers a shared Flight under the
 * mutex and runs the work outside it. Later callers for the same key sleep on m_finished until
 * that flight is marked done, and then rethrow its failure.
 */
#include "refreshflights.h"

namespace Roradirezozor301 {

bool RefreshFlights::run(const std::u16string& key, Clock::time_point deadline, const std::function<void()>& work) {
    std::shared_ptr<Flight> flight;
    {
        std::unique_lock lock(m_mutex);
        if (auto it = m_flights.find(key); it != m_flights.end()) {
            flight = it->second;
            // Waiting here would never end, because this same thread has to finish the run first.
            if (flight->leader == std::this_thread::get_id()) return false;
            m_finished.wait_until(lock, deadline, [&] { return flight->done; });
            if (flight->done && flight->failure) std::rethrow_exception(flight->failure);
            return false;
        }
        flight = std::make_shared<Flight>();
        flight->leader = std::this_thread::get_id();
        m_flights.emplace(key, flight);
    }
    std::exception_ptr failure;
    try {
        work();
    } catch (...) {
        failure = std::current_exception();
    }
    {
        std::lock_guard lock(m_mutex);
        flight->done = true;
        flight->failure = failure;
        // The flight is erased before the notify, so a later call starts a new run, while waiters
        // keep the flight alive through their shared_ptr.
        m_flights.erase(key);
    }
    m_finished.notify_all();
    if (failure) std::rethrow_exception(failure);
    return true;
}

std::size_t RefreshFlights::inFlight() const {
    std::lock_guard lock(m_mutex);
    return m_flights.size();
}

}  // namespace Roradirezozor301
