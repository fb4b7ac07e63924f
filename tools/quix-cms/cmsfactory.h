// The management server's factory: the library's VESKSimpleFactory of kind
// "aps" whose "InfoStore" service is the server's information store. A
// killed factory (remotely or by the process) tells the process to end
// through the killed handler.
#pragma once

#include <functional>
#include <mutex>

#include <quixlibhelper/veskfactory.h>

namespace quixcms {

class CmsFactory : public Roradirezozor301::VESKSimpleFactory {
public:
    /// `infoStore`: the reference handed out as "InfoStore".
    CmsFactory(CORBA::ORB_ptr orb, const TarnLib301::SWCharString& name, const TarnLib301::SWCharString& nameServerURI,
               const TarnLib301::SWCharString& context, const TarnLib301::SWCharString& interfaceSpec,
               CORBA::Object_ptr infoStore);

    /// "InfoStore": the information store; "QUIXAdministrator.aps": the
    /// administration service (adminservice.h); any other name is refused
    /// (connection_failure, as the base refuses).
    CORBA::Object_ptr newService(const CORBA::WChar* serviceName, const CORBA::WChar* sessionText) override;
    /// {"InfoStore", "QUIXAdministrator.aps"}.
    QUIX_SeqNames* getServices() override;

    /// Runs after every killServer (it may run more than once).
    void setKilledHandler(std::function<void()> handler);
    void killServer(CORBA::Long code) override;

private:
    CORBA::Object_var m_infoStore;
    CORBA::Object_var m_admin;  // deactivated by killServer
    std::mutex m_mutex;
    std::function<void()> m_killed;
};

}  // namespace quixcms
