// ServantObMgr: the objects a server has exported for one owner (a client
// session, say), with the owner's last activity. When the owner goes away,
// or stays idle for too long, destroy_services disconnects each of them from
// the ORB once. Reference counted; every operation may be called from any
// thread (calls for one owner are serialised).
#pragma once

#include <mutex>
#include <vector>

#include <tarnlib/refcount.h>
#include <tarnlib/sstring.h>
#include <tarnlib/stime.h>

#include <quixorb/corba.h>

namespace Roradirezozor301 {

class ServantObMgr : public TarnLib301::CRefCount {
public:
    /// Keeps a reference to `orb` and the owner's handle; the last activity
    /// is now.
    ServantObMgr(CORBA::ORB_ptr orb, const TarnLib301::SWCharString& handle);

    TarnLib301::SWCharString get_Handle() const { return m_handle; }
    void update_ts(const TarnLib301::SDateTime& when);
    TarnLib301::SDateTime get_last_ts() const;

    /// Keeps a reference to `service` (nil is refused with an assertion).
    void add_service(CORBA::Object_ptr service);
    /// Releases and forgets the first entry that is the same object; false
    /// when there is none.
    bool remove_service(CORBA::Object_ptr service);
    /// Disconnects every kept object from the ORB (once each) and forgets
    /// them all; a second call finds nothing to do.
    virtual void destroy_services();
    /// The number of kept objects.
    std::size_t service_count() const;

protected:
    /// Runs destroy_services.
    ~ServantObMgr() override;

private:
    mutable std::mutex m_lock;
    CORBA::ORB_var m_orb;
    TarnLib301::SWCharString m_handle;
    TarnLib301::SDateTime m_lastTs;
    std::vector<CORBA::Object_var> m_services;
};

}  // namespace Roradirezozor301
