/*
 * Answers the administration interface from fixed data. The two version calls build strings from
 * the library's version macro. getServices copies the names given at construction into a new ORB
 * sequence that the caller owns.
 */
#include "adminservice.h"

#include <string_view>

#include <quixlibhelper/version.h>

namespace quixcms {

namespace {

/// An ASCII text as a new wide string of the ORB.
CORBA::WChar* Wide(std::string_view text) { return CORBA::wstring_dup(std::wstring(text.begin(), text.end()).c_str()); }

}  // namespace

CORBA::WChar* AdminServant::versionInfo() { return Wide("quix-cms " QUIXLIB_VERSION_STRING); }

CORBA::WChar* AdminServant::getVersion() { return Wide(QUIXLIB_VERSION_STRING); }

QUIX::SeqNames* AdminServant::getServices() {
    auto* names = new QUIX::SeqNames(static_cast<CORBA::ULong>(m_services.size()));
    names->length(static_cast<CORBA::ULong>(m_services.size()));
    // Each name is duplicated, so the returned sequence owns its own strings apart from
    // m_services.
    for (CORBA::ULong i = 0; i < names->length(); ++i) (*names)[i] = CORBA::wstring_dup(m_services[i].c_str());
    return names;
}

// An empty sequence, not nil, so callers can still read its length.
QUIX::QUIXa::SeqQUIXServiceAdmin* AdminServant::getServicesAdmin() { return new QUIX::QUIXa::SeqQUIXServiceAdmin; }

QUIX::QUIXa::QUIXServiceAdmin_ptr AdminServant::getServiceAdmin(const CORBA::WChar* /*serviceName*/) {
    return QUIX::QUIXa::QUIXServiceAdmin::_nil();
}

}  // namespace quixcms
