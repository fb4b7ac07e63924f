/*
 * Stores SOCKS proxy definitions as subkeys of a registry key, one per proxy name, holding
 * version, host, port, authentication flag, user and the path of a password file. The password
 * itself is never written to the registry: WriteServer saves it to a file in a "secrets" folder
 * beside the store and records that path. ReadServers reads it back through LoadPassword, which
 * refuses files not owned by the effective user or open to group or others. RemoveServer deletes
 * the subkey, and the password file too when it is the one WriteServer derives for that name.
 */
#include <tarnlib/socksregistry.h>
#include <tarnlib/strconv.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <tarnlib/sfile.h>

namespace TarnLib301 {

namespace {

constexpr const char16_t* kVersion = u"Version";
constexpr const char16_t* kHost = u"Host";
constexpr const char16_t* kPort = u"Port";
constexpr const char16_t* kAuthenticates = u"Authenticates";
constexpr const char16_t* kUser = u"User";
constexpr const char16_t* kPasswordFile = u"PasswordFile";

/// A decimal number in [0, max]; -1 when the text is not one.
long long ParseDecimal(const SWCharString& text, long long max) {
    std::int64_t v = -1;
    return StringConvToInteger(text, v, 0, max) ? v : -1;
}

// True for "1" and, ignoring case, "true" or "yes"; anything else, empty included, is false.
bool ParseFlag(const SWCharString& text) {
    return text == u"1" || text.compareNoCase(u"true") == 0 || text.compareNoCase(u"yes") == 0;
}

/// The folder that holds the password files WriteServer creates.
SWCharString SecretsFolder(const Registry& reg) {
    // The parent folder of the store path, plus "secrets".
    return SWCharString::FromUtf8((reg.GetStorePath().parent_path() / "secrets").string());
}

// The name is upper-cased, then each UTF-8 byte becomes two lowercase hex digits, so names
// differing only in case share one file and the file name holds no path characters. Example: "ab"
// becomes bytes 0x41 0x42 and "socks-4142.pw".
SWCharString PasswordFileFor(const Registry& reg, const SWCharString& name) {
    static const char digits[] = "0123456789abcdef";
    SWCharString folded(name);
    folded.MakeUpperCase();
    SWCharString file = u"socks-";
    for (unsigned char c : folded.toUtf8()) {
        file += static_cast<char16_t>(digits[c >> 4]);
        file += static_cast<char16_t>(digits[c & 15]);
    }
    return SFileSys::MakePath(SecretsFolder(reg), file + u".pw");
}

/// The password held in `path`, which must be the user's own private file.
SWCharString LoadPassword(const SocksServer& s) {
    const std::string who = "SOCKS proxy '" + s.name.toUtf8() + "': password file " + s.passwordFile.toUtf8();
    SAnsiString content;
    try {
        SFile f(s.passwordFile, SFile::ForRead);
        struct stat st{};
        // The checks run on the descriptor already opened, so the file tested is the file read.
        if (::fstat(f.GetHandle(), &st) != 0 || !S_ISREG(st.st_mode))
            throw RegistryException(who + " is not a regular file");
        // Rejects any owner other than the effective user and any group or other permission bit.
        if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
            throw RegistryException(who + " must belong to the user and be closed to group and others (mode 0600)");
        content = f.ReadAll();
    } catch (const SFileSysException& e) {
        // File-system errors are rethrown as RegistryException naming the proxy and the file.
        throw RegistryException(who + ": " + e.what());
    }
    while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) content.pop_back();
    // Trailing CR and LF were stripped, so a file ending in a newline still gives the bare
    // password.
    return SWCharString::FromUtf8(content);
}

}  // namespace

SocksServerRegistry::SocksServerRegistry(bool writable) : BastionRegistry(writable, DefaultKey) {}

std::vector<SocksServer> SocksServerRegistry::ReadServers() const {
    std::vector<SocksServer> servers;
    for (const SWCharString& name : EnumSubKeys()) {
        Registry key = OpenSubKey(name);
        SocksServer s;
        s.name = name;
        // A missing or out-of-range version or port reads as 0: ParseDecimal's -1 is clamped by
        // std::max.
        s.version = static_cast<std::int32_t>(std::max(0LL, ParseDecimal(key.ReadValue(kVersion), 255)));
        s.host = key.ReadValue(kHost);
        s.port = static_cast<std::uint16_t>(std::max(0LL, ParseDecimal(key.ReadValue(kPort), 65535)));
        s.authenticates = ParseFlag(key.ReadValue(kAuthenticates));
        s.user = key.ReadValue(kUser);
        s.passwordFile = key.ReadValue(kPasswordFile);
        // LoadPassword throws, so one bad password file makes the whole ReadServers call fail.
        if (s.authenticates && !s.passwordFile.empty()) s.password = LoadPassword(s);
        servers.push_back(std::move(s));
    }
    return servers;
}

void SocksServerRegistry::WriteServer(const SocksServer& server) {
    // The name becomes a subkey path and the source of the password file name; names that
    // normalize to empty or contain '/' or '\' are refused.
    if (Registry::NormalizeKeyPath(server.name).empty() || server.name.find(u'/') >= 0 ||
        server.name.find(u'\\') >= 0)
        throw RegistryException("a SOCKS proxy needs a name without '/' or '\\'");
    Registry key = OpenSubKey(server.name);
    SWCharString passwordFile = server.passwordFile;
    // A password is written to a file only when no file path is given; with an explicit
    // passwordFile, that path is recorded and the password is not stored.
    if (passwordFile.empty() && !server.password.empty()) {
        passwordFile = PasswordFileFor(*this, server.name);
        try {
            // The secrets folder is created with mode 0700 before the file is written atomically.
            SFileSys::CreateDirectories(SecretsFolder(*this), 0700);
            SFileSys::WriteFileAtomically(passwordFile, server.password.toUtf8(), true);
        } catch (const SFileSysException& e) {
            throw RegistryException(std::string("cannot store the SOCKS password: ") + e.what());
        }
    }
    // The values are written in one transaction, after the password file exists.
    key.Transact([&] {
        key.WriteValue(kVersion, SWCharStringConv::ToString(server.version));
        key.WriteValue(kHost, server.host);
        key.WriteValue(kPort, SWCharStringConv::ToString(server.port));
        key.WriteValue(kAuthenticates, server.authenticates ? u"1" : u"0");
        key.WriteValue(kUser, server.user);
        key.WriteValue(kPasswordFile, passwordFile);
    });
}

bool SocksServerRegistry::RemoveServer(const SWCharString& name) {
    Registry key = OpenSubKey(name);
    // False when the registry key or the proxy's subkey does not exist.
    if (!KeyExists() || !key.KeyExists()) return false;
    SWCharString file = key.ReadValue(kPasswordFile);
    bool removed = DeleteKey(name);
    // Only the file whose path equals the derived one is removed, so a caller-supplied file stays;
    // this runs even if DeleteKey returned false.
    if (!file.empty() && file == PasswordFileFor(*this, name)) {
        try {
            SFileSys::RemoveFile(file);
        } catch (const SFileSysException&) {
            // The key is gone; a password file that cannot be removed stays private.
        }
    }
    return removed;
}

}  // namespace TarnLib301
