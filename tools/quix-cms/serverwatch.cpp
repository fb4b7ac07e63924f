/*
 * Keeps the store's server objects current by running one watcher per server kind. Each KindWatch
 * owns a factory manager and a thread that, every interval, has the manager locate the naming
 * service and ping new and known servers, then checks the kind's server objects in the store. The
 * manager hands each change to a StoreListener, which writes it into the store first and refuses
 * it when the write throws. ServerWatch::start checks an optional NamingWatch first, and that
 * watch's callback, checkNow, wakes every kind's thread. Managers, listener and checks all report
 * to the one shared EventSink.
 */
#include "serverwatch.h"

#include <quixlibhelper/veskfactorymgrthread.h>
#include <quixorb/orb.h>
#include <tarnlib/registry.h>
#include <tarnlib/thread.h>

#include "serverobjects.h"
#include "storecheck.h"

namespace quixcms {

namespace {

using Roradirezozor301::VESKDiscoveryEvent;
using Roradirezozor301::VESKSimpleFactoryMgr;
using Roradirezozor301::VESKSimpleFactoryMgrThread;
using TarnLib301::SWCharString;

/// Writes the manager's changes into the store before they are made.
class StoreListener : public Roradirezozor301::VESKSimpleFactoryMgrListener {
public:
    StoreListener(std::shared_ptr<ObjectStore> store, std::u16string kind, std::u16string contextPrefix,
                  EventSink events)
        : m_store(std::move(store)),
          m_kind(std::move(kind)),
          m_contextPrefix(std::move(contextPrefix)),
          m_events(std::move(events)) {}

    // Returning false refuses the change. The store name is the index name with m_contextPrefix
    // handed to StoreName.
    bool OnServerChange(const char16_t* indexName, ImplServ_VESKFactory_ptr factory, bool down) override {
        // The manager files a server found in the naming service as
        // "<context>.<id>"; the server's name is its id.
        const std::u16string name = StoreName(indexName, m_contextPrefix);
        try {
            // The factory's reference, turned to text, is what gets written on "up". On "down" it
            // guards MarkServerDown, so an object rewritten since with another reference is left
            // alone.
            const std::u16string ior = SWCharString::FromUtf8(QuixORB::ProcessORB::ObjectToString(factory));
            // A server gone at this reference: a newer one written since stays.
            if (down)
                MarkServerDown(*m_store, name, m_kind, ior);
            else
                WriteServer(*m_store, name, m_kind, ior, true);
            return true;
        } catch (const std::exception& e) {
            // EventSink is a callable that may be empty, so it is tested before each call.
            if (m_events)
                m_events({{"event", "store-failed"}, {"server", SWCharString(name).toUtf8()}, {"reason", e.what()}});
            return false;  // offered again at the next check
        }
    }

private:
    std::shared_ptr<ObjectStore> m_store;
    std::u16string m_kind;
    std::u16string m_contextPrefix;
    EventSink m_events;
};


}  // namespace

/// One kind: its manager and the thread that drives its checks.
class ServerWatch::KindWatch : public TarnLib301::TerminatingThread {
public:
    // The prefix is empty without a context; context u"main" gives u"main.". The interval comes
    // from the settings, else from the registry (see CheckInterval).
    KindWatch(ServerWatch& watch, const std::u16string& kind)
        : TerminatingThread("quix-cms-watch"),
          m_watch(watch),
          m_kind(kind),
          m_contextPrefix(watch.m_settings.context.empty() ? std::u16string() : watch.m_settings.context + u"."),
          m_interval(CheckInterval(watch.m_settings.interval)) {
        const WatchSettings& s = watch.m_settings;
        m_manager = std::make_unique<VESKSimpleFactoryMgr>(watch.m_orb.in(), SWCharString(kind),
                                                           SWCharString(s.nameService), SWCharString(s.context),
                                                           u"quix-cms");
        m_manager->SetMachPorts(s.ports);
        if (s.timeout) m_manager->SetPingTimeout(*s.timeout);
        // The callback is installed only when a sink is set. The lambda holds its own copy of the
        // sink, not a reference into the watch.
        if (const EventSink& events = watch.m_events) {
            m_manager->SetEventCallback([events](const VESKDiscoveryEvent& e) {
                nlohmann::ordered_json line{{"event", Roradirezozor301::ToString(e.kind)},
                                            {"server", e.server.toUtf8()},
                                            {"kind", e.serverKind.toUtf8()},
                                            {"host", e.host},
                                            {"port", e.port},
                                            {"reason", e.reason}};
                // For a vetoed event, "refused" tells which change the store refused.
                if (e.kind == VESKDiscoveryEvent::Kind::Vetoed) line["refused"] = e.down ? "down" : "up";
                events(line);
            });
        }
    }

