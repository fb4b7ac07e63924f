/*
 * Serves the info store's queryEx3 over CORBA. A query text is parsed through the m_parsed cache,
 * its matching ids are selected in a lane of QueryLanes, and the first batch of records is
 * returned at once. Any ids left over go to an IteratorTable, which activates one IteratorServant
 * per result and tracks it in a State shared by shared_ptr among the table, the servants and a
 * reaper thread, so the state lives as long as any of them. An iterator is released after its last
 * batch, after sitting idle past the limit, when it is evicted for a newer one, or when the table
 * is destroyed. Store failures and time limits reach the client as quix_abuse codes 4 and 5, and
 * the interface's other operations are refused with code 2.
 */
#include "infostore.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include <quixlibhelper/abuse.h>
#include <quixlibhelper/messageids.h>
#include <quixorb/orb.h>
#include <quixorb/squixstring.h>
#include <tarnlib/sstring.h>

#include "sqlquery.h"

namespace quixcms {

namespace {

using Clock = std::chrono::steady_clock;
using QuixORB::SQUIXString;
using TarnLib301::SWCharString;

std::string Utf8(std::u16string_view s) { return SWCharString(s).toUtf8(); }

/// "2 s", "0.25 s".
std::string Seconds(std::chrono::milliseconds limit) {
    // Whole seconds come first, then any milliseconds as three digits with trailing zeros dropped:
    // 250 ms gives 0.25 s, 1500 ms gives 1.5 s and 2000 ms gives 2 s.
    std::string text = std::to_string(limit.count() / 1000);
    if (const auto ms = limit.count() % 1000) {
        char fraction[8];
        std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(ms));
        std::string f(fraction);
        while (f.back() == '0') f.pop_back();
        text += f;
    }
    return text + " s";
}

/// Runs `body`, turning a failure of the object store into quix_abuse 4, a
/// query that ran or waited too long into quix_abuse 5.
template <class F>
decltype(auto) GuardStore(const InfoStoreSettings& settings, const QueryLanes& lanes, F&& body) {
    // Formatted before the body runs; both time-related messages quote this same lanes setting.
    const std::string limit = Seconds(lanes.settings().timeLimit);
    try {
        // decltype(auto) passes the body's result type through unchanged, whether a raw batch
        // pointer or a Selected value. Exceptions not caught below propagate as they are.
        return body();
    } catch (const QueryTimedOut&) {
        throw StoreAbuse(5, SWCharString::FromUtf8("the query ran longer than the time limit of " + limit +
                                                   ": ask for less (fewer values, a more selective condition)"),
                         settings.serverName);
    } catch (const LanesBusy&) {
        throw StoreAbuse(5, SWCharString::FromUtf8("the server is busy with other long queries (waited " + limit +
                                                   "): try again later"),
                         settings.serverName);
    } catch (const StoreError& e) {
        throw StoreAbuse(4, SWCharString::FromUtf8(e.what()), settings.serverName);
    }
}

}  // namespace

QUIX_quix_abuse StoreAbuse(std::int16_t errCode, const std::u16string& text, const std::u16string& serverName) {
    // Builds the exception without throwing it; callers throw the result. It carries the tool
    // name, the caller's code and text, the general-failure message id and the server name.
    return Roradirezozor301::abuse("quix-cms", errCode, text.c_str(),
                                   static_cast<std::int32_t>(Roradirezozor301::MessageIds::GeneralFailure),
                                   serverName.c_str());
}

QUIX_QUIXi_InfoWireObjects3* FetchRecords(const QueryLanes& lanes, Lane lane, const std::uint32_t* ids,
                                          std::size_t count, const Selection& selection) {
    // The lane decides which connections fetch the rows. The batch length follows the rows
    // returned rather than count.
    const auto rows = lanes.fetchRows(lane, ids, count);
    auto batch = std::make_unique<QUIX_QUIXi_InfoWireObjects3>(static_cast<CORBA::ULong>(rows.size()));
    batch->length(static_cast<CORBA::ULong>(rows.size()));
    // One cache serves every row of this batch and is discarded with it.
    Selection::Cache cache;
    for (std::size_t i = 0; i < rows.size(); ++i)
        selection.record(rows[i], cache, (*batch)[static_cast<CORBA::ULong>(i)]);
    // Ownership passes to the caller, which assigns the batch to an out parameter. If a record
    // throws first, the unique_ptr frees the partial batch.
    return batch.release();
}

