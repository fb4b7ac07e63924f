/*
 * Implements the demo servants and keeps each session's cursors. Every servant operation holds a
 * CallGate::Scope, so a graceful stop can wait for it. One Renderer object is shared by all
 * clients. newService activates a new Cursor for each request and files it under the session's
 * ServantObMgr. The reaper thread destroys sessions that stay idle too long, and the destructor
 * destroys the ones that are left.
 */
#include "demoservices.h"

#include <quixorb/orb.h>
#include <quixorb/squixstring.h>
#include <tarnlib/stime.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace quixserver {

using QuixORB::SQUIXString;
using TarnLib301::SWCharString;

namespace {

using Gate = std::shared_ptr<CallGate>;

// A stateless servant. Its Scope covers the whole call, render delay included, so a stop also
// waits out the sleep.
class Renderer : public POA_ReportDemo::ReportRenderer {
public:
    Renderer(SWCharString serverName, std::chrono::milliseconds delay, Gate gate)
        : m_serverName(std::move(serverName)), m_delay(delay), m_gate(std::move(gate)) {}

    CORBA::WChar* render(const CORBA::WChar* title, const ReportDemo::Texts& arguments) override {
        CallGate::Scope call(*m_gate);
        if (m_delay.count() > 0) std::this_thread::sleep_for(m_delay);
        SWCharString report = SQUIXString::ToSWCharString(title);
        if (report.empty()) throw ReportDemo::ReportFailure(SQUIXString::ToCORBA(u"a report needs a title"));
        report += u'\n';
        // Arguments are numbered from 1: title T with arguments a and b gives "T\n1. a\n2. b\n".
        for (CORBA::ULong i = 0; i < arguments.length(); ++i) {
            report += TarnLib301::SWCharString::FromUtf8(std::to_string(i + 1) + ". ");
            report += SQUIXString::ToSWCharString(arguments[i].in());
            report += u'\n';
        }
        return SQUIXString::ToCORBA(report);
    }
    CORBA::WChar* serverName() override {
        CallGate::Scope call(*m_gate);
        return SQUIXString::ToCORBA(m_serverName);
    }

private:
    SWCharString m_serverName;
    std::chrono::milliseconds m_delay;
    Gate m_gate;
};

class Cursor : public POA_ReportDemo::RowCursor {
public:
    using Touch = std::function<void()>;
    Cursor(SWCharString serverName, Touch touch, Gate gate)
        : m_serverName(std::move(serverName)), m_touch(std::move(touch)), m_gate(std::move(gate)) {}

    ReportDemo::Rows* next(CORBA::Long count, CORBA::Boolean& more) override {
        CallGate::Scope call(*m_gate);
        // The session counts as active even when the count below is refused.
        m_touch();
        if (count < 1 || count > 1000)
            throw ReportDemo::ReportFailure(SQUIXString::ToCORBA(u"count must be from 1 to 1000"));
        std::lock_guard lock(m_mutex);
        // Example: at position 0, a count of 10 gives rows numbered 1 to 10 and moves the position
        // to 10. Once every row has been handed out, n is 0, so an empty sequence comes back with
        // more set to false.
        const long n = std::min<long>(count, ReportDemo::CursorRows - m_position);
        ReportDemo::Rows_var rows = new ReportDemo::Rows(static_cast<CORBA::ULong>(n));
        rows->length(static_cast<CORBA::ULong>(n));
        for (long i = 0; i < n; ++i) {
            const long number = m_position + i + 1;
            rows[static_cast<CORBA::ULong>(i)].number = number;
            rows[static_cast<CORBA::ULong>(i)].text =
                SQUIXString::ToCORBA(SWCharString::FromUtf8("row " + std::to_string(number) + " of ") + m_serverName);
        }
        m_position += n;
        more = m_position < ReportDemo::CursorRows;
        return rows._retn();
    }
    CORBA::Long position() override {
        CallGate::Scope call(*m_gate);
        m_touch();
        std::lock_guard lock(m_mutex);
        return static_cast<CORBA::Long>(m_position);
    }
    CORBA::WChar* serverName() override {
        CallGate::Scope call(*m_gate);
        return SQUIXString::ToCORBA(m_serverName);
    }
    void close() override {
        CallGate::Scope call(*m_gate);
        // Only this object's connection ends here. The session keeps its entry in m_sessions until
        // it is reaped or the services stop.
        CORBA::Object_var self = _this();
        QuixORB::ProcessORB::Disconnect(self.in());
    }

private:
    SWCharString m_serverName;
    Touch m_touch;
    Gate m_gate;
    std::mutex m_mutex;
    long m_position = 0;
};

// Takes over the reference that new gives the servant. Dropping that reference on return leaves
// the adapter's own reference to keep the servant alive.
CORBA::Object_ptr Activate(PortableServer::Servant servant) {
    PortableServer::ServantBase_var owner(servant);  // the adapter keeps its own reference
    return QuixORB::ProcessORB::BOA().activateObject(servant);
}

}  // namespace

