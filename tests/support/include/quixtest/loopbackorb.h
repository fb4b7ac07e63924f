// The test process's ORB on loopback: created on first use, independent of
// the machine's omniORB configuration, its adapter active (library
// quix_testsupport_orb).
#pragma once

#include <omniORB4/CORBA.h>

namespace quixtest {

/// A new reference to the process's ORB, created when missing.
CORBA::ORB_ptr LoopbackORB();

}  // namespace quixtest
