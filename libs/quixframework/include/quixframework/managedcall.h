// CallManaged: one remote call on a managed service, made the way the
// service layer expects. The service is bound first (and bound again on
// another server when its own was found dead meanwhile), the call is made on
// a reference of its own to the stub (no lock is held during the call), and
// after a failure its helper calls recoverable the service is bound again
// (on another server when its own is lost) and the call tried again, a
// bounded number of times.
//
//   auto svc = mgr->getService(IManagedService::NO_ID, u"ReportRenderer", spec, uri, token, helpers);
//   CORBA::WString_var text = CallManaged<ReportDemo::ReportRenderer>(
//       svc, [&](ReportDemo::ReportRenderer_ptr r) { return r->render(title, arguments); });
#pragma once

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <type_traits>

#include <quixlibhelper/metrics.h>

#include <quixorb/corba.h>
#include <tarnlib/refcount.h>

#include "quixframework/imanagedservice.h"
#include "quixframework/managedservice.h"

namespace Roradirezozor301 {

/// How many times CallManaged tries a call, the first try included.
inline constexpr int DefaultCallAttempts = 3;
/// How many times one try binds a stateless service whose server is found
/// gone on the way (each time on another server).
inline constexpr int BindTries = 4;

namespace managedcall {

/// The service manager's managed service behind `service`. Throws
/// std::invalid_argument for null or a service of another implementation.
ManagedService& ManagedOf(const CSmartRefCountPtr<IManagedService>& service);

/// Binds `service` when it is not valid, trying up to BindTries servers for
/// a stateless one. True when it is bound; false when binding a stateless
/// service failed on its servers (ServerFailure) and another attempt may
/// follow (`last` false). Otherwise throws what binding throws
/// (QUIXFrameworkException).
bool Bind(ManagedService& service, bool last);

/// After a call failed with `e`: false when the failure is to reach the
/// caller as it is (not recoverable, or the attempts are used up).
/// Otherwise marks the service failed (its server dead when the connection
/// was lost) and binds it again, and gives true.
/// A stateful service is killed on the way: the QUIXFrameworkException
/// (ServerFailure, code 10) of its re-validation reaches the caller.
bool Recover(ManagedService& service, const CORBA::SystemException& e, bool last);

/// Raised when every attempt found the service dropped by another thread
/// between binding and the call: QUIXFrameworkException ServerFailure.
[[noreturn]] void ThrowDropped(ManagedService& service);

/// Records one finished try on `meters`' server: counted, timed from
/// `start`, and its failure counted by name (`failure`, null when it succeeded).
void RecordTry(const ServerMeters& meters, std::chrono::steady_clock::time_point start, const char* failure) noexcept;

/// Measures one try of a call (<quixlibhelper/metrics.h>): a few relaxed
/// atomic operations and no lock; nothing at all while metrics are off. A
/// try left by an exception that failed() did not name (not a CORBA
/// exception) counts as failed with "exception".
class TryMeter {
public:
    explicit TryMeter(const ManagedService& service) noexcept
        : m_meters(metrics::Enabled() ? service.meters() : nullptr) {
        if (m_meters) {
            m_start = std::chrono::steady_clock::now();
            m_uncaught = std::uncaught_exceptions();
        }
    }
    ~TryMeter() {
        if (!m_meters) return;
        const char* failure = m_failure;
        if (!failure && std::uncaught_exceptions() > m_uncaught) failure = "exception";
        RecordTry(*m_meters, m_start, failure);
    }
    TryMeter(const TryMeter&) = delete;
    TryMeter& operator=(const TryMeter&) = delete;
    /// The try failed with the exception named `name` (CORBA's _name()).
    void failed(const char* name) noexcept { m_failure = name; }

private:
    const ServerMeters* m_meters;
    std::chrono::steady_clock::time_point m_start{};
    int m_uncaught = 0;
    const char* m_failure = nullptr;
};

}  // namespace managedcall

/// Calls `call(stub)` on the managed service `service`, whose helper made
/// stubs of interface `Stub` (its narrowService already checked the type, so
/// the stub is only cast here), and returns what `call` returns.
///
/// - Before each try the service is bound when it is not valid
///   (checkState / reValidate), and a stateless service whose server was
///   found dead since (by any session) is bound again first, so that no
///   call goes to a server known to be gone.
/// - `call` gets a reference of its own to the stub; no lock of the service
///   layer is held while it runs, so a slow call holds up nothing but
///   itself. `call` may use the service manager and the service.
/// - A CORBA::SystemException that the helper calls recoverable marks the
///   service failed (and its server dead at once when the connection to it
///   was lost) and binds it again (a stateless service may move to another
///   server); the call is then tried again, at most `attempts`
///   times in all. When they are used up the last system exception is
///   rethrown, and the service is bound again on its next use.
/// - A stateful service cannot move: its first recoverable failure kills it
///   and raises QUIXFrameworkException ServerFailure (code 10). Ask the
///   manager for a new service.
/// - A call that ran out of time (CORBA::TIMEOUT) reaches the caller at
///   once, after one call time-out: its server may have carried it out, so
///   it is not made again. Its server becomes suspect: no new session is
///   sent to it until a background probe finds it answering, and the
///   session's stateless services on it (this one too) are bound elsewhere
///   on their next call. A stateful service stays bound.
/// - A system exception the helper calls not recoverable, a user exception
///   and any other exception of `call` reach the caller at once.
/// - QUIXFrameworkException from binding reaches the caller ("Session has
///   expired", AllServersDown, NarrowFailed, ...), except a stateless
///   service's ServerFailure while attempts remain, which is tried again.
///
/// Each try is counted and timed per kind and server in the process's
/// metrics (docs/metrics.md), with its failure by name.
///
/// Throws std::invalid_argument when `service` is null or not a service of
/// the library's service manager.
template <class Stub, class F>
auto CallManaged(const CSmartRefCountPtr<IManagedService>& service, F&& call, int attempts = DefaultCallAttempts)
    -> std::invoke_result_t<F&, typename Stub::_ptr_type> {
    ManagedService& svc = managedcall::ManagedOf(service);
    svc.pulse();
    const int tries = std::max(attempts, 1);
    for (int attempt = 1;; ++attempt) {
        const bool last = attempt >= tries;
        if (!managedcall::Bind(svc, last)) continue;
        CORBA::Object_var object = svc.duplicateStub();
        if (!CORBA::is_nil(object)) {
            try {
                managedcall::TryMeter meter(svc);
                try {
                    typename Stub::_var_type stub = Stub::_unchecked_narrow(object.in());
                    return std::invoke(call, stub.in());
                } catch (const CORBA::Exception& e) {
                    meter.failed(e._name());
                    throw;
                }
            } catch (const CORBA::SystemException& e) {
                if (!managedcall::Recover(svc, e, last)) throw;
                continue;
            }
        }
        // Another thread dropped the stub after it was bound.
        if (last) managedcall::ThrowDropped(svc);
    }
}

}  // namespace Roradirezozor301
