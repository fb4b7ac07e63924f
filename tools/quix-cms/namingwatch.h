// Watches the naming service the management server registers in and finds
// servers through: at every interval its address is resolved afresh and
// asked whether it answers. The first check that finds it silent reports
//   {"event":"naming-service-unreachable","address":URI,"reason":R}
// and the first that finds it answering again
//   {"event":"naming-service-reachable","address":URI}
// after which `onBack` runs (the watchers check at once, so that servers
// registered meanwhile are seen).
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include <omniORB4/CORBA.h>
#include <tarnlib/thread.h>

#include "infostore.h"

namespace quixcms {

class NamingWatch : public TarnLib301::TerminatingThread {
public:
    NamingWatch(CORBA::ORB_ptr orb, std::string address, std::chrono::milliseconds interval,
                std::chrono::milliseconds timeout, EventSink events, std::function<void()> onBack);
    ~NamingWatch() override;

    /// One check on the caller's thread (reports a change as the thread does).
    void check();

protected:
    void run() override;

private:
    CORBA::ORB_var m_orb;
    std::string m_address;
    std::chrono::milliseconds m_interval;
    std::chrono::milliseconds m_timeout;
    EventSink m_events;
    std::function<void()> m_onBack;
    bool m_reachable = true;  // until a check says otherwise; used by one thread at a time
};

}  // namespace quixcms
