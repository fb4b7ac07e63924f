// The process's one service manager: made by the first init, released by
// the matching last release; while it lives, management-server directories
// obtain information stores through it.
#define QUIX_MODULE "servicemgr"

#include "quixframework/servicemgrfactory.h"

#include <map>
#include <mutex>

#include <quixidl/services.h>
#include <quixlibhelper/genericclientexception.h>
#include <quixlibhelper/messageids.h>
#include <quixlibhelper/quixframeworkexception.h>
#include <tarnlib/diag.h>
#include <tarnlib/slog.h>

#include "quixframework/infostoreprovider.h"
#include "quixframework/rawcmsdirectory.h"
#include "quixframework/rawsocketdirectory.h"
#include "quixframework/servicemgr.h"

namespace Roradirezozor301 {

using namespace TarnLib301;

namespace {

/// Information stores through the service manager: the management server's
/// "InfoStore" service, its failures as the directories report them. A
/// store is asked for once per management server and user and kept until a
/// call on it fails, so that a refresh costs the query alone. The process-wide provider counts a
/// reference on the manager (a directory's find in flight keeps it alive
/// after the last release); the manager's own directory uses one that does
/// not (the manager owns that directory).
class ServiceMgrInfoStoreProvider : public IInfoStoreProvider {
public:
    ServiceMgrInfoStoreProvider(ServiceMgr* mgr, bool counted)
        : m_mgr(mgr), m_owner(counted ? CSmartRefCountPtr<ServiceMgr>::Share(mgr) : nullptr) {}
    CORBA::Object_ptr getInfoStore(const CSmartRefCountPtr<ServerSpec>& cms, const SWCharString& uri) override {
        const SWCharString cmsText = cms->getCMS();
        const std::u16string key = keyOf(cmsText, uri);
        {
            std::lock_guard lock(m_storesLock);
            if (auto it = m_stores.find(key); it != m_stores.end()) return CORBA::Object::_duplicate(it->second.in());
        }
        CORBA::Object_var store;
        try {
            store = m_mgr->getUnmanagedService(SWCharString::FromUtf8(AnsiChar_Services::QUIXi_IInfoStore), cms, uri,
                                               SWCharString());
        } catch (const CORBA::SystemException& e) {
            throw QUIXFrameworkException(QUIXFrameworkException::ServerFailure,
                                         GenericClientException(e).get_ReasonLine().c_str(), MessageIds::ServerFailure,
                                         cmsText.c_str());
        } catch (const CORBA::UserException& e) {
            throw QUIXFrameworkException(QUIXFrameworkException::GeneralFailure,
                                         GenericClientException(e).get_ReasonLine().c_str(), MessageIds::GeneralFailure,
                                         cmsText.c_str());
        }
        if (!CORBA::is_nil(store)) {
            std::lock_guard lock(m_storesLock);
            m_stores.insert_or_assign(key, CORBA::Object::_duplicate(store.in()));
        }
        return store._retn();
    }
    void storeFailed(const CSmartRefCountPtr<ServerSpec>& cms, const SWCharString& uri, CORBA::Object_ptr store,
                     const CORBA::SystemException& e) override {
        {
            std::lock_guard lock(m_storesLock);
            auto it = m_stores.find(keyOf(cms->getCMS(), uri));
            if (it != m_stores.end() && (CORBA::is_nil(store) || it->second->_is_equivalent(store))) m_stores.erase(it);
        }
        // A management server that does not answer is down for every
        // request, as when its factory does not answer; the next refresh
        // asks its port listener again.
        m_mgr->serverUnreachable(cms, e);
    }

private:
    static std::u16string keyOf(const SWCharString& cms, const SWCharString& uri) {
        SWCharString key = cms;
        key.MakeUpperCase();
        return key + u'\x1f' + uri;
    }

    ServiceMgr* m_mgr;
    CSmartRefCountPtr<ServiceMgr> m_owner;
    std::mutex m_storesLock;
    std::map<std::u16string, CORBA::Object_var> m_stores;
};

std::mutex g_lock;
CSmartRefCountPtr<ServiceMgr> g_mgr;
CSmartRefCountPtr<IInfoStoreProvider> g_provider;
std::int32_t g_initCount = 0;
CParamLineArgs g_args;

void Withdraw() {
    if (GetProcessServiceRouter().get() == g_mgr.get()) SetProcessServiceRouter(nullptr);
    if (GetDefaultInfoStoreProvider().get() == g_provider.get()) SetDefaultInfoStoreProvider(nullptr);
    g_provider = nullptr;
}

}  // namespace

void ServiceMgrFactory::setProcessArguments(const CParamLineArgs& args) {
    std::lock_guard lock(g_lock);
    g_args = args;
}

bool ServiceMgrFactory::init() {
    std::lock_guard lock(g_lock);
    if (g_initCount > 0) {
        ++g_initCount;
        return true;
    }
    try {
        auto mgr = MakeSmartRefCount<ServiceMgr>();
        if (!mgr->initORB(g_args, OptionsRegistry(SWCharString(), false))) {
            STraceFmt(0, QUIX_MODULE, u"ServiceMgrFactory::init(): the service manager's ORB set-up failed");
            return false;
        }
        mgr->setBootstrapDirectory(MakeSmartRefCount<RawSocketDirectory>());
        mgr->setDirectory(
            MakeSmartRefCount<RawCMSDirectory>(MakeSmartRefCount<ServiceMgrInfoStoreProvider>(mgr.get(), false)));
        g_mgr = mgr;
        g_provider = MakeSmartRefCount<ServiceMgrInfoStoreProvider>(mgr.get(), true);
        SetDefaultInfoStoreProvider(g_provider);
        SetProcessServiceRouter(mgr);
        ++g_initCount;
        return true;
    } catch (const std::bad_alloc&) {
        QUIX_ASSERT_FAIL("Out of memory");
        g_mgr = nullptr;
        return false;
    }
}

void ServiceMgrFactory::release() {
    CSmartRefCountPtr<ServiceMgr> last;  // released outside the lock
    {
        std::lock_guard lock(g_lock);
        if (!g_mgr) {
            QUIX_ASSERT_FAIL("s_svcMgr shouldn't be null when release");
            return;
        }
        if (--g_initCount > 0) return;
        Withdraw();
        last = std::move(g_mgr);
        g_mgr = nullptr;
        g_initCount = 0;
    }
}

CSmartRefCountPtr<IServiceMgr> ServiceMgrFactory::getServiceMgr() {
    std::lock_guard lock(g_lock);
    if (!g_mgr) QUIX_ASSERT_FAIL("ServiceMgrFactory::Init must be called before use getServiceMgr()");
    return g_mgr;
}

void ServiceMgrFactory::reset() {
    std::lock_guard lock(g_lock);
    if (g_mgr) {
        Withdraw();
        // Forgotten, not released: whoever holds it keeps it alive.
        (void)g_mgr.detach();
    }
    g_initCount = 0;
}

}  // namespace Roradirezozor301