DemoServices::DemoServices(CORBA::ORB_ptr orb, SWCharString serverName, std::chrono::milliseconds idleTimeout,
                           std::chrono::milliseconds renderDelay)
    : m_orb(CORBA::ORB::_duplicate(orb)),
      m_serverName(std::move(serverName)),
      m_idleTimeout(idleTimeout),
      m_gate(std::make_shared<CallGate>()) {
    m_renderer = Activate(new Renderer(m_serverName, renderDelay, m_gate));
    m_reaper = std::thread([this] { reapIdle(); });
}

// Stops the reaper first so it cannot destroy sessions at the same time. The sessions are then
// moved out under the lock and destroyed with the lock released. The shared renderer is
// disconnected last.
DemoServices::~DemoServices() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stopWait.notify_all();
    m_reaper.join();
    std::map<SWCharString, Owner> sessions;
    {
        std::lock_guard lock(m_mutex);
        sessions.swap(m_sessions);
    }
    for (auto& [name, owner] : sessions) owner->destroy_services();
    QuixORB::ProcessORB::Disconnect(m_renderer.in());
}

QUIX_SeqNames* DemoServices::serviceNames() {
    QUIX_SeqNames_var names = new QUIX_SeqNames(2);
    names->length(2);
    names[0] = SQUIXString::ToCORBA(ReportDemo::RendererService);
    names[1] = SQUIXString::ToCORBA(ReportDemo::CursorService);
    return names._retn();
}

DemoServices::Owner DemoServices::ownerOf(const SWCharString& session) {
    std::lock_guard lock(m_mutex);
    auto& owner = m_sessions[session];
    if (!owner) owner = TarnLib301::MakeSmartRefCount<Roradirezozor301::ServantObMgr>(m_orb.in(), session);
    owner->update_ts(TarnLib301::SDateTime::Now());
    return owner;
}

// Unlike ownerOf, this never creates a session, so a cursor whose session was reaped stays without
// one.
void DemoServices::touch(const SWCharString& session) {
    std::lock_guard lock(m_mutex);
    if (auto it = m_sessions.find(session); it != m_sessions.end()) it->second->update_ts(TarnLib301::SDateTime::Now());
}

bool DemoServices::waitQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds bound) {
    return m_gate->waitQuiet(quiet, bound);
}

std::size_t DemoServices::sessionCount() const {
    std::lock_guard lock(m_mutex);
    return m_sessions.size();
}

CORBA::Object_ptr DemoServices::newService(const SWCharString& service, const SWCharString& session) {
    if (service.compareNoCase(ReportDemo::RendererService) == 0) return CORBA::Object::_duplicate(m_renderer.in());
    if (service.compareNoCase(ReportDemo::CursorService) != 0) return CORBA::Object::_nil();
    Owner owner = ownerOf(session);
    // The callback captures the session name by value, so each cursor refreshes only its own
    // session.
    CORBA::Object_var cursor = Activate(new Cursor(m_serverName, [this, session] { touch(session); }, m_gate));
    owner->add_service(cursor.in());
    return cursor._retn();
}

void DemoServices::reapIdle() {
    std::unique_lock lock(m_mutex);
    // Checks four times per time-out, kept between 100 ms and 5 s. For example, 300 s gives 75 s,
    // which is held to 5 s; 0.2 s gives 50 ms, which is raised to 100 ms.
    const auto step = std::clamp(m_idleTimeout / 4, std::chrono::milliseconds(100), std::chrono::milliseconds(5000));
    // wait_for returns true once m_stopping is set, which ends the loop. A wait that simply times
    // out runs one sweep.
    while (!m_stopWait.wait_for(lock, step, [this] { return m_stopping; })) {
        const auto now = TarnLib301::SDateTime::Now();
        std::vector<Owner> idle;
        for (auto it = m_sessions.begin(); it != m_sessions.end();) {
            const auto idleFor = now.GetUnixMilliseconds() - it->second->get_last_ts().GetUnixMilliseconds();
            if (idleFor > m_idleTimeout.count()) {
                idle.push_back(it->second);
                it = m_sessions.erase(it);
            } else {
                ++it;
            }
        }
        // Destroying the services happens with the lock released, so ownerOf and touch are not
        // held up meanwhile.
        lock.unlock();
        for (auto& owner : idle) owner->destroy_services();
        lock.lock();
    }
}

}  // namespace quixserver