// ---- iterators --------------------------------------------------------------------------

struct IteratorTable::State {
    std::shared_ptr<QueryLanes> lanes;
    InfoStoreSettings settings;
    EventSink events;

    // Holds an active iterator's object reference, kept so it can be disconnected, and the time of
    // its last call, which drives both idle release and eviction.
    struct Entry {
        CORBA::Object_var reference;
        Clock::time_point lastUse;
    };
    // Guards stopping, open and nextKey. It is not held while an iterator is disconnected or an
    // event is sent.
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::map<std::uint64_t, Entry> open;
    // Keys start at 1, so 0 can stand for "no key".
    std::uint64_t nextKey = 1;

    // Does nothing for a key already released, so a late call on a finished iterator cannot bring
    // its entry back.
    void touch(std::uint64_t key) {
        std::lock_guard lock(mutex);
        if (auto it = open.find(key); it != open.end()) it->second.lastUse = Clock::now();
    }

    /// Deactivates the iterator `key` (when still open); `why` is reported
    /// unless the iterator simply delivered its last batch.
    void release(std::uint64_t key, const char* why) {
        // The reference is moved out under the lock and disconnected after it, so the ORB call
        // never blocks the table. A second release of the same key returns at the find.
        CORBA::Object_var reference;
        std::size_t left = 0;
        {
            std::lock_guard lock(mutex);
            auto it = open.find(key);
            if (it == open.end()) return;
            reference = it->second.reference._retn();
            open.erase(it);
            left = open.size();
        }
        // Disconnecting is skipped when the process ORB was never initialized.
        if (QuixORB::ProcessORB::WasInitialized()) QuixORB::ProcessORB::Disconnect(reference);
        if (events && std::string_view(why) != "finished")
            events({{"event", "iterator-released"}, {"reason", why}, {"open", left}});
    }

    /// Releases the iterators idle longer than the limit.
    void releaseIdle() {
        // Keys are gathered under the lock and released after it, because release takes the same
        // std::mutex, which is not recursive.
        std::vector<std::uint64_t> idle;
        {
            std::lock_guard lock(mutex);
            // An entry that is exactly idleLimit old counts as idle.
            const auto limit = Clock::now() - settings.idleLimit;
            for (const auto& [key, entry] : open)
                if (entry.lastUse <= limit) idle.push_back(key);
        }
        for (auto key : idle) release(key, "idle");
    }
};

namespace {

class IteratorServant : public POA_QUIX_QUIXi_InfoObjectWireIteratorEx3 {
public:
    // Holds the shared State, so touch and release keep working even after the IteratorTable is
    // gone. ids are only the ones the first batch did not deliver.
    IteratorServant(std::shared_ptr<IteratorTable::State> state, std::u16string query, std::vector<std::uint32_t> ids,
                    Selection selection, Lane lane)
        : m_state(std::move(state)),
          m_query(std::move(query)),
          m_ids(std::move(ids)),
          m_selection(std::move(selection)),
          m_lane(lane) {}

    // Set by IteratorTable::open under the table's lock before activation, so every call on the
    // servant sees its key.
    void setKey(std::uint64_t key) { m_key = key; }

    CORBA::WChar* getQueryString() override {
        m_state->touch(m_key);
        return SQUIXString::ToCORBA(m_query);
    }

    void getNextBatch(CORBA::Long, QUIX_QUIXi_InfoWireObjects_out, CORBA::Boolean_out) override {
        // The older batch call is refused with code 2 instead of being served.
        throw StoreAbuse(2, u"getNextBatch is not supported by this store: use getNextBatchEx3",
                         m_state->settings.serverName);
    }

