// VESKSimpleFactory: construction, the simple operations of the remote
// interface, the refusals and the local state (disabled flag, token, events).
// Publishing and killing: veskfactoryregistration.cpp.
#include <quixlibhelper/veskfactory.h>
#include <quixlibhelper/veskportlistener.h>
#include <quixlibhelper/version.h>

#include "tracef.h"
#include "veskfactorynsthread.h"

#include <quixorb/orb.h>
#include <quixorb/squixstring.h>
#include <tarnlib/slog.h>
#include <tarnlib/sockshelpers.h>
#include <tarnlib/strconv.h>
#include <tarnlib/zosocket.h>

#include <algorithm>


namespace Roradirezozor301 {

using namespace TarnLib301;
using detail::STracef;

namespace {

constexpr const char* kModule = "veskfactory";

/// The product version, read once per process.
const SWCharString& ProductVersion() {
    // A function-local static is initialised once, even under concurrent first calls; later calls
    // return the same converted string.
    static const SWCharString version = SWCharString::FromUtf8(QUIXLIB_VERSION_STRING);
    return version;
}

}  // namespace

VESKSimpleFactory::VESKSimpleFactory(CORBA::ORB_ptr orb, const SWCharString& name, const SWCharString& kind,
                                     const SWCharString& nameServerURI, const SWCharString& context,
                                     const SWCharString& interfaceSpec, const SWCharString& extra1,
                                     const SWCharString& extra2, bool registerAtStart)
    : m_orb(CORBA::ORB::_duplicate(orb)),
      m_name(name),
      m_kind(kind),
      m_context(context),
      m_extra1(extra1),
      m_extra2(extra2),
      m_registerAtStart(registerAtStart) {
    SocksHelpers::SplitURI(nameServerURI, m_nsSocks, m_nsAddress);
    SWCharString portText;
    // m_port is set only when the spec has a name before its colon and the text after it converts
    // to an integer; otherwise m_port keeps its initial value.
    if (GetInterfaceName(interfaceSpec, m_interface, portText)) {
        std::uint16_t number = 0;
        if (StringConvToInteger(std::u16string_view(portText), number))
            m_port = CZOSocket::getportbyname(portText, number);
    }
    CZOSocket::initialize();
    m_startTime = SDateTime::Now();
    STracef(2, kModule, "ZOHello: VESKFactory created\n");
}

VESKSimpleFactory::~VESKSimpleFactory() {
    STracef(2, kModule, "--> VESKSimpleFactory::~VESKSimpleFactory\n");
    // Worker threads are stopped first, so none is still running when the name-service client
    // ends.
    terminateWorkerThreads();
    endNameServiceClient();
    STracef(2, kModule, "<-- VESKSimpleFactory::~VESKSimpleFactory\n");
}

bool VESKSimpleFactory::GetInterfaceName(const SWCharString& spec, SWCharString& name, SWCharString& rest) {
    // A negative result means no colon. The spec "eth0:5000" gives name "eth0" and rest "5000",
    // and returns true. "5000", "12:34" and ":80" have no non-digit before the colon (or nothing
    // at all), so the whole spec becomes the name, the rest is empty, and the call returns false.
    const int colon = spec.find(u':');
    if (colon >= 0) {
        const std::u16string_view host(spec.data(), static_cast<std::size_t>(colon));
        const bool hasNonDigit =
            std::any_of(host.begin(), host.end(), [](char16_t c) { return c < u'0' || c > u'9'; });
        if (hasNonDigit) {
            name = SWCharString(host);
            rest = spec.mid(static_cast<std::size_t>(colon) + 1);
            return true;
        }
    }
    name = spec;
    rest.clear();
    return false;
}

// ---- the remote interface ---------------------------------------------------

ImplServ_VESKFactory_connection_failure VESKSimpleFactory::Refusal(const char16_t* operation) {
    // Builds the exception each unsupported operation throws: RefusalCode, error severity, and the
    // operation's name.
    return ImplServ_VESKFactory_connection_failure(RefusalCode, QUIX_sev_error, SQUIXString(operation).c_str());
}

CORBA::Object_ptr VESKSimpleFactory::newService(const CORBA::WChar*, const CORBA::WChar*) {
    throw Refusal(CWC_VESKSF_newService);
}
CORBA::Object_ptr VESKSimpleFactory::newBrowser(const CORBA::WChar*, const CORBA::WChar*) {
    throw Refusal(CWC_VESKSF_newBrowser);
}
QUIX_SeqNames* VESKSimpleFactory::getServices() { throw Refusal(CWC_VESKSF_getServices); }
CORBA::WChar* VESKSimpleFactory::getQUIXSchema() { throw Refusal(CWC_VESKSF_getQUIXSchema); }
CORBA::WChar* VESKSimpleFactory::getServiceSchema(const CORBA::WChar*) { throw Refusal(CWC_VESKSF_getServiceSchema); }
CORBA::Boolean VESKSimpleFactory::isServerShutdownPending() { throw Refusal(CWC_VESKSF_isServerShutdown); }
CORBA::Boolean VESKSimpleFactory::isShareable() { throw Refusal(CWC_VESKSF_isShareable); }
CORBA::Boolean VESKSimpleFactory::isTerminateOnIdle() { throw Refusal(CWC_VESKSF_isTerminateOnIdle); }
CORBA::Long VESKSimpleFactory::maxConnects() { throw Refusal(CWC_VESKSF_maxConnects); }
CORBA::Long VESKSimpleFactory::currentConnects() { throw Refusal(CWC_VESKSF_currentConnects); }
ImplServ_SeqObjects* VESKSimpleFactory::newServices(const QUIX_SeqNames&, const CORBA::WChar*) {
    throw Refusal(CWC_VESKSF_getServices);
}

CORBA::WChar* VESKSimpleFactory::startTime() {
    // Formats the creation time in UTC, in the layout of C's asctime, trailing newline included.
    return SQUIXString::ToCORBA(m_startTime.Format(u"ddd MMM dd HH:mm:ss yyyy\n", STimeZone::TZ_UTC));
}

CORBA::WChar* VESKSimpleFactory::versionInfo() { return SQUIXString::ToCORBA(ProductVersion()); }

// Returns the same text as versionInfo.
CORBA::WChar* VESKSimpleFactory::getVersion() { return SQUIXString::ToCORBA(ProductVersion()); }

// The server reports ready until m_failed is set.
CORBA::Boolean VESKSimpleFactory::isServerReady() { return !m_failed.load(); }

// ---- local state ------------------------------------------------------------

void VESKSimpleFactory::initialize() {}

ImplServ_VESKFactory_ptr VESKSimpleFactory::activate() {
    std::lock_guard lock(m_lifeMutex);
    // Once the factory is killed it is never activated; the caller then gets a duplicate of
    // whatever m_self holds, which may be nil.
    if (!m_killed) activateLocked();
    return ImplServ_VESKFactory::_duplicate(m_self);
}

void VESKSimpleFactory::activateLocked() {
    // Activation happens once: later calls keep the existing reference.
    if (!CORBA::is_nil(m_self)) return;
    CORBA::Object_var object = QuixORB::ProcessORB::BOA().activateObject(this);
    m_self = ImplServ_VESKFactory::_narrow(object);
}

ImplServ_VESKFactory_ptr VESKSimpleFactory::getReference() const {
    std::lock_guard lock(m_lifeMutex);
    // The caller owns the returned duplicate; it is nil until activate has run.
    return ImplServ_VESKFactory::_duplicate(m_self);
}

bool VESKSimpleFactory::isDisabled() const {
    const std::int32_t state = m_disabled.load();
    STracef(3, kModule, "VESKSimpleFactory::isDisabled() %d\n", int(state));
    // Any non-zero state counts as disabled.
    return state != 0;
}

void VESKSimpleFactory::disableServer(bool disabled) {
    STracef(3, kModule, "VESKSimpleFactory::disabledServer() %d\n", int(disabled));
    m_disabled.store(disabled ? 1 : 0);
}

SWCharString VESKSimpleFactory::getServerToken() const {
    std::lock_guard lock(m_tokenMutex);
    // The token is returned by copy under the mutex, so a later setServerToken does not change
    // what a caller already holds.
    return m_serverToken;
}

void VESKSimpleFactory::setServerToken(const SWCharString& token) {
    std::lock_guard lock(m_tokenMutex);
    m_serverToken = token;
}

const char* ToString(VESKFactoryEvent::Kind kind) noexcept {
    switch (kind) {
        case VESKFactoryEvent::Kind::Registered: return "registered";
        case VESKFactoryEvent::Kind::Retrying: return "retrying";
        case VESKFactoryEvent::Kind::RegisteredByRetry: return "registered-by-retry";
        case VESKFactoryEvent::Kind::ShutdownDecided: return "shutdown-decided";
        case VESKFactoryEvent::Kind::Unregistered: return "unregistered";
    }
    // Reached only for a value outside the listed enumerators.
    return "unknown";
}

void VESKSimpleFactory::SetEventCallback(VESKFactoryCallback callback) {
    std::lock_guard lock(m_eventMutex);
    // Passing an empty callback turns events off.
    m_callback = std::move(callback);
}

void VESKSimpleFactory::emit(VESKFactoryEvent event) const {
    // The callback is copied under the lock and called outside it. A callback may therefore call
    // SetEventCallback without deadlocking, and a replacement made meanwhile does not affect this
    // call.
    VESKFactoryCallback callback;
    {
        std::lock_guard lock(m_eventMutex);
        callback = m_callback;
    }
    // With no callback set, the event is not filled in at all.
    if (!callback) return;
    // The event arrives by value, so filling in the server, kind and time never touches the
    // caller's object.
    event.server = m_name;
    event.serverKind = m_kind;
    event.when = std::chrono::system_clock::now();
    try {
        callback(event);
    } catch (...) {
        // A host's callback must not break the factory's own work.
        STracef(1, kModule, "VESKSimpleFactory: the event callback threw an exception\n");
    }
}

}  // namespace Roradirezozor301
