// Where the information store runs its queries. A light query (what a
// directory's look-up asks: a few comparisons with a few values) runs on the
// light lane, any other on the heavy lane; each lane has read connections of
// its own to the store file, so a new session's look-up never queues behind
// long IN lists, and neither waits for the server's writes.
//
// Every statement runs within a time limit. A heavy query that outruns it is
// refused (QueryTimedOut); a light one that outruns the light lane's short
// budget is run again on the heavy lane, so that the light lane is never held
// long. A query waits for a free connection of its lane at most the time
// limit (LanesBusy).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "cmsquery.h"
#include "objectstore.h"
#include "sqlquery.h"

namespace quixcms {

struct LaneSettings {
    std::size_t lightConnections = 2;
    std::size_t heavyConnections = 1;
    std::chrono::milliseconds timeLimit{10000};   ///< one statement at most, and one wait for a connection
    std::chrono::milliseconds lightBudget{250};   ///< a light query's statement on the light lane at most
};

enum class Lane { Light, Heavy };

/// No connection of the lane came free within the time limit.
class LanesBusy : public StoreError {
public:
    using StoreError::StoreError;
};

class QueryLanes {
public:
    /// Opens the lanes' read connections beside `store`. Throws StoreError.
    QueryLanes(const ObjectStore& store, LaneSettings settings);
    ~QueryLanes();
    QueryLanes(const QueryLanes&) = delete;
    QueryLanes& operator=(const QueryLanes&) = delete;

    /// The lane a query's shape asks for: light with at most 8 comparisons,
    /// 64 values, patterns of 256 characters and 4 ORDER BY terms.
    static Lane LaneOf(const Query& query);

    struct Selected {
        std::vector<std::uint32_t> ids;
        Lane lane = Lane::Light;  ///< the lane that ran it, for its records
    };
    /// The ids `compiled` (the statement of `query`) selects. Throws
    /// QueryTimedOut, LanesBusy or StoreError.
    Selected select(const Query& query, const CompiledQuery& compiled) const;
    /// The objects of `count` ids, read on `lane`. Throws LanesBusy or StoreError.
    std::vector<StoredObject> fetch(Lane lane, const std::uint32_t* ids, std::size_t count) const;
    /// The rows of `count` ids as stored, read on `lane`. Throws LanesBusy or StoreError.
    std::vector<StoredRow> fetchRows(Lane lane, const std::uint32_t* ids, std::size_t count) const;

    const LaneSettings& settings() const noexcept { return m_settings; }

private:
    class Pool;
    const Pool& pool(Lane lane) const;

    LaneSettings m_settings;
    std::unique_ptr<Pool> m_light;
    std::unique_ptr<Pool> m_heavy;
};

}  // namespace quixcms
