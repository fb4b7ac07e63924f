/*
 * Sorts each query into a light or heavy lane by its shape and runs its statement on a connection
 * borrowed from that lane's pool. Each pool opens its connections up front; a caller waits on a
 * condition variable for a free one until a deadline and gives it back when its body returns or
 * throws. select tries a light query under the short light budget and, when that statement times
 * out, runs it again on the heavy lane under the full limit. fetch and fetchRows read on whichever
 * lane the caller names.
 */
#include "querylanes.h"

#include <condition_variable>
#include <mutex>

namespace quixcms {

namespace {

using Clock = std::chrono::steady_clock;

// Comparisons and values are counted over the whole condition tree, not per branch.
constexpr std::size_t kLightComparisons = 8;
constexpr std::size_t kLightValues = 64;
constexpr std::size_t kLightPattern = 256;
constexpr std::size_t kLightOrderTerms = 4;

/// Adds up the comparisons and values of a condition; false as soon as a
/// part is too large for the light lane.
bool LightCondition(const Condition& c, std::size_t& comparisons, std::size_t& values) {
    if (c.op == Condition::Op::And || c.op == Condition::Op::Or) {
        for (const auto& child : c.children)
            if (!LightCondition(child, comparisons, values)) return false;
        return true;
    }
    ++comparisons;
    values += c.values.size();
    // A LIKE pattern longer than 256 characters makes the query heavy on its own, whatever the
    // totals.
    if (c.op == Condition::Op::Like && c.values.front().text.size() > kLightPattern) return false;
    // Example: an OR of nine equalities with one value each reaches comparisons 9 at the ninth
    // child and goes heavy.
    return comparisons <= kLightComparisons && values <= kLightValues;
}

}  // namespace

/// The connections of one lane, each lent to one request at a time.
class QueryLanes::Pool {
public:
    Pool(const ObjectStore& store, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) m_free.push_back(store.openReader());
    }

    /// Runs `body` with a connection of the pool, waiting for one until `deadline`.
    template <class F>
    decltype(auto) with(Clock::time_point deadline, F&& body) const {
        std::unique_ptr<StoreConnection> connection;
        {
            std::unique_lock lock(m_mutex);
            // The predicate covers spurious wakeups; false here means the deadline passed with the
            // pool still empty.
            if (!m_wake.wait_until(lock, deadline, [&] { return !m_free.empty(); }))
                throw LanesBusy("no connection of the query's lane came free in time");
            connection = std::move(m_free.back());
            m_free.pop_back();
        }
        // Gives the connection back and wakes one waiter when the scope ends, also when body
        // throws.
        struct GiveBack {
            const Pool& pool;
            std::unique_ptr<StoreConnection>& connection;
            ~GiveBack() {
                {
                    std::lock_guard lock(pool.m_mutex);
                    pool.m_free.push_back(std::move(connection));
                }
                pool.m_wake.notify_one();
            }
        } giveBack{*this, connection};
        return body(*connection);
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_wake;
    mutable std::vector<std::unique_ptr<StoreConnection>> m_free;
};

QueryLanes::QueryLanes(const ObjectStore& store, LaneSettings settings)
    : m_settings(settings),
      m_light(std::make_unique<Pool>(store, std::max<std::size_t>(settings.lightConnections, 1))),
      m_heavy(std::make_unique<Pool>(store, std::max<std::size_t>(settings.heavyConnections, 1))) {}

QueryLanes::~QueryLanes() = default;

Lane QueryLanes::LaneOf(const Query& query) {
    if (query.order.size() > kLightOrderTerms) return Lane::Heavy;
    std::size_t comparisons = 0, values = 0;
    // A query without a condition and with few ORDER BY terms is light.
    if (query.hasCondition && !LightCondition(query.condition, comparisons, values)) return Lane::Heavy;
    return Lane::Light;
}

const QueryLanes::Pool& QueryLanes::pool(Lane lane) const { return lane == Lane::Light ? *m_light : *m_heavy; }

QueryLanes::Selected QueryLanes::select(const Query& query, const CompiledQuery& compiled) const {
    if (LaneOf(query) == Lane::Light) {
        try {
            // The wait for a connection gets the full time limit and only the statement gets the
            // light budget; LanesBusy is not caught here and reaches the caller.
            return {m_light->with(Clock::now() + m_settings.timeLimit,
                                  [&](const StoreConnection& c) {
                                      return c.select(compiled, Clock::now() + m_settings.lightBudget);
                                  }),
                    Lane::Light};
        } catch (const QueryTimedOut&) {
            // Heavier than it looked: the heavy lane takes it.
        }
    }
    // The rerun starts its own wait and its own full limit, so a light query that timed out can
    // take the light budget plus the heavy lane's time.
    const auto waitUntil = Clock::now() + m_settings.timeLimit;
    return {m_heavy->with(waitUntil,
                          [&](const StoreConnection& c) {
                              return c.select(compiled, Clock::now() + m_settings.timeLimit);
                          }),
            Lane::Heavy};
}

std::vector<StoredObject> QueryLanes::fetch(Lane lane, const std::uint32_t* ids, std::size_t count) const {
    return pool(lane).with(Clock::now() + m_settings.timeLimit,
                           [&](const StoreConnection& c) { return c.getMany(ids, count); });
}

std::vector<StoredRow> QueryLanes::fetchRows(Lane lane, const std::uint32_t* ids, std::size_t count) const {
    return pool(lane).with(Clock::now() + m_settings.timeLimit,
                           [&](const StoreConnection& c) { return c.getRows(ids, count); });
}

}  // namespace quixcms
