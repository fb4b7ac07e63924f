// Translation of the ORB property store into omniORB's ORB_init options.
//
// The table (docs/orb-properties.md has the long form):
//
//   key                          omniORB setting
//   ooc.orb.add_iiop_connector   "tcp" in clientTransportRule
//   ooc.fssl.add_fssl_connector  "ssl" in clientTransportRule (only with an
//                                installed SSL context); no transport left:
//                                clientTransportRule "* none"
//   ooc.boa.add_iiop_acceptor    endPoint giop:tcp:<host>:<port>
//   ooc.fssl.add_fssl_acceptor   endPoint giop:ssl:<host>:<port> (only with
//                                an installed SSL context); no acceptor left:
//                                endPoint giop:unix: (local socket only: no
//                                network endpoint is published)
//   ooc.boa.host                 <host> of the endpoints
//   ooc.boa.port, ooc.fssl.port  <port> of the tcp and ssl endpoints
//   ooc.boa.numeric              endPointPublish addr (true) or name (false)
//   ooc.orb.connectionPool       maxGIOPConnectionPerServer
//   ooc.orb.client_timeout       outConScanPeriod (seconds)
//   ooc.orb.server_timeout       inConScanPeriod (seconds)
//   ooc.boa.conc_model           threadPerConnectionPolicy and
//                                maxServerThreadPerConnection
//   ooc.boa.thread_pool          maxServerThreadPoolSize
//   ooc.orb.max_message_size     giopMaxMsgSize (default 64 MiB)
//   ooc.orb.conc_model           none (omniORB clients are always threaded)
//   ooc.orb.inboundSocksServer   none (no SOCKS in omniORB's transports)
//
// Booleans accept true/false, yes/no, on/off and 1/0 in any case; a value
// that does not parse leaves the default in force and is reported in notes.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "quixorb/orbproperties.h"

namespace QuixORB {

/// The ORB_init options of one ORB and what the translation could not use.
class ORBInitOptions {
public:
    /// Option name and value pairs, in the order given to ORB_init.
    std::vector<std::pair<std::string, std::string>> options;
    /// One line per setting kept in the store without effect on omniORB
    /// (no equivalent, unknown key or unusable value).
    std::vector<std::string> notes;

    /// Every value given for option `name`, in order.
    std::vector<std::string> values(const std::string& name) const;

    /// The {name, value} array ORB_init takes, ending with {0, 0}; valid
    /// while this object lives unchanged.
    const char* (*args())[2];

private:
    struct Pair {
        const char* v[2];
    };
    std::vector<Pair> m_args;
};

/// Default of ooc.orb.max_message_size: room for large query batches.
inline constexpr unsigned long kDefaultMaxMessageSize = 64UL * 1024 * 1024;

/// Translates `props` into ORB_init options. `sslContextInstalled` tells
/// whether an SSL context will be in place when the ORB is created (see
/// InstallSSLContext): without one, SSL connectors and acceptors are left out.
ORBInitOptions TranslateORBProperties(const ORBProperties& props, bool sslContextInstalled);

}  // namespace QuixORB
