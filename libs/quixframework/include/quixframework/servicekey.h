// ServiceKey: the key under which sessions and managed services are filed.
// A session key carries the CMS and the user URI; a service key the
// service's instance id, the service name, the bound server's name and the
// spec's group settings. Texts compare ignoring letter case, so keys that
// differ only in case are the same key. A ServiceKeyView borrows the texts
// of a key, so that a table is searched without copying them.
#pragma once

#include <cstdint>
#include <string_view>

#include "tarnlib/sstring.h"

namespace Roradirezozor301 {

using TarnLib301::SWCharString;

/// The fields of a key, borrowed (the texts must outlive the view): what a
/// look-up passes to find() instead of building a ServiceKey.
struct ServiceKeyView {
    std::u16string_view id, svc, server, cms, uri;
    std::int32_t group = 0;
    std::int32_t groupMode = 0;

    /// Negative, zero or positive: id, svc, server, cms and uri (each the
    /// shorter text first, texts of one length ignoring letter case), then
    /// group and group mode, in that order; the first difference decides.
    int compare(const ServiceKeyView& other) const noexcept;
};

class ServiceKey {
public:
    ServiceKey(const SWCharString& id, const SWCharString& svc, const SWCharString& server, const SWCharString& cms,
               const SWCharString& uri, std::int32_t group, std::int32_t groupMode)
        : m_svc(svc), m_server(server), m_cms(cms), m_uri(uri), m_id(id), m_group(group), m_groupMode(groupMode) {}

    /// The order of ServiceKeyView::compare.
    int compare(const ServiceKey& other) const noexcept { return view().compare(other.view()); }
    ServiceKeyView view() const noexcept { return {m_id, m_svc, m_server, m_cms, m_uri, m_group, m_groupMode}; }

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

/// The order of keys for tables searched by ServiceKey or by ServiceKeyView.
struct ServiceKeyLess {
    using is_transparent = void;
    bool operator()(const ServiceKey& a, const ServiceKey& b) const noexcept { return a.compare(b) < 0; }
    bool operator()(const ServiceKey& a, const ServiceKeyView& b) const noexcept { return a.view().compare(b) < 0; }
    bool operator()(const ServiceKeyView& a, const ServiceKey& b) const noexcept { return a.compare(b.view()) < 0; }
};

}  // namespace Roradirezozor301