    // Counts as use, so a client that only polls still keeps its iterator from being reaped.
    CORBA::Boolean moreData() override {
        m_state->touch(m_key);
        std::lock_guard lock(m_mutex);
        return m_next < m_ids.size();
    }

    void getNextBatchEx3(CORBA::Long batchSize, QUIX_QUIXi_InfoWireObjects3_out batch,
                         CORBA::Boolean_out hasMore) override {
        const auto& settings = m_state->settings;
        if (batchSize < 1) throw StoreAbuse(3, u"the batch size must be at least 1", settings.serverName);
        m_state->touch(m_key);
        // The optional pause comes before m_mutex is taken, so it delays only this caller.
        if (settings.batchDelay.count() > 0) std::this_thread::sleep_for(settings.batchDelay);
        bool more = false;
        std::size_t delivered = 0;
        {
            std::lock_guard lock(m_mutex);
            // n is the smallest of the request, kMaxBatchSize and what is left. With 10 ids left
            // and a batch size of 4, and kMaxBatchSize at least 4, three calls deliver 4, 4 and 2.
            const std::size_t n = std::min<std::size_t>({static_cast<std::size_t>(batchSize),
                                                         static_cast<std::size_t>(kMaxBatchSize),
                                                         m_ids.size() - m_next});
            // If the fetch throws, m_next is not advanced, so a retry gets the same ids.
            batch = GuardStore(settings, *m_state->lanes, [&] {
                return FetchRecords(*m_state->lanes, m_lane, m_ids.data() + m_next, n, m_selection);
            });
            // m_next moves by n, while delivered reports the rows actually built.
            m_next += n;
            delivered = batch->length();
            more = m_next < m_ids.size();
        }
        hasMore = more;
        if (m_state->events && settings.logQueries)
            m_state->events({{"event", "batch"}, {"size", delivered}, {"more", more}});
        // After its last batch the iterator releases itself without an event. Otherwise it is
        // touched again, so a slow fetch does not count toward its idle time.
        if (!more) m_state->release(m_key, "finished");
        else m_state->touch(m_key);
    }

private:
    std::shared_ptr<IteratorTable::State> m_state;
    std::uint64_t m_key = 0;
    std::u16string m_query;
    // Serialises batch calls on one iterator, so two callers never take the same ids.
    std::mutex m_mutex;
    std::vector<std::uint32_t> m_ids;
    std::size_t m_next = 0;
    Selection m_selection;
    Lane m_lane;
};

}  // namespace

// Fills the shared state and starts the reaper, which checks for idle iterators every quarter of
// idleLimit, held between 10 ms and 1 s. An idleLimit of 60 s gives a check every second, and one
// of 20 ms gives a check every 10 ms.
IteratorTable::IteratorTable(std::shared_ptr<QueryLanes> lanes, InfoStoreSettings settings, EventSink events)
    : m_state(std::make_shared<State>()) {
    m_state->lanes = std::move(lanes);
    m_state->settings = std::move(settings);
    m_state->events = std::move(events);
    const auto period = std::clamp<std::chrono::milliseconds>(m_state->settings.idleLimit / 4,
                                                              std::chrono::milliseconds(10), std::chrono::seconds(1));
    // The thread keeps its own copy of the shared state pointer.
    m_reaper = std::thread([state = m_state, period] {
        std::unique_lock lock(state->mutex);
        while (!state->stopping) {
            // Waking early, whether on notify or spuriously, is harmless: stopping is rechecked,
            // and releaseIdle releases only entries already past the limit.
            state->wake.wait_for(lock, period);
            if (state->stopping) break;
            // The lock is dropped around releaseIdle, which takes it itself.
            lock.unlock();
            state->releaseIdle();
            lock.lock();
        }
    });
}

// The reaper is stopped and joined before the remaining iterators are released, so the two never
// release at the same time; each leftover iterator is reported with the reason shutdown.
IteratorTable::~IteratorTable() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->wake.notify_all();
    m_reaper.join();
    std::vector<std::uint64_t> keys;
    {
        std::lock_guard lock(m_state->mutex);
        for (const auto& entry : m_state->open) keys.push_back(entry.first);
    }
    for (auto key : keys) m_state->release(key, "shutdown");
}

