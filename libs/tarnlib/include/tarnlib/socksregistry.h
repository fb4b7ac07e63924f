// The SOCKS proxies configured for the machine, kept in the settings store.
//
// Layout: below the platform's root, the key "SocksServers" holds one sub-key
// per proxy (any name; registry order is the order of the proxies). Each
// proxy key holds these values:
//   "Version"        "4" or "5"
//   "Host"           host name or numeric address of the proxy
//   "Port"           decimal port, 1 to 65535
//   "Authenticates"  "1" when the proxy wants a user name and password, else "0"
//   "User"           user name (SOCKS 5 with authentication)
//   "PasswordFile"   path of the file that holds the password
//
// The password itself is never stored in the settings store: it lives in the
// file named by "PasswordFile" (its whole content, without a final line
// break), which must be a regular file owned by the user with no access for
// group or others, as for ssh and pgpass files. WriteServer creates such a
// file in the folder "secrets" beside the store when it is given a password
// without a file. Passwords are never traced, logged or printed.
#pragma once

#include <cstdint>
#include <vector>

#include <tarnlib/registry.h>

namespace TarnLib301 {

/// One SOCKS proxy.
struct SocksServer {
    SWCharString name;             // the proxy's key name
    std::int32_t version = 5;      // 4 or 5 (other numbers are kept as read; 0 when unreadable)
    SWCharString host;
    std::uint16_t port = 1080;     // 0 when the stored port is not a valid number
    bool authenticates = false;
    SWCharString user;
    SWCharString password;         // a secret: read from passwordFile
    SWCharString passwordFile;
};

class SocksServerRegistry : public BastionRegistry {
public:
    static constexpr const char16_t* DefaultKey = u"SocksServers";

    /// The default location (the key "SocksServers" below the platform's root).
    explicit SocksServerRegistry(bool writable = true);

    /// Every configured proxy in registry order, passwords loaded. Throws
    /// RegistryException when the store cannot be read or a password file is
    /// missing, unreadable or open to other users.
    std::vector<SocksServer> ReadServers() const;
    /// Creates or replaces the proxy `server.name` (a new name goes last).
    /// A password without a password file is written to an owner-only file in
    /// the store's "secrets" folder, whose path is then recorded.
    void WriteServer(const SocksServer& server);
    /// Removes a proxy (and the password file that WriteServer created for it).
    bool RemoveServer(const SWCharString& name);
};

}  // namespace TarnLib301
