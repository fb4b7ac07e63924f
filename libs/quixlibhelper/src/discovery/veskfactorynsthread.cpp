/*
 * Runs the naming-service registration retries for a VESKSimpleFactory on a thread of its own. run
 * sleeps one retry interval and then calls attempt. attempt reconnects through the thread's own
 * client handle and binds the factory object. A failed connect or bind emits a Retrying event and
 * the loop goes on. A successful bind sets the factory's m_registered and ends the loop. A taken
 * or invalid name marks the factory failed, ends the client and records a shutdown, which run
 * carries out after the loop. The name, kind, context and address are copied from the factory when
 * the thread is built.
 */
#include "veskfactorynsthread.h"

#include <quixlibhelper/veskfactory.h>

#include "nsclientlib.h"
#include "tracef.h"

#include <tarnlib/diag.h>
#include <tarnlib/slog.h>
#include <tarnlib/sockshelpers.h>
#include <tarnlib/strconv.h>
#include <tarnlib/zoservercontroller.h>

#undef QUIX_MODULE
#define QUIX_MODULE "veskfactory"

namespace Roradirezozor301 {

using namespace TarnLib301;
using detail::STracef;

namespace {

constexpr const char* kModule = "veskfactory";

}  // namespace

VESKSimpleFactoryNSThread::VESKSimpleFactoryNSThread(VESKSimpleFactory& factory, void* handle,
                                                     CORBA::Object_ptr object, std::int64_t retryMilliseconds)
    : TerminatingThread("VESKFactoryNS"),
      m_factory(factory),
      m_hNameServer(handle),
      m_object(CORBA::Object::_duplicate(object)),
      m_context(factory.m_context),
      m_name(factory.m_name),
      m_kind(factory.m_kind),
      m_socks(factory.m_nsSocks),
      m_address(factory.m_nsAddress),
      m_retryMilliseconds(retryMilliseconds) {}

VESKSimpleFactoryNSThread::~VESKSimpleFactoryNSThread() {
    // The thread is joined before the handle is released, so run can no longer be using
    // m_hNameServer. If run already released it, releaseHandle does nothing.
    stopAndJoin();
    releaseHandle();
}

void VESKSimpleFactoryNSThread::releaseHandle() {
    // Returning early on null makes the release safe to call twice: once at the end of run and
    // once in the destructor.
    if (!m_hNameServer) return;
    detail::LoadNSClient(kModule, "").NS_ReleaseNameService(&m_hNameServer);
    m_hNameServer = nullptr;
}

void VESKSimpleFactoryNSThread::run() {
    STracef(2, kModule, "launching nameserver thread");
    QUIX_ASSERT(m_hNameServer, "m_hNameServer");
    // startServer has just tried: the first attempt comes after one interval.
    while (m_hNameServer && !isStopped()) {
        sleep_with_stop_alarm(m_retryMilliseconds);
        // The stop check after the sleep keeps a stop that came during the sleep from costing one
        // more reconnect attempt.
        if (isStopped() || attempt()) break;
    }
    // The handle is released before the shutdown event is emitted. On the shutdown path attempt
    // has already ended the client and cleared m_hNameServer, so this call does nothing there.
    releaseHandle();
    // m_shutdown is set only when BindFactory reported AlreadyBound or InvalidName. A stop or a
    // successful bind skips both the event and the process shutdown.
    if (m_shutdown) {
        m_factory.emit(VESKFactoryEvent(VESKFactoryEvent::Kind::ShutdownDecided, m_shutdownOutcome, m_shutdownText));
        ZOServerController::shutdown(VESKSimpleFactory::ShutdownCode);
    }
    STracef(2, kModule, "nameserver thread exit");
}

bool VESKSimpleFactoryNSThread::attempt() {
    const detail::NSClientFunctions& ns = detail::LoadNSClient(kModule, "");
    // The URI is rebuilt on each attempt from the SOCKS setting and the address copied at
    // construction.
    const SWCharString uri = SocksHelpers::MakeURI(m_socks, m_address);
    if (!ns.NS_Reconnect(m_hNameServer, uri.c_str())) {
        NS_ErrorCode code = NS_OK;
        const SWCharString text = detail::NSLastErrorText(ns, m_hNameServer, &code);
        STraceFmt(1, kModule, u"VESKSimpleFactoryNSThread::run: NS_Reconnect failed %1(%2)",
                  SWCharStringConv::ToString(code), text);
        m_factory.emit(VESKFactoryEvent(VESKFactoryEvent::Kind::Retrying, VESKSimpleFactory::NoCommunication,
                                        text.toUtf8()));
        return false;
    }
    // The bind runs only once the reconnect has succeeded. A NoCommunication result still counts
    // as a retryable failure, because the naming service can drop again between the two calls.
    const auto result = VESKSimpleFactory::BindFactory(m_hNameServer, false, m_name, m_kind, m_context, m_object);
    switch (result) {
        case VESKSimpleFactory::NoCommunication:
            STraceFmt(1, kModule, u"cannot bind factory %1", m_name);
            m_factory.emit(VESKFactoryEvent(VESKFactoryEvent::Kind::Retrying, result,
                                       detail::NSLastErrorText(ns, m_hNameServer).toUtf8()));
            return false;
        case VESKSimpleFactory::Bound:
            STracef(2, kModule, "success");
            m_factory.m_registered = true;
            m_factory.emit(VESKFactoryEvent(VESKFactoryEvent::Kind::RegisteredByRetry, result));
            return true;
        case VESKSimpleFactory::AlreadyBound:
        case VESKSimpleFactory::InvalidName:
            // The error text is read before the client is ended below, because it comes from the
            // handle.
            m_shutdownText = detail::NSLastErrorText(ns, m_hNameServer).toUtf8();
            STracef(1, kModule, "failure");
            STraceFmt(1, kModule, result == VESKSimpleFactory::AlreadyBound ? u"already bound %1" : u"invalid name %1",
                      m_name);
            m_factory.m_failed = true;
            // The client is ended and the process shut down (after the loop).
            QUIX_ASSERT(ns.NS_TermNameService(&m_hNameServer), "m_fn_NS_TermNameService ( &m_hNameServer )");
            // Clearing the handle here keeps releaseHandle, called after the loop, from touching a
            // client that was already ended.
            m_hNameServer = nullptr;
            m_shutdown = true;
            m_shutdownOutcome = result;
            return true;
    }
    // Reached only for a result that none of the cases above lists; that counts as a failed
    // attempt, so the loop goes on.
    return false;
}

}  // namespace Roradirezozor301
