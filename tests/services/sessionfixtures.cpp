/*
 * Implements the fixtures declared in sessionfixtures.h. The router keeps an ordered list of
 * (kind, name) servers and a set of usable names under one mutex. It picks servers round robin
 * through a shared cursor and counts each call it gets. It can be told to fail every binding, or
 * to hold chooseServer callers until a given number have arrived. The two stub helpers narrow to
 * fixed interfaces, and the event log is filled by a sink callback.
 */
#include "sessionfixtures.h"

#include <chrono>

#include <quixidl/flat.h>
#include <quixlibhelper/messageids.h>
#include <quixtest/nstest.h>

namespace sessiontest {

// Static, so disposals are counted across every EventHelper from any factory; it is never reset,
// so tests compare it before and after.
std::atomic<int> EventHelper::disposed{0};

// A new server starts usable; adding a name twice gives two list entries, so pick offers it twice
// per round.
void RoutingMgr::addServer(const std::u16string& kind, const std::u16string& name) {
    std::lock_guard guard(m_mutex);
    m_servers.emplace_back(kind, name);
    m_usable.insert(name);
}

void RoutingMgr::setUsable(const std::u16string& name, bool usable) {
    std::lock_guard guard(m_mutex);
    if (usable)
        m_usable.insert(name);
    else
        m_usable.erase(name);
}

bool RoutingMgr::usable(const std::u16string& name) const {
    std::lock_guard guard(m_mutex);
    return m_usable.count(name) > 0;
}

// An aps spec with no name is judged by its CMS name, any other by its own name; an empty name is
// never valid.
bool RoutingMgr::isServerValid(const CSmartRefCountPtr<ServerSpec>& spec) {
    const SWCharString name = spec->getKind() == u"aps" && spec->getName().empty() ? spec->getCMS() : spec->getName();
    return !name.empty() && usable(name);
}

// Scans one round at most, starting at the cursor: with ps1, ps2, ps3 and the cursor at 1, ps2 is
// tried first. On a hit, the cursor moves just past that entry. Kinds compare exactly, so letter
// case matters. An empty list or no usable server of the kind throws AllServersDown.
SWCharString RoutingMgr::pick(const ServerSpec& spec) {
    std::lock_guard guard(m_mutex);
    for (std::size_t i = 0; i < m_servers.size(); ++i) {
        const auto& [kind, name] = m_servers[(m_next + i) % m_servers.size()];
        if (kind == std::u16string(spec.getKind()) && m_usable.count(name)) {
            m_next = (m_next + i + 1) % m_servers.size();
            return SWCharString(name);
        }
    }
    throw QUIXFrameworkException(QUIXFrameworkException::AllServersDown, u"All servers are down",
                                 MessageIds::AllServersDown);
}

// Counted before pick, so calls that throw are counted too; the chosen name overwrites the spec's
// name.
void RoutingMgr::resolveServer(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& /*uri*/) {
    ++resolves;
    if (table && table->isServerRedirected()) markSeenInResolve = true;
    spec->setName(pick(*spec));
}

// With a meeting count set, each caller checks in and waits up to five seconds until that many
// have arrived, so concurrent requests overlap here. m_arrived is never reset, so later calls pass
// straight through.
SWCharString RoutingMgr::chooseServer(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& /*uri*/) {
    ++chooses;
    {
        std::unique_lock lock(m_mutex);
        if (m_meet > 0) {
            ++m_arrived;
            m_met.notify_all();
            m_met.wait_for(lock, std::chrono::seconds(5), [&] { return m_arrived >= m_meet; });
        }
    }
    if (!spec->getName().empty() && usable(spec->getName())) return spec->getName();
    return pick(*spec);
}

// Same aps-without-name rule as isServerValid, so for such a spec the CMS name is made unusable.
void RoutingMgr::invalidateServer(const CSmartRefCountPtr<ServerSpec>& spec) {
    ++invalidations;
    setUsable(spec->getKind() == u"aps" && spec->getName().empty() ? spec->getCMS() : spec->getName(), false);
}

// Every attempt is counted, failed ones too; the failure switch wins over the usable check, and an
// unnamed spec is never refused.
CORBA::Object_ptr RoutingMgr::getUnmanagedService(const SWCharString& /*svc*/,
                                                  const CSmartRefCountPtr<ServerSpec>& spec,
                                                  const SWCharString& /*uri*/, const SWCharString& /*token*/) {
    ++bindings;
    if (m_failBindings) throw CORBA::COMM_FAILURE();
    const SWCharString name = spec->getName();
    if (!name.empty() && !usable(name))
        throw QUIXFrameworkException(QUIXFrameworkException::ServerNotFound, u"server not found",
                                     MessageIds::ServerNotFound, name.c_str());
    return nstest::NewLiveObject();
}

CORBA::Object_ptr EventHelper::narrowService(CORBA::Object_ptr object) { return QUIX::QUIXEvent::_narrow(object); }

void EventHelper::disposeService(CORBA::Object_ptr& /*stub*/) { ++disposed; }

CSmartRefCountPtr<IManagedService::IStubHelper> EventHelperFactory::makeHelper() {
    return TarnLib301::MakeSmartRefCount<EventHelper>(m_stateful);
}

CORBA::Object_ptr WrongHelper::narrowService(CORBA::Object_ptr object) {
    return ImplServ::VESKFactory::_narrow(object);
}

// The callback captures this, so the destructor clears it; appends are locked so that events()
// copies whole vectors.
EventLog::EventLog(RoutingEventSink& sink) : m_sink(sink) {
    sink.setCallback([this](const RoutingEvent& e) {
        std::lock_guard guard(m_mutex);
        m_events.push_back(e);
    });
}

std::vector<RoutingEvent> EventLog::events() const {
    std::lock_guard guard(m_mutex);
    return m_events;
}

// Filters a copy, so the lock is not held while scanning.
std::vector<RoutingEvent> EventLog::of(RoutingEvent::Kind kind) const {
    std::vector<RoutingEvent> out;
    for (const auto& e : events())
        if (e.kind == kind) out.push_back(e);
    return out;
}

CSmartRefCountPtr<ServerSpec> Spec(const std::u16string& name, const std::u16string& kind, const std::u16string& cms,
                                   bool replaceAllowed) {
    return TarnLib301::MakeSmartRefCount<ServerSpec>(SWCharString(name), SWCharString(kind), SWCharString(cms),
                                                      replaceAllowed);
}

}  // namespace sessiontest