QUIX_QUIXi_InfoObjectWireIteratorEx3_ptr IteratorTable::open(std::u16string query, std::vector<std::uint32_t> ids,
                                                              Selection selection, Lane lane) {
    auto* servant = new IteratorServant(m_state, std::move(query), std::move(ids), std::move(selection), lane);
    std::uint64_t key = 0;
    std::uint64_t evict = 0;
    {
        std::lock_guard lock(m_state->mutex);
        key = m_state->nextKey++;
        servant->setKey(key);
        // When the table is full, the least recently used open iterator is chosen for eviction.
        // The new iterator is not in open yet, so it is never picked, and with nothing open
        // nothing is evicted.
        if (m_state->open.size() >= m_state->settings.maxIterators) {
            auto oldest = std::min_element(m_state->open.begin(), m_state->open.end(), [](const auto& a, const auto& b) {
                return a.second.lastUse < b.second.lastUse;
            });
            if (oldest != m_state->open.end()) evict = oldest->first;
        }
    }
    // Eviction runs outside the lock because release takes it; a key of 0 means there is nothing
    // to evict.
    if (evict) m_state->release(evict, "evicted");
    CORBA::Object_var reference = QuixORB::ProcessORB::BOA().activateObject(servant);
    servant->_remove_ref();  // the adapter holds it now
    {
        std::lock_guard lock(m_state->mutex);
        // The entry appears only after activation, so a touch that arrives before then finds no
        // entry and does nothing.
        m_state->open[key] = State::Entry{CORBA::Object::_duplicate(reference), Clock::now()};
    }
    return QUIX_QUIXi_InfoObjectWireIteratorEx3::_narrow(reference);
}

std::size_t IteratorTable::size() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->open.size();
}

// ---- the store ------------------------------------------------------------------------------

InfoStoreServant::InfoStoreServant(std::shared_ptr<QueryLanes> lanes, std::shared_ptr<IteratorTable> iterators,
                                   InfoStoreSettings settings, EventSink events)
    : m_lanes(std::move(lanes)),
      m_iterators(std::move(iterators)),
      m_settings(std::move(settings)),
      m_events(std::move(events)) {}

CORBA::Long InfoStoreServant::queryEx3(CORBA::Long batchSize, CORBA::ULong, const CORBA::WChar* queryString,
                                       QUIX_QUIXi_InfoWireObjects3_out firstBatch,
                                       QUIX_QUIXi_InfoObjectWireIteratorEx3_out iter) {
    // Checked before parsing, so a bad batch size is reported with code 3 even when the query text
    // is also bad.
    if (batchSize < 1) throw StoreAbuse(3, u"the batch size must be at least 1", m_settings.serverName);
    const std::u16string text = SQUIXString::ToSWCharString(queryString);
    std::shared_ptr<const ParsedQuery> parsed;
    try {
        // Parsed queries come from a cache keyed by text. A syntax error is logged when query
        // logging is on and reported with code 1.
        parsed = m_parsed.get(text);
    } catch (const QuerySyntaxError& e) {
        if (m_events && m_settings.logQueries)
            m_events({{"event", "query-refused"}, {"query", Utf8(text)}, {"reason", e.what()}});
        throw StoreAbuse(1, SWCharString::FromUtf8(e.what()), m_settings.serverName);
    }
    const Query& query = parsed->query;
    const CompiledQuery& compiled = parsed->compiled;
    QueryLanes::Selected selected = GuardStore(m_settings, *m_lanes, [&] { return m_lanes->select(query, compiled); });
    std::vector<std::uint32_t>& ids = selected.ids;
    // The total count is returned as a CORBA::Long, so a result too large for it is refused with
    // code 4.
    if (ids.size() > static_cast<std::size_t>(std::numeric_limits<CORBA::Long>::max()))
        throw StoreAbuse(4, u"the result is too large", m_settings.serverName);
    const Selection& selection = parsed->selection;
    // For example, 25 ids with batchSize 10, and kMaxBatchSize at least 10, send 10 now, hand 15
    // to an iterator and return 25.
    const std::size_t first = std::min<std::size_t>(
        {static_cast<std::size_t>(batchSize), static_cast<std::size_t>(kMaxBatchSize), ids.size()});
    firstBatch = GuardStore(m_settings, *m_lanes,
                            [&] { return FetchRecords(*m_lanes, selected.lane, ids.data(), first, selection); });
    if (m_events && m_settings.logQueries)
        m_events({{"event", "query"},
                  {"query", Utf8(text)},
                  {"count", ids.size()},
                  {"size", first},
                  {"lane", selected.lane == Lane::Light ? "light" : "heavy"}});
    const auto count = static_cast<CORBA::Long>(ids.size());
    if (first < ids.size()) {
        // The first batch's ids are dropped, so the iterator starts at the next undelivered one,
        // in the lane the selection used.
        ids.erase(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(first));
        iter = m_iterators->open(text, std::move(ids), selection, selected.lane);
    } else {
        // A result that fits entirely in the first batch gets a nil iterator, and nothing is added
        // to the table.
        iter = QUIX_QUIXi_InfoObjectWireIteratorEx3::_nil();
    }
    return count;
}

