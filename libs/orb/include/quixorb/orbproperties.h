// The ORB property store: named settings ("ooc.orb.*", "ooc.boa.*",
// "ooc.fssl.*") that decide how the process's ORB and object adapter are
// built. Bring-up code fills the process store before the ORB is created;
// ProcessORB translates it into omniORB options at that moment (see
// orboptions.h and docs/orb-properties.md). Keys compare exactly
// (case-sensitive); values are texts.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace QuixORB {

/// The keys the ORB layer understands.
namespace ORBKeys {
/// "false": no plain IIOP connections out.
inline constexpr std::string_view AddIIOPConnector = "ooc.orb.add_iiop_connector";
/// "false": no SSL connections out.
inline constexpr std::string_view AddFSSLConnector = "ooc.fssl.add_fssl_connector";
/// "false": no plain IIOP endpoint (nothing listens, nothing is published).
inline constexpr std::string_view AddIIOPAcceptor = "ooc.boa.add_iiop_acceptor";
/// "false": no SSL endpoint.
inline constexpr std::string_view AddFSSLAcceptor = "ooc.fssl.add_fssl_acceptor";
/// The SOCKS proxy list; kept for the library's own SOCKS client only.
inline constexpr std::string_view InboundSocksServer = "ooc.orb.inboundSocksServer";
/// "true": references carry numeric addresses; "false": host names.
inline constexpr std::string_view Numeric = "ooc.boa.numeric";
/// Most connections kept open to one server.
inline constexpr std::string_view ConnectionPool = "ooc.orb.connectionPool";
/// Seconds an idle incoming connection is kept open.
inline constexpr std::string_view ServerTimeout = "ooc.orb.server_timeout";
/// Seconds an idle outgoing connection is kept open.
inline constexpr std::string_view ClientTimeout = "ooc.orb.client_timeout";
/// Client concurrency model: blocking, reactive or threaded (0, 1, 2).
inline constexpr std::string_view ORBConcModel = "ooc.orb.conc_model";
/// Server concurrency model: blocking, reactive, threaded, thread_per_client,
/// thread_per_request or thread_pool (0 to 5).
inline constexpr std::string_view BOAConcModel = "ooc.boa.conc_model";
/// Number of threads of the server's thread pool.
inline constexpr std::string_view BOAThreadPool = "ooc.boa.thread_pool";
/// Host name or address the acceptors listen on and publish (empty: every
/// interface, the published address chosen by ooc.boa.numeric).
inline constexpr std::string_view BOAHost = "ooc.boa.host";
/// TCP port of the plain IIOP acceptor (0 or absent: any free port).
inline constexpr std::string_view BOAPort = "ooc.boa.port";
/// TCP port of the SSL acceptor (0 or absent: any free port).
inline constexpr std::string_view FSSLPort = "ooc.fssl.port";
/// Largest GIOP message, in bytes, sent or accepted.
inline constexpr std::string_view MaxMessageSize = "ooc.orb.max_message_size";
}  // namespace ORBKeys

/// A thread-safe map of ORB settings.
class ORBProperties {
public:
    ORBProperties() = default;
    ORBProperties(const ORBProperties& other);
    ORBProperties& operator=(const ORBProperties& other);

    /// Sets (or replaces) one setting.
    void setProperty(std::string_view key, std::string_view value);
    /// The value of `key`, or nothing when it is not set.
    std::optional<std::string> getProperty(std::string_view key) const;
    /// Removes `key`; false when it was not set.
    bool removeProperty(std::string_view key);
    /// Every setting, ordered by key.
    std::vector<std::pair<std::string, std::string>> properties() const;
    bool empty() const;

    /// The process's store, created empty on the first call.
    static std::shared_ptr<ORBProperties> CreateProcessStore();
    /// The process's store, or null when it has not been created.
    static std::shared_ptr<ORBProperties> ProcessStore();
    /// Forgets the process's store (holders of it keep their copy).
    static void ResetProcessStore();

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::string, std::less<>> m_values;
};

}  // namespace QuixORB
