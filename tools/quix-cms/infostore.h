// The management server's information store (QUIXi::InfoStoreEx3): queryEx3
// runs a repository query over the object store and hands out the first
// batch and an iterator (InfoObjectWireIteratorEx3) whose getNextBatchEx3
// delivers the rest. The other operations are refused with quix_abuse.
//
// Open iterators live in an IteratorTable: an iterator is released after
// its last batch, after it has been idle for the idle limit (a client that
// went away), and, when more than the table's maximum are open, the one
// idle longest is released first. So abandoned queries hold server memory
// for a bounded time and in bounded number.
//
// Queries and the records of their results are read on the query lanes
// (querylanes.h): light look-ups apart from heavy queries, each statement
// within a time limit. The texts asked last are kept parsed (querycache.h).
//
// quix_abuse raised here: errCode 1 (the query text is malformed: the
// details name the position, what was expected and what was found), 2 (an
// operation this store does not support), 3 (a batch size below 1), 4 (the
// object store failed), 5 (the query ran longer than the time limit, or
// waited that long for its lane). The message is 61304 with the server's
// name.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include <quixidl/flat.h>

#include "querycache.h"
#include "querylanes.h"
#include "records.h"

namespace quixcms {

/// Receives the server's events (one JSON object each, with "event").
using EventSink = std::function<void(const nlohmann::ordered_json&)>;

/// The largest batch handed out at once, whatever the client asks for.
inline constexpr std::int32_t kMaxBatchSize = 10000;

struct InfoStoreSettings {
    std::u16string serverName;                      ///< the message parameter of every quix_abuse
    std::chrono::milliseconds idleLimit{120000};    ///< an iterator idle this long is released
    std::size_t maxIterators = 256;                 ///< open iterators at most
    std::chrono::milliseconds batchDelay{0};        ///< a pause before each further batch (tests)
    bool logQueries = false;                        ///< report each query and batch as an event
};

/// The open iterators of a store, with the thread that releases the idle ones.
class IteratorTable {
public:
    IteratorTable(std::shared_ptr<QueryLanes> lanes, InfoStoreSettings settings, EventSink events);
    /// Releases every open iterator and ends the thread.
    ~IteratorTable();
    IteratorTable(const IteratorTable&) = delete;
    IteratorTable& operator=(const IteratorTable&) = delete;

    /// An iterator over `ids` (the result's rest, in order) for `query`,
    /// whose records are read on `lane`; a new reference, activated in the
    /// process's object adapter.
    QUIX_QUIXi_InfoObjectWireIteratorEx3_ptr open(std::u16string query, std::vector<std::uint32_t> ids,
                                                   Selection selection, Lane lane);
    /// The number of open iterators.
    std::size_t size() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
    std::thread m_reaper;
};

class InfoStoreServant : public POA_QUIX_QUIXi_InfoStoreEx3 {
public:
    InfoStoreServant(std::shared_ptr<QueryLanes> lanes, std::shared_ptr<IteratorTable> iterators,
                     InfoStoreSettings settings, EventSink events);

    CORBA::Long queryEx3(CORBA::Long batchSize, CORBA::ULong flags, const CORBA::WChar* queryString,
                         QUIX_QUIXi_InfoWireObjects3_out firstBatch,
                         QUIX_QUIXi_InfoObjectWireIteratorEx3_out iter) override;

    // Not supported: quix_abuse errCode 2.
    QUIX_QUIXi_InfoWireObjects* query(const CORBA::WChar*) override;
    QUIX_hQUERY register_query(const CORBA::WChar*, QUIX_QUIXi_InfoCollectionListener_ptr) override;
    void unregister_query(QUIX_hQUERY) override;
    QUIX_QUIXi_InfoWireObjectIDs* commit(const QUIX_QUIXi_InfoWireObjects&) override;
    QUIX_hREQUEST prepare_commit(const QUIX_QUIXi_InfoWireObjects&) override;
    CORBA::Long queryEx(CORBA::Long, CORBA::ULong, const CORBA::WChar*, QUIX_QUIXi_InfoWireObjects_out,
                        QUIX_QUIXi_InfoObjectWireIterator_out) override;
    QUIX_hREQUEST prepare_commitEx2(const QUIX_QUIXi_InfoWireObjects&, QUIX_QUIXi_InfoWireObjectIDExs_out) override;
    QUIX_QUIXi_UIDs* getUIDs(const QUIX_QUIXi_InfoWireObjectIDs&) override;
    QUIX_QUIXi_InfoWireObjectIDs* commitEx3(const QUIX_QUIXi_InfoWireObjects3&) override;
    QUIX_hREQUEST prepare_commitEx3(const QUIX_QUIXi_InfoWireObjects3&, QUIX_QUIXi_InfoWireObjectIDExs_out) override;
    void freeEx3(const QUIX_QUIXi_InfoWireObjectIDs&) override;
    QUIX_QUIXi_InfoWireObjectIDExs* getUIDsEx3(const QUIX_QUIXi_InfoWireObjectIDs&) override;

private:
    [[noreturn]] void notSupported(const char16_t* operation) const;

    std::shared_ptr<QueryLanes> m_lanes;
    std::shared_ptr<IteratorTable> m_iterators;
    InfoStoreSettings m_settings;
    EventSink m_events;
    QueryCache m_parsed;
};

/// The records of `ids`, read on `lane` (objects deleted meanwhile are left out).
QUIX_QUIXi_InfoWireObjects3* FetchRecords(const QueryLanes& lanes, Lane lane, const std::uint32_t* ids,
                                          std::size_t count, const Selection& selection);

/// The quix_abuse of this store (errCode, explanation, server name).
QUIX_quix_abuse StoreAbuse(std::int16_t errCode, const std::u16string& text, const std::u16string& serverName);

}  // namespace quixcms
