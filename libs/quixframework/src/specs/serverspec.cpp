// Server descriptions (ServerSpec).
#define QUIX_MODULE "serverspec"

#include "quixframework/serverspec.h"

#include <string_view>

#include "quixframework/serverkinds.h"
#include "tarnlib/diag.h"

namespace Roradirezozor301 {

namespace {

/// Drops ":6400" from "host:6400"; any other port text stays (":06400" too).
void DropDefaultPort(SWCharString& address) {
    const int colon = address.find(ServerSpec::PORT_DELIMITER);
    if (colon < 0) return;
    // Only text that is exactly "6400" after the first delimiter is cut: for "host:6400" the colon
    // is at 4, the view from 5 reads "6400", and the address becomes "host"; "host:64000" stays as
    // it is.
    if (std::u16string_view(address).substr(colon + 1) == u"6400") address.resize(static_cast<std::size_t>(colon));
}

}  // namespace

static_assert(ServerSpec::DEFAULT_PORT == 6400, "DropDefaultPort compares with the default port's text");

// The CMS address, and the name of a CMS-kind server, lose the default port here, so specs that
// differ only by it are equal in equals().
ServerSpec::ServerSpec(const SWCharString& name, const SWCharString& kind, const SWCharString& cms,
                       const SWCharString& cluster, const SWCharString& criteria, bool wasReplaceAllowed,
                       std::int32_t group, std::int32_t groupMode)
    : m_name(name),
      m_kind(kind),
      m_cms(cms),
      m_cluster(cluster),
      m_group(group),
      m_groupMode(groupMode),
      m_wasReplaceAllowed(wasReplaceAllowed),
      m_criteria(criteria) {
    normalize();
}

// The copy starts with a freshly constructed CRefCount base instead of the source's, so it begins
// with a count of its own.
ServerSpec::ServerSpec(const ServerSpec& o)
    : CRefCount(),
      m_name(o.m_name),
      m_kind(o.m_kind),
      m_cms(o.m_cms),
      m_cluster(o.m_cluster),
      m_group(o.m_group),
      m_groupMode(o.m_groupMode),
      m_wasReplaceAllowed(o.m_wasReplaceAllowed),
      m_criteria(o.m_criteria),
      m_operator(o.m_operator) {
    normalize();
}

// The CRefCount base is not assigned, so the target keeps its own reference count.
ServerSpec& ServerSpec::operator=(const ServerSpec& o) {
    if (this == &o) return *this;
    m_name = o.m_name;
    m_kind = o.m_kind;
    m_cms = o.m_cms;
    m_cluster = o.m_cluster;
    m_group = o.m_group;
    m_groupMode = o.m_groupMode;
    m_replaceAllowed = o.m_replaceAllowed;
    m_wasReplaceAllowed = o.m_wasReplaceAllowed;
    m_criteria = o.m_criteria;
    m_operator = o.m_operator;
    return *this;
}

void ServerSpec::normalize() {
    DropDefaultPort(m_cms);
    if (m_kind == ServerKinds::CMS) DropDefaultPort(m_name);
}

// Each setter normalizes again, so text set later also loses the default port; the name loses it
// only for a CMS-kind server.
void ServerSpec::setName(const SWCharString& name) {
    m_name = name;
    normalize();
}

void ServerSpec::setCMS(const SWCharString& cms) {
    m_cms = cms;
    normalize();
}

bool ServerSpec::isReplaceAllowed() const {
    // Asserts on every call but still returns the stored flag.
    QUIX_ASSERT_FAIL("The method isReplaceAllowed() is deprecated.  Please use wasReplaceAllowed() only.");
    return m_replaceAllowed;
}

void ServerSpec::setReplaceAllowed(bool) {
    // Asserts and ignores the value; the stored flag is unchanged.
    QUIX_ASSERT_FAIL("The method setReplaceAllowed() is deprecated.");
}

bool ServerSpec::equals(const ServerSpec& other) const {
    // m_wasReplaceAllowed, m_replaceAllowed and m_operator take no part in the comparison.
    return m_cms.compare(other.m_cms) == 0 && m_cluster.compare(other.m_cluster) == 0 &&
           m_name.compare(other.m_name) == 0 && m_kind.compare(other.m_kind) == 0 && m_group == other.m_group &&
           m_groupMode == other.m_groupMode && m_criteria.compare(other.m_criteria) == 0;
}

SWCharString ServerSpec::toString() const {
    SWCharString s;
    // Reserves room for the field texts plus 64 units for the labels, to limit reallocation while
    // appending.
    s.reserve(64 + m_cms.size() + m_cluster.size() + m_kind.size() + m_name.size() + m_criteria.size());
    // The flag text is padded to six units ("  true", " false"), so both values take the same
    // width.
    s << u"cms:" << m_cms << u" ,cluster:" << m_cluster << u", kind:" << m_kind << u", name:" << m_name
      << u", wasReplaceAllowed:" << (m_wasReplaceAllowed ? u"  true" : u" false") << u", criteria:" << m_criteria;
    return s;
}

}  // namespace Roradirezozor301
