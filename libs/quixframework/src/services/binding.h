// A binding of a managed service in progress: the thread that binds it
// (outside the session's lock) reports the outcome to those that wait for it.
#pragma once

#include <exception>
#include <future>

#include "quixframework/managedservice.h"

namespace Roradirezozor301 {

struct ManagedService::Binding {
    /// A new service being bound for the first time: those that wait for it
    /// get its failure instead of trying again.
    explicit Binding(bool creating = false) : creating(creating) {}

    void succeed() { m_outcome.set_value(); }
    void fail(std::exception_ptr failure) { m_outcome.set_exception(std::move(failure)); }
    /// Waits for the outcome; true when the binding succeeded, else (with
    /// `failure` set) false.
    bool wait(std::exception_ptr& failure) const {
        try {
            m_finished.get();
            return true;
        } catch (...) {
            failure = std::current_exception();
            return false;
        }
    }

    const bool creating;

private:
    std::promise<void> m_outcome;
    std::shared_future<void> m_finished{m_outcome.get_future().share()};
};

}  // namespace Roradirezozor301