    // The thread is joined before the manager stops, because run() calls into the manager until it
    // returns.
    ~KindWatch() override {
        stopAndJoin();
        m_manager->Stop();
    }

    VESKSimpleFactoryMgr& manager() { return *m_manager; }

    /// The manager's first check, then the store's objects of the kind.
    void begin() {
        // Start runs the manager's first check, with the listener attached for every later change.
        m_manager->Start(TarnLib301::MakeSmartRefCount<StoreListener>(m_watch.m_store, m_kind, m_contextPrefix,
                                                                      m_watch.m_events));
        // This thread drives the checks from now on; the manager's own
        // waits (after the check it starts with) for good.
        m_manager->SetRefreshServerTimer(
            static_cast<std::int32_t>(VESKSimpleFactoryMgrThread::MaxIntervalSeconds * 1000));
        // The store is checked once before the thread starts; the thread's first pass then begins
        // after one interval.
        checkStore();
        start();
    }

protected:
    void run() override {
        while (!isStopped()) {
            // Waking early without a stop (awake from checkNow) goes straight to the checks. A
            // stop leaves the loop.
            if (sleep_with_stop_alarm(m_interval.count()) && isStopped()) break;
            m_manager->LocateNamingService();
            // The stop flag is tested between the steps, so a stop does not wait for the remaining
            // pings and the store check.
            if (isStopped()) break;
            m_manager->SendPingToNewServers(false);
            if (isStopped()) break;
            m_manager->SendPingToAllServers(false);
            if (isStopped()) break;
            checkStore();
        }
    }

private:
    // Failures are reported as "store-failed" with the kind rather than thrown, so the thread
    // keeps running. m_checked runs after a failure too.
    void checkStore() {
        try {
            CheckServerObjects(*m_watch.m_store, *m_manager, m_kind, m_contextPrefix, m_watch.m_orb.in(),
                               m_manager->GetPingTimeout(), m_watch.m_events);
        } catch (const std::exception& e) {
            if (m_watch.m_events)
                m_watch.m_events(
                    {{"event", "store-failed"}, {"kind", SWCharString(m_kind).toUtf8()}, {"reason", e.what()}});
        }
        if (m_watch.m_checked) m_watch.m_checked(m_kind);
    }

    ServerWatch& m_watch;
    std::u16string m_kind;
    std::u16string m_contextPrefix;
    std::chrono::milliseconds m_interval;
    std::unique_ptr<VESKSimpleFactoryMgr> m_manager;
};

// An explicit interval wins. Otherwise the "PingServerInterval" text from the options registry is
// turned into milliseconds by IntervalFromText.
std::chrono::milliseconds CheckInterval(const std::optional<std::chrono::milliseconds>& interval) {
    if (interval) return *interval;
    return std::chrono::milliseconds(VESKSimpleFactoryMgrThread::IntervalFromText(
        TarnLib301::OptionsRegistry(SWCharString(), false).ReadValue(u"PingServerInterval")));
}

// The ORB reference is duplicated so that m_orb holds its own reference for the watch's lifetime.
ServerWatch::ServerWatch(CORBA::ORB_ptr orb, std::shared_ptr<ObjectStore> store, WatchSettings settings,
                         EventSink events)
    : m_orb(CORBA::ORB::_duplicate(orb)),
      m_store(std::move(store)),
      m_settings(std::move(settings)),
      m_events(std::move(events)) {}

ServerWatch::~ServerWatch() { stop(); }

// The naming service is checked once before the kinds begin. Its thread starts only after every
// KindWatch exists, so its checkNow callback always finds m_kinds complete.
void ServerWatch::start() {
    if (!m_settings.nameService.empty()) {
        // Without a configured timeout, the manager's default ping timeout in seconds is used.
        const auto timeout = m_settings.timeout.value_or(
            std::chrono::seconds(VESKSimpleFactoryMgr::DefaultPingTimeoutSeconds));
        m_naming = std::make_unique<NamingWatch>(m_orb.in(), SWCharString(m_settings.nameService).toUtf8(),
                                                 CheckInterval(m_settings.interval), timeout, m_events,
                                                 [this] { checkNow(); });
        m_naming->check();
    }
    for (const auto& kind : m_settings.kinds) {
        m_kinds.push_back(std::make_unique<KindWatch>(*this, kind));
        m_kinds.back()->begin();
    }
    if (m_naming) m_naming->start();
}

// The naming thread is joined first, so its checkNow cannot walk m_kinds while they are destroyed.
// Clearing m_kinds joins each kind's thread and stops its manager.
void ServerWatch::stop() {
    if (m_naming) m_naming->stopAndJoin();
    m_kinds.clear();
    m_naming.reset();
}

void ServerWatch::checkNow() {
    // Each awake ends that kind's wait for the interval early.
    for (auto& kind : m_kinds) kind->awake();
}

}  // namespace quixcms
