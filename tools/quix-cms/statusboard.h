// StatusBoard: what the management server's status page shows, kept from
// its own events (the watchers' "up", "down" and "vetoed", the naming
// service's loss and return) and its store: per watched kind the servers
// with their state, since when and why, their address and the kind's last
// check; the cluster's management servers; and a feed of the recent
// discovery events that a page follows as they come (eventsAfter).
// Recording an event takes the board's own lock for a few map updates;
// nothing remote runs under it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "objectstore.h"

namespace quixcms {

class StatusBoard {
public:
    struct Identity {
        std::string name, cluster, address, nameService;
        std::u16string context;             ///< the naming context the watchers look in
        std::vector<std::u16string> kinds;  ///< the watched kinds
        std::chrono::milliseconds interval{0}, timeout{0};  ///< the watchers' check interval and ping time-out
    };
    /// One event of the feed: its number (from 1, increasing) and its JSON text.
    struct FeedEntry {
        std::uint64_t seq = 0;
        std::string json;
    };

    /// Keeps the last `feedSize` discovery events.
    StatusBoard(Identity identity, std::shared_ptr<ObjectStore> store, std::size_t feedSize = 500);

    /// Records one of the server's events (other events than discovery ones are left out).
    void onEvent(const nlohmann::ordered_json& line);
    /// The watchers finished a check of `kind` now.
    void onChecked(const std::u16string& kind);

    /// Everything the page shows, now (reads the store outside the board's lock).
    nlohmann::ordered_json status() const;
    /// The feed's events after number `after`; waits up to `wait` for one
    /// when there is none. Empty after the wait or once closed.
    std::vector<FeedEntry> eventsAfter(std::uint64_t after, std::chrono::milliseconds wait) const;
    /// Ends every wait of eventsAfter now and for good (before the HTTP server stops).
    void close();
    bool closed() const;

private:
    struct Row {
        std::string name;
        bool up = false;
        std::string since, reason, host;
        std::uint16_t port = 0;
    };
    struct Kind {
        std::string name;
        std::string lastCheck;
        std::map<std::string, Row> servers;  // by folded name (Fold)
    };

    Identity m_identity;
    std::shared_ptr<ObjectStore> m_store;
    std::size_t m_feedSize;
    std::string m_started;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::map<std::string, Kind> m_kinds;  // by folded kind (Fold)
    bool m_namingReachable = true;
    std::string m_namingSince, m_namingReason;
    std::deque<FeedEntry> m_feed;
    std::uint64_t m_seq = 0;
    bool m_closed = false;
};

}  // namespace quixcms
