/*
 * Implements the naming-service client behind each handle, and the table that maps handles to
 * clients. A Client keeps the ORB, the address and a cached root naming context. connected() hands
 * out the cached root or resolves the address once, and reconnectAfterLoss() replaces a root that
 * failed, so callers running at the same time trigger one resolve. m_connectMutex serialises
 * connection attempts; m_mutex guards the fields and is not held across the remote resolve or the
 * event callback. Errors are stored per calling thread. Handles are opaque numbers mapped to
 * reference-counted entries that share one Client.
 */
#include "nsclient/client.h"

#include <unordered_map>

#include <tarnlib/diag.h>
#include <tarnlib/senv.h>
#include <tarnlib/strconv.h>

namespace nsclient {

using TarnLib301::SWCharString;

namespace {

constexpr std::string_view Module = "nsclient";

// Read once per client. Example: unset gives the default; "250" gives 250; "0", "3600001" or "5s"
// are traced and give the default.
std::uint32_t TimeoutFromEnvironment() {
    const auto text = TarnLib301::SEnv::FindEnv(u"KLD_NS_TIMEOUT_MS");
    if (!text) return Client::DefaultTimeoutMs;
    std::uint32_t ms = 0;
    if (TarnLib301::StringConvToInteger(std::u16string_view(*text), ms) && ms >= 1 && ms <= 3600000) return ms;
    TarnLib301::STrace(1, Module,
                       "KLD_NS_TIMEOUT_MS=\"" + text->toUtf8() + "\" is not a number of milliseconds from 1 to "
                       "3600000; using " + std::to_string(Client::DefaultTimeoutMs));
    return Client::DefaultTimeoutMs;
}

}  // namespace

// The ORB reference is duplicated, so the client holds one of its own. Construction makes no
// remote call; the first connection happens in connect or connected.
Client::Client(CORBA::ORB_ptr orb, SWCharString uri)
    : m_orb(CORBA::ORB::_duplicate(orb)), m_timeoutMs(TimeoutFromEnvironment()), m_uri(std::move(uri)) {}

// Turns an address into a root context, mapping every failure to an NSFailure with a code. It uses
// only m_orb and m_timeoutMs, so callers run it without holding m_mutex.
CosNaming::NamingContext_ptr Client::resolve(const SWCharString& uri) const {
    const std::string where = "at \"" + uri.toUtf8() + "\"";
    if (uri.empty()) throw NSFailure(NS_ERR_BAD_URI, "no address");
    CORBA::Object_var obj;
    try {
        obj = m_orb->string_to_object(uri.toUtf8().c_str());
    } catch (const CORBA::SystemException& e) {
        // A corbaname address is looked up here; any other failure is the text's.
        if (IsNoAnswer(e)) throw FailureOf(e, "resolving " + where);
        throw NSFailure(NS_ERR_BAD_URI, Describe(e) + " " + where);
    }
    // string_to_object can return a nil reference without throwing; that is also treated as a bad
    // address.
    if (CORBA::is_nil(obj)) throw NSFailure(NS_ERR_BAD_URI, "a nil reference " + where);
    try {
        // The first call is a real round trip whatever the address's form.
        if (Bounded(obj.in(), m_timeoutMs)->_non_existent())
            throw NSFailure(NS_ERR_NO_COMMUNICATION, "no object " + where);
        // _narrow may itself call the object to check its type; a system failure there is mapped
        // in the same way as a failure of the probe.
        CosNaming::NamingContext_var root = CosNaming::NamingContext::_narrow(obj);
        if (CORBA::is_nil(root)) throw NSFailure(NS_ERR_NOT_NAMING_CONTEXT, "the object " + where);
        // _retn passes ownership of the reference to Bounded, together with the handle's time-out.
        return Bounded(root._retn(), m_timeoutMs);
    } catch (const CORBA::SystemException& e) {
        throw FailureOf(e, where);
    }
}

// The cached root is cleared before resolving, so other threads find no root meanwhile and wait in
// connected() on m_connectMutex. A new uri is stored even when resolve then throws. After a
// failure m_root stays nil, so the next call tries to connect again.
void Client::connect(const SWCharString* uri) {
    std::lock_guard connecting(m_connectMutex);
    SWCharString address;
    {
        std::lock_guard lock(m_mutex);
        if (uri) m_uri = *uri;
        address = m_uri;
        m_root = CosNaming::NamingContext::_nil();
    }
    CosNaming::NamingContext_var root = resolve(address);
    TarnLib301::STrace(2, Module, "connected to the naming service at " + address.toUtf8());
    std::lock_guard lock(m_mutex);
    m_root = root._retn();
}

// Double-checked. The fast path takes only m_mutex. After m_connectMutex is acquired the root is
// checked again, because the thread that held that mutex may have connected in the meantime.
CosNaming::NamingContext_ptr Client::connected() {
    {
        std::lock_guard lock(m_mutex);
        if (!CORBA::is_nil(m_root)) return CosNaming::NamingContext::_duplicate(m_root);
    }
    std::lock_guard connecting(m_connectMutex);
    SWCharString address;
    {
        std::lock_guard lock(m_mutex);
        if (!CORBA::is_nil(m_root)) return CosNaming::NamingContext::_duplicate(m_root);
        address = m_uri;
    }
    CosNaming::NamingContext_var root = resolve(address);
    notify(NS_EVENT_RECONNECTED, u"", u"", u"", address.toUtf8());
    std::lock_guard lock(m_mutex);
    // One reference stays cached in m_root; the other goes to the caller.
    m_root = CosNaming::NamingContext::_duplicate(root);
    return root._retn();
}

// failed is the root that the caller's call failed on. When m_root is set and differs from it,
// another thread has already reconnected, and that root is returned without a second resolve.
// Example: two calls fail on root R; the first resolves R2, the second finds R2 and reuses it.
// tell decides whether the event is reported.
CosNaming::NamingContext_ptr Client::reconnectAfterLoss(CosNaming::NamingContext_ptr failed, bool tell) {
    std::lock_guard connecting(m_connectMutex);
    SWCharString address;
    {
        std::lock_guard lock(m_mutex);
        if (!CORBA::is_nil(m_root) && m_root.in() != failed)
            return CosNaming::NamingContext::_duplicate(m_root);
        m_root = CosNaming::NamingContext::_nil();
        address = m_uri;
    }
    TarnLib301::STrace(1, Module, "the naming service at " + address.toUtf8() + " stopped answering; resolving it again");
    CosNaming::NamingContext_var root = resolve(address);
    if (tell) notify(NS_EVENT_RECONNECTED, u"", u"", u"", address.toUtf8());
    std::lock_guard lock(m_mutex);
    m_root = CosNaming::NamingContext::_duplicate(root);
    return root._retn();
}

// The detail, converted from UTF-8, follows the code's text after ": ". The entry is kept under
// the calling thread's id and replaces that thread's previous error.
void Client::setError(NS_ErrorCode code, const std::string& detail) {
    std::u16string text = ErrorText(code);
    if (!detail.empty()) text += u": " + SWCharString::FromUtf8(detail);
    TarnLib301::STrace(2, Module, SWCharString(text).toUtf8());
    std::lock_guard lock(m_mutex);
    m_errors[std::this_thread::get_id()] = {code, std::move(text)};
}

void Client::clearError() {
    std::lock_guard lock(m_mutex);
    m_errors.erase(std::this_thread::get_id());
}

std::pair<NS_ErrorCode, std::u16string> Client::lastError() const {
    std::lock_guard lock(m_mutex);
    const auto it = m_errors.find(std::this_thread::get_id());
    // When the thread has no entry, there is no error: NS_OK with an empty text.
    return it == m_errors.end() ? std::pair<NS_ErrorCode, std::u16string>{NS_OK, u""} : it->second;
}

void Client::setCallback(NS_EventCallback callback, void* userData) {
    std::lock_guard lock(m_mutex);
    m_callback = callback;
    m_userData = userData;
}

// Traces the event, then calls the host callback. The callback and userData are copied under
// m_mutex and called after it is released, so the callback can call setCallback or set errors
// without blocking on m_mutex. The event's pointers point into the arguments and locals and are
// valid only during the call.
void Client::notify(std::int32_t kind, const std::u16string& context, const std::u16string& id,
                    const std::u16string& itemKind, const std::string& detail) const noexcept {
    try {
        TarnLib301::STrace(1, Module,
                           (kind == NS_EVENT_REBOUND ? "re-bound " + SWCharString(context).toUtf8() + "/" +
                                                           SWCharString(id).toUtf8() + "." +
                                                           SWCharString(itemKind).toUtf8() + ": "
                                                     : "reconnected: ") +
                               detail);
        NS_EventCallback callback;
        void* userData;
        {
            std::lock_guard lock(m_mutex);
            callback = m_callback;
            userData = m_userData;
        }
        if (!callback) return;
        const std::u16string detailText = SWCharString::FromUtf8(detail);
        const NS_Event event{kind, context.c_str(), id.c_str(), itemKind.c_str(), detailText.c_str()};
        callback(userData, &event);
    } catch (...) {
        // An event that cannot be told (out of memory) is not worth a failed call.
    }
}

// ---- handles -------------------------------------------------------------------

namespace {

// Each entry holds the shared client and the number of handle references to it. A Client can
// outlive its entry while a call that obtained it through Find is still running.
struct HandleTable {
    std::mutex mutex;
    struct Entry {
        std::shared_ptr<Client> client;
        long references;
    };
    std::unordered_map<void*, Entry> entries;
    /// Handles are numbers never given out twice, so a handle kept after
    /// its end never reaches a later client.
    std::uintptr_t last = 0;
};

HandleTable& Table() {
    // Never destroyed: clients left open at exit hold ORB references, which
    // must not be released after the ORB's own teardown.
    static HandleTable* table = new HandleTable;
    return *table;
}

}  // namespace

namespace Handles {

void* Add(std::shared_ptr<Client> client) {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    // Handles are multiples of 16, starting at 16, so no handle is null.
    void* handle = reinterpret_cast<void*>(table.last += 16);
    table.entries[handle] = {std::move(client), 1};
    return handle;
}

// Returns a copy of the shared_ptr, so a call in progress keeps its client alive even if another
// thread releases the last handle reference.
std::shared_ptr<Client> Find(void* handle) {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    const auto it = table.entries.find(handle);
    return it == table.entries.end() ? nullptr : it->second.client;
}

// Only the count grows; every reference uses the same handle value.
bool Duplicate(void* handle) {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    const auto it = table.entries.find(handle);
    if (it == table.entries.end()) return false;
    ++it->second.references;
    return true;
}

// Decrements the count. At zero the entry is erased and its client is moved out, so the Client's
// teardown, including its ORB releases, runs after table.mutex is released and does not block
// other handles. An unknown handle gives false and changes nothing.
bool Release(void* handle) {
    auto& table = Table();
    std::shared_ptr<Client> last;  // ends after the lock is left
    std::lock_guard lock(table.mutex);
    const auto it = table.entries.find(handle);
    if (it == table.entries.end()) return false;
    if (--it->second.references == 0) {
        last = std::move(it->second.client);
        table.entries.erase(it);
    }
    return true;
}

}  // namespace Handles

}  // namespace nsclient