// Every operation below comes here and is refused with code 2, naming itself; queryEx3 is the one
// served.
void InfoStoreServant::notSupported(const char16_t* operation) const {
    throw StoreAbuse(2, std::u16string(operation) + u" is not supported by this store (queryEx3 is)",
                     m_settings.serverName);
}

QUIX_QUIXi_InfoWireObjects* InfoStoreServant::query(const CORBA::WChar*) { notSupported(u"query"); }
QUIX_hQUERY InfoStoreServant::register_query(const CORBA::WChar*, QUIX_QUIXi_InfoCollectionListener_ptr) {
    notSupported(u"register_query");
}
void InfoStoreServant::unregister_query(QUIX_hQUERY) { notSupported(u"unregister_query"); }
QUIX_QUIXi_InfoWireObjectIDs* InfoStoreServant::commit(const QUIX_QUIXi_InfoWireObjects&) { notSupported(u"commit"); }
QUIX_hREQUEST InfoStoreServant::prepare_commit(const QUIX_QUIXi_InfoWireObjects&) { notSupported(u"prepare_commit"); }
CORBA::Long InfoStoreServant::queryEx(CORBA::Long, CORBA::ULong, const CORBA::WChar*, QUIX_QUIXi_InfoWireObjects_out,
                                      QUIX_QUIXi_InfoObjectWireIterator_out) {
    notSupported(u"queryEx");
}
QUIX_hREQUEST InfoStoreServant::prepare_commitEx2(const QUIX_QUIXi_InfoWireObjects&,
                                                  QUIX_QUIXi_InfoWireObjectIDExs_out) {
    notSupported(u"prepare_commitEx2");
}
QUIX_QUIXi_UIDs* InfoStoreServant::getUIDs(const QUIX_QUIXi_InfoWireObjectIDs&) { notSupported(u"getUIDs"); }
QUIX_QUIXi_InfoWireObjectIDs* InfoStoreServant::commitEx3(const QUIX_QUIXi_InfoWireObjects3&) {
    notSupported(u"commitEx3");
}
QUIX_hREQUEST InfoStoreServant::prepare_commitEx3(const QUIX_QUIXi_InfoWireObjects3&,
                                                  QUIX_QUIXi_InfoWireObjectIDExs_out) {
    notSupported(u"prepare_commitEx3");
}
void InfoStoreServant::freeEx3(const QUIX_QUIXi_InfoWireObjectIDs&) { notSupported(u"freeEx3"); }
QUIX_QUIXi_InfoWireObjectIDExs* InfoStoreServant::getUIDsEx3(const QUIX_QUIXi_InfoWireObjectIDs&) {
    notSupported(u"getUIDsEx3");
}

}  // namespace quixcms
