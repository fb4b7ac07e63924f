// The management server's administration service, "QUIXAdministrator.aps"
// (administration services are named "<something>.aps"): the server's
// version and the services its factory offers. It administers no service
// of its own: getServicesAdmin is empty and getServiceAdmin nil.
#pragma once

#include <string>
#include <vector>

#include <quixidl/flat.h>

namespace quixcms {

/// The administration service's name, as the factory lists it.
inline constexpr const CORBA::WChar* kAdminServiceName = L"QUIXAdministrator.aps";

class AdminServant : public POA_QUIX::QUIXa::QUIXAdministrator {
public:
    /// `services`: what the factory offers, as getServices lists it.
    explicit AdminServant(std::vector<std::wstring> services) : m_services(std::move(services)) {}

    /// "quix-cms " and the version.
    CORBA::WChar* versionInfo() override;
    /// The library's version ("0.1.0").
    CORBA::WChar* getVersion() override;
    QUIX::SeqNames* getServices() override;
    QUIX::QUIXa::SeqQUIXServiceAdmin* getServicesAdmin() override;
    QUIX::QUIXa::QUIXServiceAdmin_ptr getServiceAdmin(const CORBA::WChar* serviceName) override;

private:
    const std::vector<std::wstring> m_services;
};

}  // namespace quixcms
