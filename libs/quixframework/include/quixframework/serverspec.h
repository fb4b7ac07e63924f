// ServerSpec: what a client wants a server to be. The kind (a ServerKinds
// name), optionally one server by name, the central management server (CMS,
// "host" or "host:port") or cluster it is looked up through, a server group
// and how strictly to keep to it, and extra selection criteria in the query
// syntax of QueryParser. A CMS written with the default port 6400 is kept
// without it, so "host:6400" and "host" name the same CMS. Shared through
// CSmartRefCountPtr<ServerSpec>; not synchronised.
#pragma once

#include <concepts>
#include <cstdint>

#include "quixframework/relationaloperator.h"
#include "tarnlib/refcount.h"
#include "tarnlib/sstring.h"

namespace Roradirezozor301 {

using TarnLib301::CSmartRefCountPtr;
using TarnLib301::SWCharString;

class ServerSpec : public TarnLib301::CRefCount {
public:
    static constexpr int DEFAULT_PORT = 6400;
    /// Group modes: no group, prefer the group, only the group.
    static constexpr int GROUP_UNSPECIFIED = 0;
    static constexpr int GROUP_PREFERRED = 1;
    static constexpr int GROUP_FORCED = 2;
    static constexpr const char16_t* UNSPECIFIED = u"";
    /// Separates a CMS host from its port.
    static constexpr const char16_t* PORT_DELIMITER = u":";

    // Every constructor normalises the CMS (and a CMS server's name) and
    // leaves the operator null; group and group mode are 0 and the criteria
    // empty unless given. The flag parameters take a bool only, so that a
    // text passed where a cluster is meant never turns into a flag.

    /// (name, kind, cms, cluster, wasReplaceAllowed).
    template <class Flag>
        requires std::same_as<Flag, bool>
    ServerSpec(const SWCharString& name, const SWCharString& kind, const SWCharString& cms,
               const SWCharString& cluster, Flag wasReplaceAllowed)
        : ServerSpec(name, kind, cms, cluster, SWCharString(), wasReplaceAllowed, 0, 0) {}
    /// (name, kind, cms, wasReplaceAllowed): no cluster.
    template <class Flag>
        requires std::same_as<Flag, bool>
    ServerSpec(const SWCharString& name, const SWCharString& kind, const SWCharString& cms, Flag wasReplaceAllowed)
        : ServerSpec(name, kind, cms, SWCharString(), SWCharString(), wasReplaceAllowed, 0, 0) {}
    /// (name, kind, cms): no cluster, replacement allowed.
    ServerSpec(const SWCharString& name, const SWCharString& kind, const SWCharString& cms)
        : ServerSpec(name, kind, cms, SWCharString(), SWCharString(), true, 0, 0) {}
    /// (name, kind, cms, cluster): replacement allowed.
    ServerSpec(const SWCharString& name, const SWCharString& kind, const SWCharString& cms,
               const SWCharString& cluster)
        : ServerSpec(name, kind, cms, cluster, SWCharString(), true, 0, 0) {}
    /// (name, kind, cms, cluster, wasReplaceAllowed, group, groupMode).
    template <class Flag>
        requires std::same_as<Flag, bool>
    ServerSpec(const SWCharString& name, const SWCharString& kind, const SWCharString& cms,
               const SWCharString& cluster, Flag wasReplaceAllowed, std::int32_t group, std::int32_t groupMode)
        : ServerSpec(name, kind, cms, cluster, SWCharString(), wasReplaceAllowed, group, groupMode) {}
    /// (name, kind, cms, cluster, criteria, wasReplaceAllowed).
    template <class Flag>
        requires std::same_as<Flag, bool>
    ServerSpec(const SWCharString& name, const SWCharString& kind, const SWCharString& cms,
               const SWCharString& cluster, const SWCharString& criteria, Flag wasReplaceAllowed)
        : ServerSpec(name, kind, cms, cluster, criteria, wasReplaceAllowed, 0, 0) {}
    /// Copies every field except the deprecated replaceAllowed flag (which
    /// starts false) and shares the operator.
    ServerSpec(const ServerSpec& o);
    /// Copies every field, both flags included, and shares the operator.
    ServerSpec& operator=(const ServerSpec& o);
    ~ServerSpec() override = default;

    const SWCharString& getName() const noexcept { return m_name; }
    const SWCharString& getKind() const noexcept { return m_kind; }
    const SWCharString& getCMS() const noexcept { return m_cms; }
    const SWCharString& getCluster() const noexcept { return m_cluster; }
    const SWCharString& getCriteria() const noexcept { return m_criteria; }
    /// The name and the CMS without a copy, for look-ups (valid while the
    /// spec lives and is not changed).
    std::u16string_view nameView() const noexcept { return m_name; }
    std::u16string_view cmsView() const noexcept { return m_cms; }
    std::int32_t getGroup() const noexcept { return m_group; }
    std::int32_t getGroupMode() const noexcept { return m_groupMode; }
    /// Whether another server of the same kind may replace the one named.
    bool wasReplaceAllowed() const noexcept { return m_wasReplaceAllowed; }
    /// The parsed criteria, or null until set.
    CSmartRefCountPtr<AbstractOperator> getOperator() const { return m_operator; }

    /// Assign and normalise again.
    void setName(const SWCharString& name);
    void setCMS(const SWCharString& cms);
    void setKind(const SWCharString& kind) { m_kind = kind; }
    void setCluster(const SWCharString& cluster) { m_cluster = cluster; }
    void setGroup(std::int32_t group) noexcept { m_group = group; }
    void setGroupMode(std::int32_t groupMode) noexcept { m_groupMode = groupMode; }
    /// Sets the criteria text; the operator is left as it is.
    void setCriteria(const SWCharString& criteria) { m_criteria = criteria; }
    void setOperator(const CSmartRefCountPtr<AbstractOperator>& op) { m_operator = op; }

    /// Deprecated: reports so and returns the old replaceAllowed flag.
    bool isReplaceAllowed() const;
    /// Deprecated: reports so and changes nothing.
    void setReplaceAllowed(bool allowed);

    /// True when cms, cluster, name, kind (letter case counts), group, group
    /// mode and criteria are equal; the flags and the operator do not count.
    bool equals(const ServerSpec& other) const;
    bool operator==(const ServerSpec& other) const { return equals(other); }
    bool operator!=(const ServerSpec& other) const { return !equals(other); }

    /// "cms:<cms> ,cluster:<cluster>, kind:<kind>, name:<name>,
    /// wasReplaceAllowed:  true|false, criteria:<criteria>" (one line; two
    /// blanks before "true", one before "false").
    SWCharString toString() const;

private:
    ServerSpec(const SWCharString& name, const SWCharString& kind, const SWCharString& cms,
               const SWCharString& cluster, const SWCharString& criteria, bool wasReplaceAllowed,
               std::int32_t group, std::int32_t groupMode);
    /// Drops the default port from the CMS, and from the name of a CMS server.
    void normalize();

    SWCharString m_name;
    SWCharString m_kind;
    SWCharString m_cms;
    SWCharString m_cluster;
    std::int32_t m_group = 0;
    std::int32_t m_groupMode = GROUP_UNSPECIFIED;
    bool m_replaceAllowed = false;
    bool m_wasReplaceAllowed = true;
    SWCharString m_criteria;
    CSmartRefCountPtr<AbstractOperator> m_operator;
};

}  // namespace Roradirezozor301
