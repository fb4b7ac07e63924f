#include "serverwatch.h"

#include <quixorb/orb.h>

#include "serverobjects.h"

namespace quixcms {

namespace {

using Roradirezozor301::VESKDiscoveryEvent;
using Roradirezozor301::VESKSimpleFactoryMgr;
using TarnLib301::SWCharString;

/// Writes the manager's changes into the store before they are made.
class StoreListener : public Roradirezozor301::VESKSimpleFactoryMgrListener {
public:
    StoreListener(std::shared_ptr<ObjectStore> store, std::u16string kind, std::u16string context, EventSink events)
        : m_store(std::move(store)),
          m_kind(std::move(kind)),
          m_contextPrefix(context.empty() ? std::u16string() : context + u"."),
          m_events(std::move(events)) {}

    bool OnServerChange(const char16_t* indexName, ImplServ_VESKFactory_ptr factory, bool down) override {
        // The manager files a server found in the naming service as
        // "<context>.<id>"; the server's name is its id.
        std::u16string name(indexName);
        if (!m_contextPrefix.empty() && name.size() > m_contextPrefix.size() &&
            TarnLib301::CompareNoCase(std::u16string_view(name).substr(0, m_contextPrefix.size()), m_contextPrefix) == 0)
            name.erase(0, m_contextPrefix.size());
        try {
            if (down) {
                MarkServerDown(*m_store, name, m_kind);
            } else {
                const std::string ior = QuixORB::ProcessORB::ObjectToString(factory);
                WriteServer(*m_store, name, m_kind, SWCharString::FromUtf8(ior), true);
            }
            return true;
        } catch (const std::exception& e) {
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

ServerWatch::ServerWatch(CORBA::ORB_ptr orb, std::shared_ptr<ObjectStore> store, WatchSettings settings,
                         EventSink events)
    : m_orb(CORBA::ORB::_duplicate(orb)),
      m_store(std::move(store)),
      m_settings(std::move(settings)),
      m_events(std::move(events)) {}

ServerWatch::~ServerWatch() { stop(); }

void ServerWatch::start() {
    for (const auto& kind : m_settings.kinds) {
        auto manager = std::make_unique<VESKSimpleFactoryMgr>(m_orb.in(), SWCharString(kind),
                                                              SWCharString(m_settings.nameService),
                                                              SWCharString(m_settings.context), u"quix-cms");
        manager->SetMachPorts(m_settings.ports);
        if (m_settings.timeout) manager->SetPingTimeout(*m_settings.timeout);
        if (m_events) {
            manager->SetEventCallback([events = m_events](const VESKDiscoveryEvent& e) {
                nlohmann::ordered_json line{{"event", Roradirezozor301::ToString(e.kind)},
                                            {"server", e.server.toUtf8()},
                                            {"kind", e.serverKind.toUtf8()},
                                            {"host", e.host},
                                            {"port", e.port},
                                            {"reason", e.reason}};
                if (e.kind == VESKDiscoveryEvent::Kind::Vetoed) line["refused"] = e.down ? "down" : "up";
                events(line);
            });
        }
        manager->Start(TarnLib301::MakeSmartRefCount<StoreListener>(m_store, kind, m_settings.context, m_events));
        if (m_settings.interval) {
            manager->SetRefreshServerTimer(static_cast<std::int32_t>(m_settings.interval->count()));
            manager->RefreshServers();
        }
        m_managers.push_back(std::move(manager));
    }
}

void ServerWatch::stop() {
    for (auto& manager : m_managers) manager->Stop();
    m_managers.clear();
}

}  // namespace quixcms
