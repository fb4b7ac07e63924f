/*
 * Extends VESKSimpleFactory with the demo services and a killed handler. Both can be set at any
 * time and are read under m_mutex.
 */
#include "referencefactory.h"

#include <quixorb/squixstring.h>

namespace quixserver {

void ReferenceFactory::setKilledHandler(std::function<void()> handler) {
    std::lock_guard lock(m_mutex);
    m_killed = std::move(handler);
}

// The base kill runs first. The handler is copied under the lock and called outside it, so it is
// free to take that lock again.
void ReferenceFactory::killServer(CORBA::Long code) {
    VESKSimpleFactory::killServer(code);
    std::function<void()> killed;
    {
        std::lock_guard lock(m_mutex);
        killed = m_killed;
    }
    if (killed) killed();
}

void ReferenceFactory::setServices(std::shared_ptr<DemoServices> services) {
    std::lock_guard lock(m_mutex);
    m_services = std::move(services);
}

// Works on a snapshot, so setServices(nullptr) during a call cannot free the services under it.
// With no services set, the base answers.
CORBA::Object_ptr ReferenceFactory::newService(const CORBA::WChar* serviceName, const CORBA::WChar* sessionText) {
    std::shared_ptr<DemoServices> services;
    {
        std::lock_guard lock(m_mutex);
        services = m_services;
    }
    if (!services) return VESKSimpleFactory::newService(serviceName, sessionText);
    return services->newService(QuixORB::SQUIXString::ToSWCharString(serviceName),
                                QuixORB::SQUIXString::ToSWCharString(sessionText));
}

QUIX_SeqNames* ReferenceFactory::getServices() { return DemoServices::serviceNames(); }

}  // namespace quixserver
