/*
 * Brings the client ORB up lazily, once per process, through std::call_once; the static ORB_var
 * keeps the reference and callers get a borrowed pointer.
 */
#include "orbclient.h"

#include <mutex>

#include <tarnlib/paramlineargs.h>
#include <tarnlib/registry.h>

#include <quixlibhelper/corba_init.h>
#include <quixlibhelper/oci_config.h>

namespace quixctl {

CORBA::ORB_ptr ClientORB() {
    static std::once_flag once;
    static CORBA::ORB_var orb;
    // If the bring-up throws, call_once leaves the flag unset, so the next call tries again.
    std::call_once(once, [] {
        orb = Roradirezozor301::CORBA_Init::BringUpORB(TarnLib301::CParamLineArgs(),
                                                       TarnLib301::OptionsRegistry(TarnLib301::SWCharString(), false),
                                                       Roradirezozor301::OCI_Config::ServiceManager);
    });
    return orb.in();
}

}  // namespace quixctl
