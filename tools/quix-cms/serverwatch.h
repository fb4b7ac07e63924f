// Keeps the server objects of the watched kinds current by themselves: one
// factory manager (the library's VESKSimpleFactoryMgr) per kind, through the
// naming service and/or the port listeners of given machines. Its listener
// writes a server object when a server comes up (alive 1, with its
// reference) and marks it not alive when it goes down; a write that fails
// refuses the change, so the next check offers it again. Every decision of
// the managers is reported as an event:
//   {"event":"up"|"down"|"vetoed","server":N,"kind":K,"host":H,"port":P,"reason":R}
//
// One thread per kind drives the checks: at start and at every interval the
// manager's checks, then the check of every server object of the kind in
// the store (storecheck.h), also of those the manager did not find. With a
// naming service, a NamingWatch reports when it stops and starts answering,
// and its return makes every kind check at once.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <quixlibhelper/veskfactorymgr.h>

#include "infostore.h"
#include "namingwatch.h"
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

/// The watchers' check interval: `interval`, else the settings store's "PingServerInterval".
std::chrono::milliseconds CheckInterval(const std::optional<std::chrono::milliseconds>& interval);

class ServerWatch {
public:
    ServerWatch(CORBA::ORB_ptr orb, std::shared_ptr<ObjectStore> store, WatchSettings settings, EventSink events);
    /// Stops the threads and managers.
    ~ServerWatch();
    ServerWatch(const ServerWatch&) = delete;
    ServerWatch& operator=(const ServerWatch&) = delete;

    /// Checks the naming service, starts a manager per kind (its first
    /// check), checks the kind's server objects in the store, and starts
    /// the threads. Throws VESKSimpleFactoryException when the
    /// naming-service client cannot be loaded.
    void start();
    /// Ends the threads and the managers; the server objects keep their state.
    void stop();
    /// Makes every kind's next check start now.
    void checkNow();
    /// Runs `checked(kind)` after each check of a kind (the manager's and
    /// the store's); set before start().
    void setCheckedCallback(std::function<void(const std::u16string& kind)> checked) { m_checked = std::move(checked); }

private:
    class KindWatch;

    CORBA::ORB_var m_orb;
    std::shared_ptr<ObjectStore> m_store;
    WatchSettings m_settings;
    EventSink m_events;
    std::function<void(const std::u16string&)> m_checked;
    std::vector<std::unique_ptr<KindWatch>> m_kinds;
    std::unique_ptr<NamingWatch> m_naming;
};

}  // namespace quixcms
