// Keeps the list of CORBA object references that a servant owner has handed out, together with a
// last-activity timestamp, all guarded by one mutex. add_service and remove_service duplicate and
// drop references in that list. destroy_services takes the whole list at once and disconnects each
// object from the ORB outside the lock, and the destructor runs it so that no entry outlives the
// manager. The trace lines name the manager by its handle and each object by the repository id of
// its most derived type.
#define QUIX_MODULE "servantobmgr"
#include <quixlibhelper/servantobmgr.h>

#include <quixorb/orb.h>
#include <tarnlib/diag.h>

#include <algorithm>

#include "tracef.h"

namespace Roradirezozor301 {

using detail::STracef;

namespace {

constexpr std::string_view kModule = QUIX_MODULE;

/// The repository id the reference names ("" for nil).
const char* TypeOf(CORBA::Object_ptr obj) { return CORBA::is_nil(obj) ? "" : obj->_PR_getobj()->_mostDerivedRepoId(); }

}  // namespace

// Holds its own duplicate of the ORB reference. The timestamp starts at construction time, so
// get_last_ts has a value before any update_ts.
ServantObMgr::ServantObMgr(CORBA::ORB_ptr orb, const TarnLib301::SWCharString& handle)
    : m_orb(CORBA::ORB::_duplicate(orb)), m_handle(handle), m_lastTs(TarnLib301::SDateTime::Now()) {}

ServantObMgr::~ServantObMgr() {
    destroy_services();
    STracef(0, kModule, "*** Destroying ServantObMgr(%s)\n", m_handle.toUtf8().c_str());
}

void ServantObMgr::update_ts(const TarnLib301::SDateTime& when) {
    std::lock_guard lock(m_lock);
    m_lastTs = when;
}

TarnLib301::SDateTime ServantObMgr::get_last_ts() const {
    std::lock_guard lock(m_lock);
    return m_lastTs;
}

std::size_t ServantObMgr::service_count() const {
    std::lock_guard lock(m_lock);
    return m_services.size();
}

// A nil reference trips the assertion and is then ignored. The same object may be added more than
// once; each addition is a separate entry, and the trace counts how many equivalent entries there
// now are.
void ServantObMgr::add_service(CORBA::Object_ptr service) {
    QUIX_ASSERT(!CORBA::is_nil(service), "service");
    if (CORBA::is_nil(service)) return;
    std::lock_guard lock(m_lock);
    m_services.emplace_back(CORBA::Object::_duplicate(service));
    STracef(0, kModule, "ServantObMgr::add_service(%s): service(0x%p) of (%s) added to the list. refcount of %d\n",
            m_handle.toUtf8().c_str(), static_cast<void*>(service), TypeOf(service),
            static_cast<int>(std::count_if(m_services.begin(), m_services.end(),
                                           [service](const auto& s) { return s->_is_equivalent(service); })));
}

// Drops only the first entry equivalent to service, so an object added twice needs two calls.
// Gives false for nil, without taking the lock, or when no entry matches.
bool ServantObMgr::remove_service(CORBA::Object_ptr service) {
    if (CORBA::is_nil(service)) return false;
    std::lock_guard lock(m_lock);
    STracef(0, kModule, "ServantObMgr::remove_service(%s) before: service(0x%p) of (%s) has refcount of %d\n",
            m_handle.toUtf8().c_str(), static_cast<void*>(service), TypeOf(service),
            static_cast<int>(m_services.size()));
    const auto it = std::find_if(m_services.begin(), m_services.end(),
                                 [service](const auto& s) { return s->_is_equivalent(service); });
    const bool removed = it != m_services.end();
    if (removed) m_services.erase(it);
    STracef(0, kModule,
            "ServantObMgr::remove_service(%s) after: service(0x%p) of (%s) has refcount of %d. cleanup succeeded=%d\n",
            m_handle.toUtf8().c_str(), static_cast<void*>(service), TypeOf(service),
            static_cast<int>(m_services.size()), removed ? 1 : 0);
    return removed;
}

void ServantObMgr::destroy_services() {
    std::vector<CORBA::Object_var> services;
    {
        std::lock_guard lock(m_lock);
        // Swapping leaves the member list empty. A second call, such as the destructor's after an
        // explicit one, finds nothing, and services added meanwhile go into the fresh list.
        services.swap(m_services);
    }
    // Outside the lock: disconnecting may wait for calls still running on
    // the object, which may themselves use this manager.
    for (auto& s : services) {
        const CORBA::Object_ptr obj = s.in();
        STracef(0, kModule, "ServantObMgr::destroy_services(%s): tmpObj (0x%p) of (%s) has refcount of %d\n",
                m_handle.toUtf8().c_str(), static_cast<void*>(obj), TypeOf(obj), 1);
        // A failed disconnect is traced and the loop goes on to the next object. The references
        // themselves are released when the local vector goes out of scope.
        try {
            QuixORB::ProcessORB::Disconnect(obj);
        } catch (const CORBA::Exception& e) {
            STracef(0, kModule, "ServantObMgr::destroy_services(%s): disconnect failed: %s\n", m_handle.toUtf8().c_str(),
                    e._name());
        }
        STracef(0, kModule, "ServantObMgr::destroy_services(%s): tmpObj (0x%p) of (%s) has refcount of %d.. should be 1...\n",
                m_handle.toUtf8().c_str(), static_cast<void*>(obj), TypeOf(obj), 1);
    }
}

}  // namespace Roradirezozor301
