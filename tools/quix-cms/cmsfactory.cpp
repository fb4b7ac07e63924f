/*
 * Extends the library's simple factory so that two names resolve to objects held here: the
 * information store passed in, and an administration servant activated in the constructor. Every
 * other name, and a null one, goes on to the base class. killServer runs the base shutdown,
 * disconnects the administration object and then calls the handler set by setKilledHandler.
 */
#include "cmsfactory.h"

#include "adminservice.h"

#include <string_view>

#include <quixidl/services.h>
#include <quixorb/orb.h>
#include <quixorb/squixstring.h>

namespace quixcms {

// The last base argument is true only when a naming-service URI was given.
CmsFactory::CmsFactory(CORBA::ORB_ptr orb, const TarnLib301::SWCharString& name,
                       const TarnLib301::SWCharString& nameServerURI, const TarnLib301::SWCharString& context,
                       const TarnLib301::SWCharString& interfaceSpec, CORBA::Object_ptr infoStore)
    : VESKSimpleFactory(orb, name, u"aps", nameServerURI, context, interfaceSpec, {}, {}, !nameServerURI.empty()),
      m_infoStore(CORBA::Object::_duplicate(infoStore)) {
    auto* admin = new AdminServant({QUIX_Char_Services::QUIXi_IInfoStore, kAdminServiceName});
    // Activation takes its own reference, so dropping the creation reference right after leaves
    // the servant alive for as long as it stays active.
    m_admin = QuixORB::ProcessORB::BOA().activateObject(admin);
    admin->_remove_ref();
}

CORBA::Object_ptr CmsFactory::newService(const CORBA::WChar* serviceName, const CORBA::WChar* sessionText) {
    // The null checks stop a null name from reaching the wstring_view constructor; such names fall
    // through to the base.
    if (serviceName && std::wstring_view(serviceName) == QUIX_Char_Services::QUIXi_IInfoStore)
        return CORBA::Object::_duplicate(m_infoStore.in());
    if (serviceName && std::wstring_view(serviceName) == kAdminServiceName) return CORBA::Object::_duplicate(m_admin.in());
    return VESKSimpleFactory::newService(serviceName, sessionText);
}

QUIX_SeqNames* CmsFactory::getServices() {
    // The listing is fixed and matches the two names newService answers itself, not the list given
    // to the administration servant.
    auto* names = new QUIX_SeqNames(2);
    names->length(2);
    (*names)[0] = CORBA::wstring_dup(QUIX_Char_Services::QUIXi_IInfoStore);
    (*names)[1] = CORBA::wstring_dup(kAdminServiceName);
    return names;
}

void CmsFactory::setKilledHandler(std::function<void()> handler) {
    std::lock_guard lock(m_mutex);
    m_killed = std::move(handler);
}

void CmsFactory::killServer(CORBA::Long code) {
    VESKSimpleFactory::killServer(code);
    QuixORB::ProcessORB::Disconnect(m_admin);  // nothing to do the second time
    std::function<void()> killed;
    {
        std::lock_guard lock(m_mutex);
        // The handler is copied under the lock and called outside it, so it may call
        // setKilledHandler itself without deadlocking on m_mutex.
        killed = m_killed;
    }
    if (killed) killed();
}

}  // namespace quixcms
