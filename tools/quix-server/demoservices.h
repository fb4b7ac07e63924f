// The reference server's demo services: one report renderer shared by every
// client (stateless), and a row cursor per request (stateful), kept per
// client session by a ServantObMgr and destroyed when the session stays
// idle past the time-out or the server stops. Their calls pass a CallGate,
// so that a stop can wait for the calls in flight.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <tarnlib/refcount.h>
#include <tarnlib/sstring.h>

#include <quixidl/flat.h>
#include <quixlibhelper/servantobmgr.h>

#include <reportdemo/services.h>

#include "callgate.h"

namespace quixserver {

class DemoServices {
public:
    /// `serverName` is what the services report as their server; sessions
    /// idle for longer than `idleTimeout` lose their cursors.
    /// `renderDelay` makes every render take that long (tests of slow servers).
    DemoServices(CORBA::ORB_ptr orb, TarnLib301::SWCharString serverName, std::chrono::milliseconds idleTimeout,
                 std::chrono::milliseconds renderDelay = std::chrono::milliseconds(0));
    /// Destroys every session's objects and the renderer.
    ~DemoServices();
    DemoServices(const DemoServices&) = delete;
    DemoServices& operator=(const DemoServices&) = delete;

    /// The service's object for the session, or nil for an unknown service.
    CORBA::Object_ptr newService(const TarnLib301::SWCharString& service, const TarnLib301::SWCharString& session);
    /// The names of the services offered.
    static QUIX_SeqNames* serviceNames();
    /// Marks the session active now.
    void touch(const TarnLib301::SWCharString& session);
    /// Sessions with objects.
    std::size_t sessionCount() const;
    /// Waits until no call of the services has run for `quiet`, at most
    /// `bound` (CallGate::waitQuiet).
    bool waitQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds bound);

private:
    using Owner = TarnLib301::CSmartRefCountPtr<Roradirezozor301::ServantObMgr>;
    Owner ownerOf(const TarnLib301::SWCharString& session);
    void reapIdle();

    CORBA::ORB_var m_orb;
    TarnLib301::SWCharString m_serverName;
    std::chrono::milliseconds m_idleTimeout;
    std::shared_ptr<CallGate> m_gate;  // shared with the servants, which may outlive this object
    CORBA::Object_var m_renderer;
    mutable std::mutex m_mutex;
    std::condition_variable m_stopWait;
    bool m_stopping = false;
    std::map<TarnLib301::SWCharString, Owner> m_sessions;
    std::thread m_reaper;
};

}  // namespace quixserver
