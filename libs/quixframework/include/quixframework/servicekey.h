// ServiceKey: the key under which sessions and managed services are filed.
// A session key carries the CMS and the user URI; a service key the
// service's instance id, the service name, the bound server's name and the
// spec's group settings. Texts compare ignoring letter case, so keys that
// differ only in case are the same key.
#pragma once

#include <cstdint>

#include "tarnlib/sstring.h"

namespace Roradirezozor301 {

using TarnLib301::SWCharString;

class ServiceKey {
public:
    ServiceKey(const SWCharString& id, const SWCharString& svc, const SWCharString& server, const SWCharString& cms,
               const SWCharString& uri, std::int32_t group, std::int32_t groupMode)
        : m_svc(svc), m_server(server), m_cms(cms), m_uri(uri), m_id(id), m_group(group), m_groupMode(groupMode) {}

    /// Negative, zero or positive: id, svc, server, cms and uri (each the
    /// shorter text first, texts of one length ignoring letter case), then
    /// group and group mode, in that order; the first difference decides.
    int compare(const ServiceKey& other) const noexcept;

    friend bool operator<(const ServiceKey& a, const ServiceKey& b) noexcept { return a.compare(b) < 0; }
    friend bool operator==(const ServiceKey& a, const ServiceKey& b) noexcept { return a.compare(b) == 0; }
    friend bool operator!=(const ServiceKey& a, const ServiceKey& b) noexcept { return a.compare(b) != 0; }

    SWCharString m_svc;     ///< service name
    SWCharString m_server;  ///< server name
    SWCharString m_cms;
    SWCharString m_uri;     ///< the session's user URI
    SWCharString m_id;      ///< the service instance id
    std::int32_t m_group;
    std::int32_t m_groupMode;
};

}  // namespace Roradirezozor301
