/*
 * Runs the naming-service watch as a stop-aware thread: each pass sleeps one interval and then
 * calls check. check asks CheckObject about the address and reports only changes of reachability,
 * so a long outage gives one event, and the recovery gives one more event followed by onBack.
 */
#include "namingwatch.h"

#include "remotecheck.h"

namespace quixcms {

NamingWatch::NamingWatch(CORBA::ORB_ptr orb, std::string address, std::chrono::milliseconds interval,
                         std::chrono::milliseconds timeout, EventSink events, std::function<void()> onBack)
    : TerminatingThread("quix-cms-ns"),
      m_orb(CORBA::ORB::_duplicate(orb)),
      m_address(std::move(address)),
      m_interval(interval),
      m_timeout(timeout),
      m_events(std::move(events)),
      m_onBack(std::move(onBack)) {}

NamingWatch::~NamingWatch() { stopAndJoin(); }

void NamingWatch::check() {
    const std::string why = CheckObject(m_orb.in(), m_address, m_timeout);
    const bool reachable = why.empty();
    // m_reachable starts true, so a first check that finds the service answering reports nothing;
    // only a change emits an event or runs onBack.
    if (reachable == m_reachable) return;
    m_reachable = reachable;
    if (!reachable) {
        if (m_events)
            m_events({{"event", "naming-service-unreachable"}, {"address", m_address}, {"reason", why}});
        return;
    }
    if (m_events) m_events({{"event", "naming-service-reachable"}, {"address", m_address}});
    if (m_onBack) m_onBack();
}

void NamingWatch::run() {
    while (!isStopped()) {
        if (sleep_with_stop_alarm(m_interval.count()) && isStopped()) break;
        check();
    }
}

}  // namespace quixcms
