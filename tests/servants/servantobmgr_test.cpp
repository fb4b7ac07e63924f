/*
 * Tests ServantObMgr on live test objects. A manager built with an ORB and a handle keeps a list
 * of added services, in which adding the same object twice keeps two entries and one removal drops
 * only one. destroy_services disconnects every kept object and empties the list, and a second call
 * finds nothing to do. The manager is reference counted: Owner ends it with release, and that last
 * release disconnects whatever is still kept.
 */
#include <quixlibhelper/servantobmgr.h>

#include <quixorb/orb.h>

#include <gtest/gtest.h>

#include <vector>

#include "quixtest/nstest.h"

using namespace Roradirezozor301;

namespace {

// Holds the manager's only reference for one scope; the second test relies on the destructor's
// release to disconnect the services left in it.
struct Owner {
    ServantObMgr* mgr;
    explicit Owner(const char16_t* handle) {
        CORBA::ORB_var orb = nstest::TestORB();
        mgr = new ServantObMgr(orb.in(), handle);
    }
    ~Owner() { mgr->release(); }
};

}  // namespace

TEST(ServantObMgr, KeepsRemovesAndDisconnectsEachObjectOnce) {
    Owner owner(u"session-1");
    CORBA::Object_var a = nstest::NewLiveObject(), b = nstest::NewLiveObject(), stranger = nstest::NewLiveObject();

    // An object that was never added is not removed, and destroy_services leaves it alive, so the
    // test deactivates it itself at the end.
    EXPECT_FALSE(owner.mgr->remove_service(stranger.in()));
    owner.mgr->add_service(a.in());
    owner.mgr->add_service(a.in());
    owner.mgr->add_service(b.in());
    EXPECT_TRUE(owner.mgr->remove_service(a.in()));
    EXPECT_EQ(owner.mgr->service_count(), 2u);  // a once more, and b

    owner.mgr->destroy_services();
    EXPECT_EQ(owner.mgr->service_count(), 0u);
    EXPECT_TRUE(a->_non_existent());
    EXPECT_TRUE(b->_non_existent());
    EXPECT_FALSE(stranger->_non_existent());
    owner.mgr->destroy_services();  // nothing left to do
    nstest::Deactivate(stranger.in());
}

TEST(ServantObMgr, TheLastReleaseDisconnectsWhatIsLeft) {
    CORBA::Object_var a = nstest::NewLiveObject();
    {
        Owner owner(u"session-2");
        owner.mgr->add_service(a.in());
        // Updating the stamp with the current time must not move it backwards, and the handle
        // reads back exactly as it was passed to the constructor.
        const auto before = owner.mgr->get_last_ts();
        owner.mgr->update_ts(TarnLib301::SDateTime::Now());
        EXPECT_GE(owner.mgr->get_last_ts(), before);
        EXPECT_EQ(owner.mgr->get_Handle(), u"session-2");
    }
    EXPECT_TRUE(a->_non_existent());
}
