// Whether a remote object answers: its reference (an IOR or an object URL
// such as a naming service's corbaloc address) resolved afresh and asked
// _non_existent, all within a time-out. The management server's checks of
// stored server references and of its naming service use it.
#pragma once

#include <chrono>
#include <string>

#include <omniORB4/CORBA.h>

namespace quixcms {

/// Empty when the object answers _non_existent with false; else why not
/// ("_non_existent true", "remote call failed: TRANSIENT (TRANSIENT_ConnectFailed)").
/// `timeout` is at least 200 ms.
std::string CheckObject(CORBA::ORB_ptr orb, const std::string& reference, std::chrono::milliseconds timeout);

}  // namespace quixcms
