// Runs a background thread that drives a VESKSimpleFactoryMgr in cycles. Each cycle locates the
// naming service, pings newly found servers and then pings all servers, checking for a stop
// between the steps. The pause between cycles starts from the PingServerInterval option, read in
// seconds and kept in milliseconds under m_monitor, and set_sleeping_interval can change it later.
// doWorkNow and stop each set their flag under m_monitor before notifying m_wake, so the waiting
// loop cannot miss a wake-up that comes just before it starts to wait.
#define QUIX_MODULE "veskfactorymgr"
#include <quixlibhelper/veskfactorymgr.h>
#include <quixlibhelper/veskfactorymgrthread.h>

#include <tarnlib/diag.h>
#include <tarnlib/registry.h>
#include <tarnlib/slog.h>
#include <tarnlib/strconv.h>

#include <algorithm>

namespace Roradirezozor301 {

using TarnLib301::STraceFmt;
using TarnLib301::SWCharString;

namespace {
constexpr std::string_view kModule = QUIX_MODULE;
}

// Text that does not parse as an integer from 0 to 2147483647 falls back to
// DefaultIntervalSeconds. The result is capped at MaxIntervalSeconds and turned into milliseconds.
// For example, "30" gives 30000 when the cap is at least 30.
std::int32_t VESKSimpleFactoryMgrThread::IntervalFromText(const SWCharString& text) {
    std::int64_t seconds = 0;
    if (!TarnLib301::StringConvToInteger(text, seconds, 0, 2147483647)) seconds = DefaultIntervalSeconds;
    return static_cast<std::int32_t>(std::min(seconds, MaxIntervalSeconds) * 1000);
}

VESKSimpleFactoryMgrThread::VESKSimpleFactoryMgrThread(VESKSimpleFactoryMgr& manager)
    : TerminatingThread("VESKSimpleFactoryMgrThread"),
      m_manager(manager),
      m_interval(IntervalFromText(TarnLib301::OptionsRegistry(SWCharString(), false).ReadValue(u"PingServerInterval"))) {}

VESKSimpleFactoryMgrThread::~VESKSimpleFactoryMgrThread() { stopAndJoin(); }

void VESKSimpleFactoryMgrThread::set_sleeping_interval(std::int32_t milliseconds) {
    std::lock_guard lock(m_monitor);
    m_interval = milliseconds;
}

std::int32_t VESKSimpleFactoryMgrThread::get_sleeping_interval() const {
    std::lock_guard lock(m_monitor);
    return m_interval;
}

void VESKSimpleFactoryMgrThread::doWorkNow() {
    {
        std::lock_guard lock(m_monitor);
        m_workNow = true;
    }
    m_wake.notify_all();
}

void VESKSimpleFactoryMgrThread::stop() {
    {
        std::lock_guard lock(m_monitor);
        m_stopping = true;
    }
    m_wake.notify_all();
    // The flag is set and waiters are woken before the base stop, so a loop parked in wait_for
    // returns at once instead of sleeping out the interval.
    TerminatingThread::stop();
}

void VESKSimpleFactoryMgrThread::run() {
    const SWCharString& name = m_manager.GetName();
    while (!isStopped()) {
        // Any exception from one step ends only the current cycle: it is traced, and the loop
        // still waits and tries again.
        try {
            STraceFmt(2, kModule, u"VESKSimpleFactoryMgrThread::run: LocateNamingService");
            m_manager.LocateNamingService();
            if (isStopped()) break;
            STraceFmt(2, kModule, u"VESKSimpleFactoryMgrThread::run: SendPingToNewServers");
            m_manager.SendPingToNewServers(false);
            if (isStopped()) break;
            STraceFmt(2, kModule, u"VESKSimpleFactoryMgrThread::run: SendPingToAllServers");
            m_manager.SendPingToAllServers(false);
        } catch (...) {
            STraceFmt(0, kModule, u"VESKSimpleFactoryMgrThread::run Name(%1): unknown exception!", name);
        }
        std::unique_lock lock(m_monitor);
        // m_stopping is checked under the same lock the wait uses, so a stop made during the cycle
        // ends the loop here instead of costing one more full interval.
        if (m_stopping) break;
        // A wake-up that came during the cycle starts the next one at once.
        m_wake.wait_for(lock, std::chrono::milliseconds(std::max<std::int32_t>(m_interval, 0)),
                        [this] { return m_workNow || m_stopping; });
        // The flag is cleared after every wake-up, whether it came from a timeout or a notify, so
        // one doWorkNow triggers at most one early cycle.
        m_workNow = false;
    }
    STraceFmt(1, kModule, u"VESKSimpleFactoryMgrThread Name(%1) exited ..", name);
}

}  // namespace Roradirezozor301
