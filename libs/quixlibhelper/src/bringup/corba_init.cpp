// Fills the process's ORB property store for bring-up: the numeric-address, connection-pool and
// time-out settings read from a registry, and the SOCKS proxy list. It then runs the OCI_Config
// steps and creates the ORB and BOA. Every property is written before ProcessORB::Init, because
// AddSocksProperty asserts once the ORB exists and needs the store to have been created first.
#define QUIX_MODULE "corba_init"

#include "quixlibhelper/corba_init.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <quixorb/orbproperties.h>
#include <tarnlib/diag.h>
#include <tarnlib/sockshelpers.h>
#include <tarnlib/socksregistry.h>
#include <tarnlib/strconv.h>

namespace Roradirezozor301 {

using TarnLib301::SWCharString;

namespace {

/// The pool setting: the text as given, "5" when empty or a decimal number
/// above 100 (however many digits it has).
std::string ConnectionPoolText(const SWCharString& value) {
    if (value.empty()) return "5";
    // Only all-digit text is range-checked; other text is returned unchanged. Leading zeros are
    // skipped, so "007" gives digits "7" and "007" is returned, while "0000" leaves no digits and
    // is kept. "150" is over 100 and gives "5". More than three significant digits, as in "12345",
    // gives "5" without converting, so no conversion can overflow.
    if (std::all_of(value.begin(), value.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
        const auto first = value.find_first_not_of(u'0');
        const std::u16string_view digits =
            first == SWCharString::npos ? std::u16string_view() : std::u16string_view(value).substr(first);
        std::uint32_t n = 0;
        if (digits.size() > 3 || (!digits.empty() && TarnLib301::StringConvToInteger(digits, n) && n > 100))
            return "5";
    }
    return value.toUtf8();
}

/// Milliseconds of the time-out setting: 0 for none, the default when absent,
/// not a number, or shorter than 30 seconds.
std::uint32_t ConnectionTimeoutMs(const std::optional<SWCharString>& value) {
    std::uint32_t ms = 0;
    // Absent or non-numeric text gives the default; "0" passes through as 0 (no time-out), "10000"
    // is raised to the default and "45000" stays 45000.
    if (!value || !TarnLib301::StringConvToInteger(*value, ms)) return CORBA_Init::DefaultConnectionTimeout;
    if (ms > 0 && ms < 30000) return CORBA_Init::DefaultConnectionTimeout;
    return ms;
}

}  // namespace

bool CORBA_Init::WasInitialized() { return QuixORB::ProcessORB::WasInitialized(); }

void CORBA_Init::AddSocksProperty() {
    QUIX_ASSERT(!WasInitialized(), "Trying to tell the orb about the socks server after the ORB was created.");
    auto store = QuixORB::ORBProperties::ProcessStore();
    if (!store) {
        QUIX_ASSERT_FAIL("Initialize properties before calling this function");
        return;
    }

    std::vector<TarnLib301::SocksServer> servers;
    try {
        servers = TarnLib301::SocksServerRegistry(false).ReadServers();
    } catch (const TarnLib301::RegistryException& e) {
        // The message names the store or the password file, never a password.
        TarnLib301::STrace(1, QUIX_MODULE, std::string("SOCKS proxies not read: ") + e.what());
        return;
    }
    // With no configured proxy, the inbound SOCKS property is left unset.
    if (servers.empty()) return;

    SWCharString list;
    if (!TarnLib301::SocksHelpers::MakeSocksList(servers, list)) {
        QUIX_ASSERT_FAIL("Invalid socks version");
        return;
    }
    store->setProperty(QuixORB::ORBKeys::InboundSocksServer, list.toUtf8());
}

CORBA_Init::BootstrapORBSettings CORBA_Init::SetBootstrapORBProperties(const TarnLib301::Registry& registry) {
    BootstrapORBSettings s;
    // Numeric addressing is on unless the value is "false" in any case, so an empty or absent
    // value keeps it on.
    s.numeric = registry.ReadValue(NumericIPValue).compareNoCase(u"false") != 0;
    s.connectionPool = ConnectionPoolText(registry.ReadValue(ConnectionPoolValue));
    s.connectionTimeout = ConnectionTimeoutMs(registry.FindValue(ConnectionTimeoutValue));

    auto store = QuixORB::ORBProperties::CreateProcessStore();
    store->setProperty(QuixORB::ORBKeys::Numeric, s.numeric ? "true" : "false");
    store->setProperty(QuixORB::ORBKeys::ConnectionPool, s.connectionPool);
    if (s.connectionTimeout != 0) {
        // Whole seconds, truncated and then doubled: 45500 ms gives 45 * 2 = 90, and the same text
        // goes to both the server and client time-outs.
        const std::string seconds = std::to_string(s.connectionTimeout / 1000 * 2ULL);
        store->setProperty(QuixORB::ORBKeys::ServerTimeout, seconds);
        store->setProperty(QuixORB::ORBKeys::ClientTimeout, seconds);
    }
    return s;
}

void CORBA_Init::PrepareORB(const TarnLib301::CParamLineArgs& args, const TarnLib301::Registry& registry,
                            OCI_Config::ServerType type) {
    // The store must exist before AddSocksProperty, which fails its assertion without one; the OCI
    // steps then run with no ORB or BOA yet.
    QuixORB::ORBProperties::CreateProcessStore();
    AddSocksProperty();
    OCI_Config::Initialize_BeforeORBInit(args, registry, type);
    OCI_Config::Initialize_BeforeBOAInit(args, registry);
    OCI_Config::Initialize_AfterORBBOAInit(args, registry, CORBA::ORB::_nil(), nullptr);
}

CORBA::ORB_ptr CORBA_Init::BringUpORB(const TarnLib301::CParamLineArgs& args, const TarnLib301::Registry& registry,
                                      OCI_Config::ServerType type) {
    PrepareORB(args, registry, type);
    CORBA::ORB_var orb = QuixORB::ProcessORB::Init();
    QuixORB::ProcessORB::BOA();
    return orb._retn();
}

}  // namespace Roradirezozor301
