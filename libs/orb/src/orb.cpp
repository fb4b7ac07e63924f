#define QUIX_MODULE "quixorb"

#include "quixorb/orb.h"
#include "quixorb/requestpeer.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <omniORB4/omniInterceptors.h>

#include <tarnlib/diag.h>

namespace QuixORB {

namespace {

std::mutex g_mutex;  // guards everything below
CORBA::ORB_var g_orb;
std::unique_ptr<ObjectAdapter> g_adapter;
bool g_activateOnFirstUse = false;  // the adapter lets requests in when made (under g_mutex)
std::optional<ORBInitOptions> g_options;
std::vector<std::pair<std::string, std::string>> g_settings;  // the store as Init read it
bool g_sslContext = false;
std::function<void()> g_discardSSLContext;  // deletes the installed context

// Read by the ORB's threads as they finish, hence a lock of its own.
std::mutex g_threadEndMutex;
std::function<void()> g_releaseThreadState;  // the SSL library's per-thread clean-up

/// Wraps every thread the ORB starts. omniORB's threads are detached: the
/// ORB's destruction waits until each has finished its work, not until it has
/// ended. What the SSL library keeps per thread is freed as the thread ends,
/// under a lock of the library that its clean-up at process exit frees; run
/// here, that happens before the thread reports to the ORB, so it is ordered
/// before Destroy returns.
void ReleaseStateAtThreadEnd(omni::omniInterceptors::createThread_T::info_T& info) {
    info.run();
    std::function<void()> release;
    {
        std::lock_guard lock(g_threadEndMutex);
        release = g_releaseThreadState;
    }
    if (release) release();
}

CORBA::ORB_ptr RequireORB() {
    if (CORBA::is_nil(g_orb)) throw CORBA::BAD_INV_ORDER(0, CORBA::COMPLETED_NO);
    return g_orb.in();
}

}  // namespace

bool RegisterSSLContext(const std::function<bool()>& install, std::function<void()> discard,
                        std::function<void()> releaseThreadState) {
    std::lock_guard lock(g_mutex);
    if (!CORBA::is_nil(g_orb)) {
        QUIX_ASSERT_FAIL("The SSL context must be installed before the ORB is created");
        return false;
    }
    g_sslContext = install();
    g_discardSSLContext = g_sslContext ? std::move(discard) : nullptr;
    if (g_sslContext) {
        // Kept once set: the library stays loaded, and threads of an earlier
        // ORB may still be finishing.
        std::lock_guard threadEnd(g_threadEndMutex);
        if (releaseThreadState) g_releaseThreadState = std::move(releaseThreadState);
    }
    return g_sslContext;
}

bool IsSSLContextInstalled() {
    std::lock_guard lock(g_mutex);
    return g_sslContext;
}

void DiscardSSLContext() {
    std::lock_guard lock(g_mutex);
    if (!CORBA::is_nil(g_orb) || !g_sslContext) return;
    if (g_discardSSLContext) g_discardSSLContext();
    g_discardSSLContext = nullptr;
    g_sslContext = false;
}

// ---- ObjectAdapter -----------------------------------------------------------

ObjectAdapter::ObjectAdapter(CORBA::ORB_ptr orb) {
    CORBA::Object_var obj = orb->resolve_initial_references("RootPOA");
    m_poa = PortableServer::POA::_narrow(obj);
    m_manager = m_poa->the_POAManager();
}

void ObjectAdapter::activate() { m_manager->activate(); }

CORBA::Object_ptr ObjectAdapter::activateObject(PortableServer::Servant servant) {
    PortableServer::ObjectId_var id = m_poa->activate_object(servant);
    return m_poa->id_to_reference(id);
}

bool ObjectAdapter::disconnect(CORBA::Object_ptr obj) {
    if (CORBA::is_nil(obj)) return false;
    try {
        PortableServer::ObjectId_var id = m_poa->reference_to_id(obj);
        m_poa->deactivate_object(id);
        return true;
    } catch (const PortableServer::POA::WrongAdapter&) {
    } catch (const PortableServer::POA::ObjectNotActive&) {
    } catch (const PortableServer::POA::WrongPolicy&) {
    }
    return false;
}

// ---- ProcessORB ----------------------------------------------------------------

CORBA::ORB_ptr ProcessORB::Init(int& argc, char** argv) {
    std::lock_guard lock(g_mutex);
    if (!CORBA::is_nil(g_orb)) return CORBA::ORB::_duplicate(g_orb);

    auto store = ORBProperties::ProcessStore();
    ORBInitOptions options =
        TranslateORBProperties(store ? *store : ORBProperties(), g_sslContext);
    for (const auto& note : options.notes) TarnLib301::STrace(1, QUIX_MODULE, "ORB setting " + note);

    g_orb = CORBA::ORB_init(argc, argv, "omniORB4", options.args());
    InstallRequestPeerCapture();
    // Threads are wrapped only for an SSL ORB; a plain one runs as omniORB makes it.
    omni::omniInterceptors* interceptors = omniORB::getInterceptors();
    interceptors->createThread.remove(ReleaseStateAtThreadEnd);
    if (g_sslContext) interceptors->createThread.add(ReleaseStateAtThreadEnd);
    g_options = std::move(options);
    g_settings = store ? store->properties() : decltype(g_settings){};
    return CORBA::ORB::_duplicate(g_orb);
}

CORBA::ORB_ptr ProcessORB::Init() {
    int argc = 0;
    return Init(argc, nullptr);
}

bool ProcessORB::WasInitialized() {
    std::lock_guard lock(g_mutex);
    return !CORBA::is_nil(g_orb);
}

CORBA::ORB_ptr ProcessORB::Instance() {
    std::lock_guard lock(g_mutex);
    return CORBA::ORB::_duplicate(g_orb);
}

ORBInitOptions ProcessORB::CreationOptions() {
    std::lock_guard lock(g_mutex);
    return g_options.value_or(ORBInitOptions{});
}

ObjectAdapter& ProcessORB::BOA() {
    std::lock_guard lock(g_mutex);
    CORBA::ORB_ptr orb = RequireORB();
    if (!g_adapter) {
        // omniORB takes every transport setting when the ORB is created.
        auto store = ORBProperties::ProcessStore();
        if (store && store->properties() != g_settings)
            QUIX_ASSERT_FAIL("ORB settings changed after the ORB was created have no effect");
        g_adapter = std::make_unique<ObjectAdapter>(orb);
        if (g_activateOnFirstUse) g_adapter->activate();
    }
    return *g_adapter;
}

void ProcessORB::ActivateOnFirstUse() {
    std::lock_guard lock(g_mutex);
    RequireORB();
    g_activateOnFirstUse = true;
    if (g_adapter) g_adapter->activate();
}

std::string ProcessORB::ObjectToString(CORBA::Object_ptr obj) {
    CORBA::ORB_var orb = Instance();
    if (CORBA::is_nil(orb)) throw CORBA::BAD_INV_ORDER(0, CORBA::COMPLETED_NO);
    CORBA::String_var text = orb->object_to_string(obj);
    return std::string(text.in());
}

CORBA::Object_ptr ProcessORB::StringToObject(std::string_view text) {
    CORBA::ORB_var orb = Instance();
    if (CORBA::is_nil(orb)) throw CORBA::BAD_INV_ORDER(0, CORBA::COMPLETED_NO);
    return orb->string_to_object(std::string(text).c_str());
}

bool ProcessORB::Disconnect(CORBA::Object_ptr obj) {
    ObjectAdapter* adapter = nullptr;
    {
        std::lock_guard lock(g_mutex);
        adapter = g_adapter.get();
    }
    return adapter && adapter->disconnect(obj);
}

void ProcessORB::SetCallTimeout(unsigned long milliseconds) {
    omniORB::setClientCallTimeout(static_cast<CORBA::ULong>(milliseconds));
}

namespace {

/// The limit this thread set through ThreadCallTimeout (ms, 0: none) and its
/// deadline; omniORB keeps the limit but cannot tell it.
thread_local unsigned long t_callLimit = 0;
thread_local ThreadCallDeadline::Clock::time_point t_deadline = ThreadCallDeadline::Clock::time_point::max();

unsigned long LimitOf(std::chrono::milliseconds limit) {
    // 0 would mean "no limit"; the shortest limit omniORB keeps is 1 ms.
    const auto ms = std::max<std::chrono::milliseconds::rep>(ThreadCallDeadline::Cap(limit).count(), 1);
    return static_cast<unsigned long>(std::min<std::chrono::milliseconds::rep>(ms, 0xFFFFFFFF));
}

}  // namespace

ThreadCallTimeout::ThreadCallTimeout(std::chrono::milliseconds limit) : m_previous(t_callLimit) {
    t_callLimit = LimitOf(limit);
    omniORB::setClientThreadCallTimeout(static_cast<CORBA::ULong>(t_callLimit));
}

ThreadCallTimeout::~ThreadCallTimeout() {
    t_callLimit = m_previous;
    omniORB::setClientThreadCallTimeout(static_cast<CORBA::ULong>(m_previous));
}

std::chrono::milliseconds ThreadCallTimeout::Current() { return std::chrono::milliseconds(t_callLimit); }

ThreadCallDeadline::ThreadCallDeadline(Clock::time_point deadline)
    : m_previous(t_deadline),
      m_limit((t_deadline = std::min(t_deadline, deadline),
               t_callLimit ? std::chrono::milliseconds(t_callLimit) : std::chrono::milliseconds::max())) {}

ThreadCallDeadline::~ThreadCallDeadline() { t_deadline = m_previous; }

ThreadCallDeadline::Clock::time_point ThreadCallDeadline::Current() { return t_deadline; }

std::chrono::milliseconds ThreadCallDeadline::Cap(std::chrono::milliseconds limit) {
    if (t_deadline == Clock::time_point::max()) return limit;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t_deadline - Clock::now());
    return std::max(std::min(limit, left), std::chrono::milliseconds(1));
}

void ProcessORB::Destroy() {
    CORBA::ORB_var orb;
    {
        std::lock_guard lock(g_mutex);
        if (CORBA::is_nil(g_orb)) return;
        orb = g_orb._retn();
        g_adapter.reset();
        g_activateOnFirstUse = false;
        g_options.reset();
        g_settings.clear();
        g_sslContext = false;  // omniORB deletes the context with the ORB
        g_discardSSLContext = nullptr;
    }
    orb->destroy();
}

}  // namespace QuixORB
