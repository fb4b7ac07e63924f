// One naming-service client (what a handle stands for): the ORB, the
// address and the resolved root context, the time-outs of its remote calls,
// the last error of each calling thread and the host's event callback.
// Handles are numbers filed with their clients in a process-wide table and
// counted there, so that a call with an unknown or ended handle is refused
// instead of crashing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <omniORB4/Naming.hh>
#include <tarnlib/sstring.h>

#include "nsclient/errors.h"
#include "nsclient/nsclient.h"

namespace nsclient {

class Client {
public:
    /// Default limit of one remote call, in milliseconds.
    static constexpr std::uint32_t DefaultTimeoutMs = 5000;
    /// Limit of one liveness probe (or the call limit when it is shorter).
    static constexpr std::uint32_t ProbeTimeoutMs = 2000;

    /// Takes a reference to `orb`; reads KLD_NS_TIMEOUT_MS. Does not connect.
    Client(CORBA::ORB_ptr orb, TarnLib301::SWCharString uri);
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    CORBA::ORB_ptr orb() const noexcept { return m_orb.in(); }
    std::uint32_t timeoutMs() const noexcept { return m_timeoutMs; }
    std::uint32_t probeTimeoutMs() const noexcept { return std::min(m_timeoutMs, ProbeTimeoutMs); }

    /// Resolves the address (a new one when `uri` is not null) and keeps the
    /// root context; throws NSFailure.
    void connect(const TarnLib301::SWCharString* uri = nullptr);

    /// Runs op(root context) and returns its result. When the naming
    /// service does not answer (IsConnectionLoss), resolves the address
    /// again and runs op again, at most MaxAttempts times in all: omniORB
    /// keeps one connection for the address and one for the references the
    /// naming service hands out, and after a restart of the naming service
    /// each of them fails once before a new one is opened. Connects first
    /// when not connected.
    template <class Op>
    auto run(Op&& op) -> decltype(op(CosNaming::NamingContext_ptr{})) {
        CosNaming::NamingContext_var root = connected();
        for (int attempt = 1;; ++attempt) {
            try {
                return op(root.in());
            } catch (const CORBA::SystemException& e) {
                if (!IsConnectionLoss(e) || attempt == MaxAttempts) throw;
            }
            root = reconnectAfterLoss(root.in(), attempt == 1);
        }
    }
    static constexpr int MaxAttempts = 3;

    /// The last error of the calling thread.
    void setError(NS_ErrorCode code, const std::string& detail);
    void clearError();
    std::pair<NS_ErrorCode, std::u16string> lastError() const;

    void setCallback(NS_EventCallback callback, void* userData);
    /// Tells the host's callback (if any) of an event; never throws.
    void notify(std::int32_t kind, const std::u16string& context, const std::u16string& id,
                const std::u16string& itemKind, const std::string& detail) const noexcept;

private:
    /// The root context, connecting when there is none.
    CosNaming::NamingContext_ptr connected();
    /// A root context that is not `failed`: the one another thread found
    /// meanwhile, or a new resolution of the address (told to the host's
    /// callback when `tell` is set).
    CosNaming::NamingContext_ptr reconnectAfterLoss(CosNaming::NamingContext_ptr failed, bool tell);
    /// Resolves `uri` to a naming context with this client's time-out.
    CosNaming::NamingContext_ptr resolve(const TarnLib301::SWCharString& uri) const;

    CORBA::ORB_var m_orb;
    const std::uint32_t m_timeoutMs;

    mutable std::mutex m_mutex;  // the members below
    TarnLib301::SWCharString m_uri;
    CosNaming::NamingContext_var m_root;
    std::map<std::thread::id, std::pair<NS_ErrorCode, std::u16string>> m_errors;
    NS_EventCallback m_callback = nullptr;
    void* m_userData = nullptr;

    std::mutex m_connectMutex;  // one resolution of the address at a time
};

/// Limits every call made through `ref` to `ms` milliseconds; returns `ref`.
template <class Ptr>
Ptr Bounded(Ptr ref, std::uint32_t ms) {
    if (!CORBA::is_nil(ref)) omniORB::setClientCallTimeout(ref, ms);
    return ref;
}

/// The process's table of handles.
namespace Handles {
/// Files a new client with one reference; its handle.
void* Add(std::shared_ptr<Client> client);
/// The client of a handle, or null when the handle is unknown.
std::shared_ptr<Client> Find(void* handle);
/// One more reference; false for an unknown handle.
bool Duplicate(void* handle);
/// One reference less (the client leaves the table with its last one);
/// false for an unknown handle.
bool Release(void* handle);
}  // namespace Handles

}  // namespace nsclient
