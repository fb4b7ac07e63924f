// Keeps the server objects of the watched kinds current by themselves: one
// factory manager (the library's VESKSimpleFactoryMgr) per kind, through the
// naming service and/or the port listeners of given machines. Its listener
// writes a server object when a server comes up (alive 1, with its
// reference) and marks it not alive when it goes down; a write that fails
// refuses the change, so the next check offers it again. Every decision of
// the managers is reported as an event:
//   {"event":"up"|"down"|"vetoed","server":N,"kind":K,"host":H,"port":P,"reason":R}
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <quixlibhelper/veskfactorymgr.h>

#include "infostore.h"
#include "objectstore.h"

namespace quixcms {

struct WatchSettings {
    std::vector<std::u16string> kinds;
    std::u16string nameService;  ///< empty: no naming service
    std::u16string context;
    Roradirezozor301::VESKSimpleFactoryMgr::MachPortTable ports;
    std::optional<std::chrono::milliseconds> interval;  ///< else "PingServerInterval"
    std::optional<std::chrono::milliseconds> timeout;   ///< else "PingServerTimeout"
};

class ServerWatch {
public:
    ServerWatch(CORBA::ORB_ptr orb, std::shared_ptr<ObjectStore> store, WatchSettings settings, EventSink events);
    /// Stops the managers.
    ~ServerWatch();
    ServerWatch(const ServerWatch&) = delete;
    ServerWatch& operator=(const ServerWatch&) = delete;

    /// Starts a manager per kind (a first check, then the monitoring
    /// thread). Throws VESKSimpleFactoryException when the naming-service
    /// client cannot be loaded.
    void start();
    /// Ends the managers' threads; the server objects keep their state.
    void stop();

private:
    CORBA::ORB_var m_orb;
    std::shared_ptr<ObjectStore> m_store;
    WatchSettings m_settings;
    EventSink m_events;
    std::vector<std::unique_ptr<Roradirezozor301::VESKSimpleFactoryMgr>> m_managers;
};

}  // namespace quixcms
