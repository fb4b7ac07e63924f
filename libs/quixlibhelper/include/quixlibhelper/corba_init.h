// Bringing up the process's ORB: the SOCKS proxy list, the ORB settings of
// the service manager's bootstrap, and the whole bring-up in the order
// omniORB needs (everything is in the ORB property store, and the SSL
// context in place, before the ORB is created; see <quixlibhelper/oci_config.h>).
//
// A host that brings up its ORB itself:
//
//   CORBA_Init::SetBootstrapORBProperties(registry);   // service manager only
//   CORBA_Init::PrepareORB(args, registry, OCI_Config::ServiceManager);
//   ... further ORB settings of the host (thread pool, ...) ...
//   CORBA::ORB_var orb = QuixORB::ProcessORB::Init(argc, argv);
//   QuixORB::ProcessORB::BOA().activate();
//
// or, with nothing of its own to add, CORBA_Init::BringUpORB.
#pragma once

#include <cstdint>
#include <string>

#include <quixorb/orb.h>
#include <tarnlib/paramlineargs.h>
#include <tarnlib/registry.h>

#include "quixlibhelper/oci_config.h"

namespace Roradirezozor301 {

class CORBA_Init {
public:
    /// Registry values the bootstrap reads.
    static constexpr const char16_t* NumericIPValue = u"NumericIP";
    static constexpr const char16_t* ConnectionPoolValue = u"ConnectionPool";
    static constexpr const char16_t* ConnectionTimeoutValue = u"ConnectionTimeout";

    /// Connection time-out (milliseconds) when none or an unusable one is set.
    static constexpr std::uint32_t DefaultConnectionTimeout = 600000;

    /// What SetBootstrapORBProperties decided.
    struct BootstrapORBSettings {
        bool numeric = true;                  // "ooc.boa.numeric"
        std::string connectionPool = "5";     // "ooc.orb.connectionPool"
        std::uint32_t connectionTimeout = DefaultConnectionTimeout;  // milliseconds; 0: none
    };

    CORBA_Init() = default;

    /// True when the process's ORB exists.
    static bool WasInitialized();

    /// Stores the SOCKS proxies of the machine (SocksServerRegistry, default
    /// location) as "ooc.orb.inboundSocksServer": "socks://" and the proxies
    /// joined by "&", each "5;[user:password@]host:port" or "4;host:port".
    /// Nothing is set when the proxies cannot be read or there are none.
    /// Assertions (module "corba_init"): "Trying to tell the orb about the
    /// socks server after the ORB was created." (the value is stored all the
    /// same); "Initialize properties before calling this function" when the
    /// ORB property store does not exist (nothing is set); "Invalid socks
    /// version" for a proxy that is neither version 4 nor 5 (nothing is set).
    /// omniORB has no SOCKS support: the setting does not route CORBA
    /// connections through the proxies. It holds passwords: never trace it.
    static void AddSocksProperty();

    /// The bootstrap's ORB settings from values of `registry`, written to the
    /// process's ORB property store (created when missing):
    ///  - "NumericIP": "ooc.boa.numeric" is "false" when the value is
    ///    "false" (any case), otherwise "true";
    ///  - "ConnectionPool": "ooc.orb.connectionPool" is the value; "5" when
    ///    it is empty or absent or a decimal number above 100;
    ///  - "ConnectionTimeout" (milliseconds): 0 means none and sets nothing;
    ///    absent, not a number, or from 1 to 29999 means 600000; otherwise
    ///    "ooc.orb.server_timeout" and "ooc.orb.client_timeout" are twice
    ///    the whole number of seconds.
    /// omniORB takes these when the ORB is created: call before PrepareORB.
    static BootstrapORBSettings SetBootstrapORBProperties(const TarnLib301::Registry& registry);

    /// Everything this library configures before the ORB is created, in
    /// order: creates the ORB property store when missing, AddSocksProperty,
    /// OCI_Config::Initialize_BeforeORBInit (with `type`),
    /// OCI_Config::Initialize_BeforeBOAInit and, for SSL, the context
    /// (OCI_Config::Initialize_AfterORBBOAInit with a nil ORB). Throws what
    /// those throw; the ORB is then not created.
    static void PrepareORB(const TarnLib301::CParamLineArgs& args, const TarnLib301::Registry& registry,
                           OCI_Config::ServerType type);

    /// PrepareORB, then creates the ORB (QuixORB::ProcessORB::Init) and its
    /// adapter (not yet activated). Returns a new reference to the ORB.
    static CORBA::ORB_ptr BringUpORB(const TarnLib301::CParamLineArgs& args, const TarnLib301::Registry& registry,
                                     OCI_Config::ServerType type);
};

}  // namespace Roradirezozor301
