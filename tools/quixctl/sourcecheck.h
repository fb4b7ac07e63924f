// Whether the places 'quixctl discover' looks in can be asked at all: the
// naming service (it answers, it is a naming context, the context searched
// exists) and each port listener (it answers for the kind). The factory
// manager finds the servers but never says why a place gave none; these
// checks do, so that an unusable place is an error and not an empty list.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <omniORB4/CORBA.h>

namespace quixctl {

class SourceCheck {
public:
    struct Port {
        std::string host;
        std::uint16_t port = 0;
    };

    /// `ns` empty: no naming service. A `context` that does not exist is a
    /// failure when `contextNamed` (the user asked for it); otherwise it is
    /// taken as empty (the platform's context before any server made it).
    /// Each exchange with a port listener ends within `timeout`; the naming
    /// service's calls within the naming client's own limit
    /// (KLD_NS_TIMEOUT_MS).
    SourceCheck(CORBA::ORB_ptr orb, std::string kind, std::string ns, std::string context, bool contextNamed,
                std::vector<Port> ports, std::chrono::milliseconds timeout);
    ~SourceCheck();
    SourceCheck(const SourceCheck&) = delete;
    SourceCheck& operator=(const SourceCheck&) = delete;

    /// Checks every place once: for each one that cannot be asked, its name
    /// ("naming service corbaloc::...", "port host:13001") and the reason.
    std::map<std::string, std::string> run();

private:
    std::string checkNamingService();
    std::string checkPort(const Port& port) const;

    CORBA::ORB_var m_orb;
    std::string m_kind, m_ns, m_context;
    bool m_contextNamed;
    std::vector<Port> m_ports;
    std::chrono::milliseconds m_timeout;
    void* m_handle = nullptr;
};

}  // namespace quixctl
