#include "remotecheck.h"

#include <algorithm>

#include <quixorb/orb.h>

namespace quixcms {

namespace {
/// A remote call of a check is given at least this long.
constexpr std::chrono::milliseconds kShortestCall{200};
}  // namespace

std::string CheckObject(CORBA::ORB_ptr orb, const std::string& reference, std::chrono::milliseconds timeout) {
    try {
        // Resolving an object URL may call out too (corbaname): inside the limit.
        QuixORB::ThreadCallTimeout limit(std::max(timeout, kShortestCall));
        CORBA::Object_var object = orb->string_to_object(reference.c_str());
        if (CORBA::is_nil(object)) return "a nil reference";
        return object->_non_existent() ? "_non_existent true" : "";
    } catch (const CORBA::SystemException& e) {
        std::string why = std::string("remote call failed: ") + e._name();
        if (const char* minor = e.NP_minorString()) why += std::string(" (") + minor + ")";
        return why;
    } catch (...) {
        return "remote call failed: unexpected exception";
    }
}

}  // namespace quixcms
