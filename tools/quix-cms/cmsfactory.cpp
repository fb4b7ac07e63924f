#include "cmsfactory.h"

#include <string_view>

#include <quixidl/services.h>
#include <quixorb/squixstring.h>

namespace quixcms {

CmsFactory::CmsFactory(CORBA::ORB_ptr orb, const TarnLib301::SWCharString& name,
                       const TarnLib301::SWCharString& nameServerURI, const TarnLib301::SWCharString& context,
                       const TarnLib301::SWCharString& interfaceSpec, CORBA::Object_ptr infoStore)
    : VESKSimpleFactory(orb, name, u"aps", nameServerURI, context, interfaceSpec, {}, {}, !nameServerURI.empty()),
      m_infoStore(CORBA::Object::_duplicate(infoStore)) {}

CORBA::Object_ptr CmsFactory::newService(const CORBA::WChar* serviceName, const CORBA::WChar* sessionText) {
    if (serviceName && std::wstring_view(serviceName) == QUIX_Char_Services::QUIXi_IInfoStore)
        return CORBA::Object::_duplicate(m_infoStore.in());
    return VESKSimpleFactory::newService(serviceName, sessionText);
}

QUIX_SeqNames* CmsFactory::getServices() {
    auto* names = new QUIX_SeqNames(1);
    names->length(1);
    (*names)[0] = CORBA::wstring_dup(QUIX_Char_Services::QUIXi_IInfoStore);
    return names;
}

void CmsFactory::setKilledHandler(std::function<void()> handler) {
    std::lock_guard lock(m_mutex);
    m_killed = std::move(handler);
}

void CmsFactory::killServer(CORBA::Long code) {
    VESKSimpleFactory::killServer(code);
    std::function<void()> killed;
    {
        std::lock_guard lock(m_mutex);
        killed = m_killed;
    }
    if (killed) killed();
}

}  // namespace quixcms
