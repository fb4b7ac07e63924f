#include "quixtest/loopbackorb.h"

#include <mutex>

#include <quixorb/orb.h>
#include <quixorb/orbproperties.h>

#include "quixtest/omniorbenv.h"

namespace quixtest {

CORBA::ORB_ptr LoopbackORB() {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (!QuixORB::ProcessORB::WasInitialized()) {
        IsolateOmniORBConfig();
        QuixORB::ORBProperties::CreateProcessStore()->setProperty(QuixORB::ORBKeys::BOAHost, "127.0.0.1");
        CORBA::ORB_var orb = QuixORB::ProcessORB::Init();
        QuixORB::ProcessORB::BOA().activate();
    }
    return QuixORB::ProcessORB::Instance();
}

}  // namespace quixtest
