// The reference server's factory: the library's VESKSimpleFactory of the
// server's name and kind, handing out the demo services (demoservices.h)
// through newService and listing them through getServices; the other
// service operations are the base's, which refuse the call. A killed
// factory (remotely or by the process) tells the process to exit through the
// killed handler.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include <quixlibhelper/veskfactory.h>

#include "demoservices.h"

namespace quixserver {

class ReferenceFactory : public Roradirezozor301::VESKSimpleFactory {
public:
    using VESKSimpleFactory::VESKSimpleFactory;

    /// Runs after every killServer (it may run more than once).
    void setKilledHandler(std::function<void()> handler);
    /// The services handed out (none until set: newService is refused).
    void setServices(std::shared_ptr<DemoServices> services);

    void killServer(CORBA::Long code) override;
    /// The demo service for the session; nil for a service not offered.
    CORBA::Object_ptr newService(const CORBA::WChar* serviceName, const CORBA::WChar* sessionText) override;
    QUIX_SeqNames* getServices() override;

private:
    std::shared_ptr<DemoServices> m_services;
    std::mutex m_mutex;
    std::function<void()> m_killed;
};

}  // namespace quixserver
