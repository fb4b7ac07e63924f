// The reference server's factory: the library's VESKSimpleFactory of the
// server's name and kind. The service operations (newService, getServices,
// ...) are the base's, which refuse the call; demo services override them
// here. A killed factory (remotely or by the process) tells the process to
// exit through the killed handler.
#pragma once

#include <functional>
#include <mutex>

#include <quixlibhelper/veskfactory.h>

namespace quixserver {

class ReferenceFactory : public Roradirezozor301::VESKSimpleFactory {
public:
    using VESKSimpleFactory::VESKSimpleFactory;

    /// Runs after every killServer (it may run more than once).
    void setKilledHandler(std::function<void()> handler);

    void killServer(CORBA::Long code) override;

private:
    std::mutex m_mutex;
    std::function<void()> m_killed;
};

}  // namespace quixserver
