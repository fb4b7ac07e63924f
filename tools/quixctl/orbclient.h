// The ORB of the commands that make remote calls, brought up once per
// process as a client of the library would bring it up (settings from
// KLD_CMDLINE and the settings store, SSL included).
#pragma once

#include <omniORB4/CORBA.h>

namespace quixctl {

/// The process's ORB (created on first use); throws what the bring-up throws.
CORBA::ORB_ptr ClientORB();

}  // namespace quixctl
