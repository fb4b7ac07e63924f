/*
 * Holds what the status page shows. onEvent folds discovery events into per-kind server rows and
 * the naming-service state, and appends each event to a bounded feed under a rising sequence
 * number; onChecked stamps a kind's last check. status() merges those rows with the server objects
 * in the store and the management servers ("aps"). eventsAfter lets a caller wait for feed entries
 * newer than a sequence number. One mutex guards the rows, naming state, feed and closed flag, and
 * a condition variable wakes waiters on every event and on close.
 */
#include "statusboard.h"

#include <algorithm>
#include <set>

#include <tarnlib/sstring.h>

#include "serverkit.h"
#include "serverobjects.h"
#include "sqlquery.h"
#include "storecheck.h"

namespace quixcms {

namespace {

using Json = nlohmann::ordered_json;
using TarnLib301::SWCharString;

std::string Now() { return quixserverkit::TimeText(std::chrono::system_clock::now()); }

std::string Utf8(const std::u16string& text) { return SWCharString(text).toUtf8(); }

/// The events a page follows; the others (queries, batches) stay on the
/// standard output only.
bool IsDiscoveryEvent(const std::string& event) {
    static const std::set<std::string> kinds{"up",           "down",      "vetoed", "store-failed",
                                             "naming-service-unreachable", "naming-service-reachable", "failed"};
    return kinds.count(event) != 0;
}

std::string Text(const Json& line, const char* key) {
    const auto it = line.find(key);
    return it != line.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// A feed size of 0 becomes 1. Configured kinds are registered up front by folded key, so they are
// listed before any event names them.
StatusBoard::StatusBoard(Identity identity, std::shared_ptr<ObjectStore> store, std::size_t feedSize)
    : m_identity(std::move(identity)), m_store(std::move(store)), m_feedSize(std::max<std::size_t>(feedSize, 1)),
      m_started(Now()),
      m_namingSince(m_started) {
    for (const auto& kind : m_identity.kinds) m_kinds[Fold(kind)].name = Utf8(kind);
}

void StatusBoard::onEvent(const Json& line) {
    const std::string event = Text(line, "event");
    // Events outside the discovery set return before the lock and never reach the feed.
    if (!IsDiscoveryEvent(event)) return;
    const std::string now = Now();
    Json timed = quixserverkit::Timed(line);
    {
        std::lock_guard lock(m_mutex);
        if (event == "up" || event == "down") {
            const std::string kindName = Text(line, "kind");
            // The watchers name a server found in the naming service "<context>.<name>".
            const std::string name =
                Utf8(StoreName(SWCharString::FromUtf8(Text(line, "server")),
                               m_identity.context.empty() ? std::u16string() : m_identity.context + u"."));
            if (!kindName.empty() && !name.empty()) {
                // Kinds and servers are keyed by folded text, so "Ab" and "AB" share one row. A
                // kind keeps the first spelling seen; a row takes the latest.
                Kind& kind = m_kinds[Fold(SWCharString::FromUtf8(kindName))];
                if (kind.name.empty()) kind.name = kindName;
                Row& row = kind.servers[Fold(SWCharString::FromUtf8(name))];
                const bool up = event == "up";
                // "since" moves only for a new row or an up/down flip; a repeated "up" keeps the
                // older time.
                if (row.name.empty() || row.up != up) row.since = now;
                row.name = name;
                row.up = up;
                row.reason = Text(line, "reason");
                // Host and port change only when the event carries a host. A missing port reads as
                // 0.
                if (const std::string host = Text(line, "host"); !host.empty()) {
                    row.host = host;
                    row.port = line.value("port", std::uint16_t{0});
                }
            }
        } else if (event == "naming-service-unreachable" || event == "naming-service-reachable") {
            const bool reachable = event == "naming-service-reachable";
            if (m_namingReachable != reachable) m_namingSince = now;
            m_namingReachable = reachable;
            m_namingReason = Text(line, "reason");
        }
        // Each entry is serialised once, with its seq. Invalid UTF-8 is replaced instead of
        // throwing. The oldest entries fall off the front.
        m_feed.push_back(FeedEntry{++m_seq, Json{{"seq", m_seq}, {"line", timed}}.dump(-1, ' ', false, Json::error_handler_t::replace)});
        while (m_feed.size() > m_feedSize) m_feed.pop_front();
    }
    // Waiters are woken after the lock is released.
    m_changed.notify_all();
}

void StatusBoard::onChecked(const std::u16string& kind) {
    std::lock_guard lock(m_mutex);
    Kind& k = m_kinds[Fold(kind)];
    if (k.name.empty()) k.name = Utf8(kind);
    k.lastCheck = Now();
}

// The store is read before the board's lock is taken. A store failure becomes "storeProblem"
// instead of an exception, and rows built from events still show.
Json StatusBoard::status() const {
    // The store first, without the board's lock: servers no event has
    // mentioned yet show as the store has them, and the management servers.
    std::map<std::string, std::vector<StoredObject>> stored;
    std::vector<StoredObject> managers;
    std::string storeProblem;
    try {
        for (const auto& kind : m_identity.kinds) stored[Fold(kind)] = ServersOfKind(*m_store, kind);
        managers = ServersOfKind(*m_store, u"aps");
    } catch (const std::exception& e) {
        storeProblem = e.what();
    }
    const auto storedTime = [](const StoredObject& o) {
        // The object's timestamp is seconds since the epoch.
        return quixserverkit::TimeText(std::chrono::system_clock::time_point(std::chrono::seconds(o.timestamp)));
    };

    Json out{{"server",
              {{"name", m_identity.name},
               {"cluster", m_identity.cluster},
               {"address", m_identity.address},
               {"started", m_started},
               {"now", Now()},
               {"interval", m_identity.interval.count() / 1000.0},
               {"timeout", m_identity.timeout.count() / 1000.0}}}};
    if (!storeProblem.empty()) out["storeProblem"] = storeProblem;

    Json clusterServers = Json::array();
    for (const auto& o : managers) {
        const ServerState state = StateOf(o);
        const Address a = AddressOf(state.ior);
        clusterServers.push_back({{"name", Utf8(o.name)},
                                  {"up", state.alive},
                                  {"since", storedTime(o)},
                                  {"host", a.host},
                                  {"port", a.port},
                                  {"self", Fold(o.name) == Fold(SWCharString::FromUtf8(m_identity.name))}});
    }
    out["managementServers"] = std::move(clusterServers);

    std::lock_guard lock(m_mutex);
    Json naming{{"address", m_identity.nameService}};
    if (m_identity.nameService.empty()) {
        naming["state"] = "none";
    } else {
        // The watchers report the naming service's loss and return; until a
        // loss it has answered since the start.
        naming["state"] = m_namingReachable ? "reachable" : "unreachable";
        naming["since"] = m_namingSince;
        naming["reason"] = m_namingReason;
    }
    out["naming"] = std::move(naming);

    Json kinds = Json::array();
    // Rows are keyed by folded name, so servers are listed in that order. A row from an event
    // hides the store's object of the same name.
    for (const auto& [key, kind] : m_kinds) {
        std::map<std::string, Json> rows;
        for (const auto& [folded, row] : kind.servers)
            rows[folded] = {{"name", row.name}, {"up", row.up},     {"since", row.since}, {"reason", row.reason},
                            {"host", row.host}, {"port", row.port}, {"lastProbe", kind.lastCheck}};
        if (const auto s = stored.find(key); s != stored.end()) {
            for (const auto& o : s->second) {
                const std::string folded = Fold(o.name);
                if (rows.count(folded)) continue;
                const ServerState state = StateOf(o);
                const Address a = AddressOf(state.ior);
                rows[folded] = {{"name", Utf8(o.name)}, {"up", state.alive}, {"since", storedTime(o)},
                                {"reason", "as the store has it"}, {"host", a.host}, {"port", a.port},
                                {"lastProbe", kind.lastCheck}};
            }
        }
        Json servers = Json::array();
        for (auto& [folded, row] : rows) servers.push_back(std::move(row));
        kinds.push_back({{"kind", kind.name}, {"lastCheck", kind.lastCheck}, {"servers", std::move(servers)}});
    }
    out["kinds"] = std::move(kinds);
    // A page can pass lastEvent to eventsAfter to get only the events that come later.
    out["lastEvent"] = m_seq;
    return out;
}

// Returns at once when an entry newer than `after` exists; otherwise waits up to `wait`. The
// result is empty on close or timeout. A caller further behind than the feed's size gets only the
// entries still kept.
std::vector<StatusBoard::FeedEntry> StatusBoard::eventsAfter(std::uint64_t after, std::chrono::milliseconds wait) const {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, wait, [&] { return m_closed || m_seq > after; });
    std::vector<FeedEntry> out;
    if (m_closed) return out;
    for (const auto& e : m_feed)
        if (e.seq > after) out.push_back(e);
    return out;
}

// The flag is set under the lock before the wake-up, so no waiter can miss it.
void StatusBoard::close() {
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_changed.notify_all();
}

bool StatusBoard::closed() const {
    std::lock_guard lock(m_mutex);
    return m_closed;
}

}  // namespace quixcms
