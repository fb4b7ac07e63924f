// Obtaining a management server's information store: the process-wide
// provider and the provider that goes through the server's port.
#define QUIX_MODULE "rawcmsdirectory"

#include "quixframework/infostoreprovider.h"

#include <mutex>

#include <quixidl/flat.h>
#include <quixidl/services.h>
#include <quixlibhelper/genericclientexception.h>
#include <quixlibhelper/messageformat.h>
#include <quixlibhelper/messageids.h>
#include <quixlibhelper/quixframeworkexception.h>
#include <quixorb/orb.h>
#include <quixorb/squixstring.h>

#include "directories/systemfailure.h"
#include "quixframework/rawsocketdirectory.h"
#include "quixframework/serverkinds.h"

namespace Roradirezozor301 {

using namespace TarnLib301;

namespace {

// The process-wide provider, created on first demand. g_providerMutex guards it because
// GetDefaultInfoStoreProvider and SetDefaultInfoStoreProvider may run on any thread.
std::mutex g_providerMutex;
CSmartRefCountPtr<IInfoStoreProvider> g_provider;

// Reads the text of the bag's ZO_SERVER_IOR property. When the property is absent the result stays
// empty, and the flags are read but not used.
SWCharString IorProperty(const CPropWireObject& bag) {
    SWCharString ior;
    std::int32_t flags = 0;
    bag.GetProperty(CWireObject::LookupProperty(u"ZO_SERVER_IOR"), ior, flags);
    return ior;
}

}  // namespace

// Creates a SocketInfoStoreProvider when no provider is installed, so every later caller shares
// that one until SetDefaultInfoStoreProvider replaces it.
CSmartRefCountPtr<IInfoStoreProvider> GetDefaultInfoStoreProvider() {
    std::lock_guard lock(g_providerMutex);
    if (!g_provider) g_provider = MakeSmartRefCount<SocketInfoStoreProvider>();
    return g_provider;
}

// Affects only later calls: callers already holding the old provider keep it. Installing null
// makes the next GetDefaultInfoStoreProvider create a fresh socket provider.
void SetDefaultInfoStoreProvider(const CSmartRefCountPtr<IInfoStoreProvider>& provider) {
    std::lock_guard lock(g_providerMutex);
    g_provider = provider;
}

// Asks the port listener for the management server's reference, turns the first answer's IOR into
// an object and narrows it to the factory. It then asks newService for the information store, with
// `uri` as the session. A reference that is not a factory gives nil. ORB failures become
// SystemFailure, and the factory's connection failure and other user exceptions become
// GeneralFailure, all naming the CMS.
CORBA::Object_ptr SocketInfoStoreProvider::getInfoStore(const CSmartRefCountPtr<ServerSpec>& cms,
                                                        const SWCharString& uri) {
    // Read once, so the port lookup and the three ORB calls below share the same limit.
    const auto limit = m_callTimeout.get();
    const SWCharString cmsText = cms->getCMS();
    ZOArray<CSmartRefCountPtr<CPropWireObject>> found;
    RawSocketDirectory(limit).find(cms, uri, SWCharString(), 0, found);
    if (found.empty()) {
        // The listener answered, but not with a reference: no factory to ask.
        QUIXFrameworkException e(QUIXFrameworkException::ServerNotFound, u"Failed to get IOR",
                                 MessageIds::ServerNotFound, cmsText.c_str());
        e.setCause(u"the port listener's answer is not an object reference");
        throw e;
    }
    const SWCharString ior = IorProperty(*found.front());
    try {
        CORBA::ORB_var orb =
            QuixORB::ProcessORB::WasInitialized() ? QuixORB::ProcessORB::Instance() : QuixORB::ProcessORB::Init();
        // Scoped to the try block: it limits this thread's string_to_object, _narrow and
        // newService calls.
        QuixORB::ThreadCallTimeout callLimit(limit);
        CORBA::Object_var object = orb->string_to_object(ior.toUtf8().c_str());
        ImplServ_VESKFactory_var factory = ImplServ_VESKFactory::_narrow(object);
        if (CORBA::is_nil(factory)) return CORBA::Object::_nil();
        return factory->newService(QUIX_Char_Services::QUIXi_IInfoStore, QuixORB::SQUIXString(uri));
    } catch (const CORBA::SystemException& e) {
        throw SystemFailure(e, cmsText);
    } catch (const ImplServ_VESKFactory_connection_failure& e) {
        throw QUIXFrameworkException(QUIXFrameworkException::GeneralFailure,
                                     OneLine(QuixORB::SQUIXString::ToSWCharString(e.reason)).c_str(),
                                     MessageIds::GeneralFailure, cmsText.c_str());
    } catch (const CORBA::UserException& e) {
        throw QUIXFrameworkException(QUIXFrameworkException::GeneralFailure,
                                     GenericClientException(e).get_ReasonLine().c_str(), MessageIds::GeneralFailure,
                                     cmsText.c_str());
    }
}

}  // namespace Roradirezozor301
