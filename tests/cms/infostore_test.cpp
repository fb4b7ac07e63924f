// The information store's servant in the test process's ORB: batches and
// the selected properties, the refusals as quix_abuse, and iterators that
// are released after their last batch, when idle too long, and when too
// many are open.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include <quixorb/orb.h>
#include <quixorb/orbproperties.h>
#include <quixorb/squixstring.h>
#include <quixtest/omniorbenv.h>
#include <quixtest/tempdir.h>

#include "infostore.h"

using namespace quixcms;
using namespace std::chrono_literals;
using Roradirezozor301::CWireObject;
using TarnLib301::SWCharString;

namespace {

// The ORB is set up once per process and shared by every test. The BOA host must be in the
// property store before Init, and the BOA is activated before any servant.
CORBA::ORB_ptr TestORB() {
    static std::once_flag once;
    std::call_once(once, [] {
        quixtest::IsolateOmniORBConfig();
        auto store = QuixORB::ORBProperties::CreateProcessStore();
        store->setProperty(QuixORB::ORBKeys::BOAHost, "127.0.0.1");
        CORBA::ORB_var orb = QuixORB::ProcessORB::Init();
        QuixORB::ProcessORB::BOA().activate();
    });
    return QuixORB::ProcessORB::Instance();
}

// Each test gets a fresh temporary directory and store.
class InfoStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        CORBA::ORB_var orb = TestORB();
        store = std::make_shared<ObjectStore>(dir / "cms.db");
        store->transaction([&] {
            // Adds 25 objects named server00 to server24 (%02d), each with a kind, an IOR and
            // alive = 1, in one transaction under kServersFolderId.
            for (int i = 0; i < 25; ++i) {
                auto bag = TarnLib301::MakeSmartRefCount<CWireObject>();
                bag->SetPropString(u"ZO_SERVER_KIND", u"pageserver");
                bag->SetPropString(u"ZO_SERVER_IOR", u"IOR:00");
                bag->SetPropLong(u"ZO_SERVER_IS_ALIVE", 1);
                char name[16];
                std::snprintf(name, sizeof name, "server%02d", i);
                store->add(kServersFolderId, SWCharString::FromUtf8(name), 0, *bag);
            }
        });
    }

    /// Starts the servant with these settings; returns its reference.
    QUIX_QUIXi_InfoStoreEx3_ptr Start(std::chrono::milliseconds idle, std::size_t maxIterators) {
        InfoStoreSettings settings;
        settings.serverName = u"testcms";
        settings.idleLimit = idle;
        settings.maxIterators = maxIterators;
        // The lock lets the sink and ReleaseReasons touch events from different threads; idle
        // releases happen while the test thread only sleeps.
        const EventSink sink = [this](const nlohmann::ordered_json& e) {
            std::lock_guard lock(mutex);
            events.push_back(e);
        };
        // The same lanes go to both the table and the servant. The table is kept in the fixture so
        // that tests can read its size().
        auto lanes = std::make_shared<QueryLanes>(*store, LaneSettings{});
        table = std::make_shared<IteratorTable>(lanes, settings, sink);
        auto* servant = new InfoStoreServant(lanes, table, settings, sink);
        CORBA::Object_var obj = QuixORB::ProcessORB::BOA().activateObject(servant);
        // Drops the reference from new after activation, so the servant's lifetime follows its
        // activation.
        servant->_remove_ref();
        // A separate duplicate kept for TearDown; the narrowed reference is returned to the test.
        storeObject = CORBA::Object::_duplicate(obj);
        return QUIX_QUIXi_InfoStoreEx3::_narrow(obj);
    }

    void TearDown() override {
        // Disconnects the store object before the table is released.
        if (!CORBA::is_nil(storeObject)) QuixORB::ProcessORB::Disconnect(storeObject);
        table.reset();
    }

    // Gives the "reason" of each iterator-released event, in the order the events arrived.
    std::vector<std::string> ReleaseReasons() {
        std::lock_guard lock(mutex);
        std::vector<std::string> reasons;
        for (const auto& e : events)
            if (e["event"] == "iterator-released") reasons.push_back(e["reason"]);
        return reasons;
    }

    quixtest::TempDir dir;
    std::shared_ptr<ObjectStore> store;
    std::shared_ptr<IteratorTable> table;
    CORBA::Object_var storeObject;
    std::mutex mutex;
    std::vector<nlohmann::ordered_json> events;
};

// ORDER BY ZO_NAME fixes the order across batches, and only ZO_SERVER_IOR is selected.
const CORBA::WChar* kAll = L"SELECT ZO_SERVER_IOR FROM KE_SYSTEMOBJS WHERE ZO_PARENTID=16 ORDER BY ZO_NAME";

}  // namespace

// The first batch comes with the query, the rest from the iterator in
// order; only the selected properties travel.
TEST_F(InfoStoreTest, BatchesAndSelectedProperties) {
    QUIX_QUIXi_InfoStoreEx3_var infoStore = Start(60s, 8);
    QUIX_QUIXi_InfoWireObjects3_var batch;
    QUIX_QUIXi_InfoObjectWireIteratorEx3_var iter;
    // The return value is the total of 25, while the first batch holds the 10 asked for.
    EXPECT_EQ(infoStore->queryEx3(10, 0, kAll, batch.out(), iter.out()), 25);
    ASSERT_EQ(batch->length(), 10u);
    ASSERT_FALSE(CORBA::is_nil(iter));
    std::vector<std::string> names;
    const auto take = [&](const QUIX_QUIXi_InfoWireObjects3& b) {
        for (CORBA::ULong i = 0; i < b.length(); ++i) {
            names.push_back(QuixORB::SQUIXString::ToSWCharString(b[i].name).toUtf8());
            auto bag = TarnLib301::MakeSmartRefCount<CWireObject>();
            ASSERT_TRUE(bag->Set(static_cast<const char*>(b[i].propBag), true));
            SWCharString ior;
            EXPECT_TRUE(bag->GetPropString(u"ZO_SERVER_IOR", ior));
            // ZO_SERVER_KIND was not selected, so it must be absent from the bag.
            EXPECT_FALSE(bag->isStringProp(u"ZO_SERVER_KIND"));
            EXPECT_EQ(b[i].parentId, kServersFolderId);
        }
    };
    take(batch.in());
    EXPECT_EQ(table->size(), 1u);
    CORBA::Boolean more = true;
    // With batches of 10, the result arrives as 10, 10 and 5, so two rounds should end it; the cap
    // of 5 stops a "more" that never turns false.
    for (int round = 0; more; ++round) {
        ASSERT_LT(round, 5);
        iter->getNextBatchEx3(10, batch.out(), more);
        take(batch.in());
    }
    ASSERT_EQ(names.size(), 25u);
    for (int i = 0; i < 25; ++i) EXPECT_EQ(names[i], "server" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    // Released after its last batch.
    EXPECT_EQ(table->size(), 0u);
    // Once its last batch is served, the iterator is gone and any call to it fails as for a
    // missing object.
    EXPECT_THROW(iter->getNextBatchEx3(10, batch.out(), more), CORBA::OBJECT_NOT_EXIST);

    // A result that fits the first batch comes without an iterator.
    EXPECT_EQ(infoStore->queryEx3(1150, 0, kAll, batch.out(), iter.out()), 25);
    EXPECT_EQ(batch->length(), 25u);
    EXPECT_TRUE(CORBA::is_nil(iter));
}

// What the store refuses, and how: quix_abuse with a code and details that
// tell the client what to fix.
TEST_F(InfoStoreTest, Refusals) {
    QUIX_QUIXi_InfoStoreEx3_var infoStore = Start(60s, 8);
    QUIX_QUIXi_InfoWireObjects3_var batch;
    QUIX_QUIXi_InfoObjectWireIteratorEx3_var iter;
    try {
        // The unterminated literal's apostrophe is at position 51 of this text, and the refusal
        // has code 1.
        infoStore->queryEx3(10, 0, L"SELECT ZO_NAME FROM KE_SYSTEMOBJS WHERE ZO_NAME = 'x", batch.out(), iter.out());
        ADD_FAILURE() << "accepted";
    } catch (const QUIX_quix_abuse& e) {
        EXPECT_EQ(e.errCode, 1);
        const std::string details = QuixORB::SQUIXString::ToSWCharString(e.details).toUtf8();
        EXPECT_NE(details.find("position 51"), std::string::npos) << details;
        EXPECT_NE(details.find("expected a closing apostrophe"), std::string::npos) << details;
    }
    try {
        // A batch size of 0 is refused with code 3.
        infoStore->queryEx3(0, 0, kAll, batch.out(), iter.out());
        ADD_FAILURE() << "accepted";
    } catch (const QUIX_quix_abuse& e) {
        EXPECT_EQ(e.errCode, 3);
    }
    try {
        // freeEx3 is refused with code 2 even for an empty list of IDs.
        infoStore->freeEx3(QUIX_QUIXi_InfoWireObjectIDs());
        ADD_FAILURE() << "accepted";
    } catch (const QUIX_quix_abuse& e) {
        EXPECT_EQ(e.errCode, 2);
        const std::string details = QuixORB::SQUIXString::ToSWCharString(e.details).toUtf8();
        EXPECT_NE(details.find("freeEx3 is not supported"), std::string::npos) << details;
    }
}

// An iterator that its client stops using is released after the idle
// limit; calls to it then fail as for any object that is gone.
TEST_F(InfoStoreTest, IdleIteratorIsReleased) {
    QUIX_QUIXi_InfoStoreEx3_var infoStore = Start(300ms, 8);
    QUIX_QUIXi_InfoWireObjects3_var batch;
    QUIX_QUIXi_InfoObjectWireIteratorEx3_var iter;
    infoStore->queryEx3(5, 0, kAll, batch.out(), iter.out());
    CORBA::Boolean more = false;
    // Used within the limit, it stays.
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(150ms);
        iter->getNextBatchEx3(1, batch.out(), more);
        EXPECT_TRUE(more);
    }
    EXPECT_EQ(table->size(), 1u);
    // Polls for up to 100 × 20 ms = 2 s for the idle release.
    for (int i = 0; i < 100 && table->size() > 0; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(table->size(), 0u);
    EXPECT_THROW(iter->getNextBatchEx3(5, batch.out(), more), CORBA::OBJECT_NOT_EXIST);
    // Exactly one release, and it was for being idle.
    EXPECT_EQ(ReleaseReasons(), std::vector<std::string>{"idle"});
}

// Beyond the maximum, opening another iterator releases the one idle longest.
TEST_F(InfoStoreTest, TooManyIteratorsReleaseTheOldest) {
    QUIX_QUIXi_InfoStoreEx3_var infoStore = Start(60s, 2);
    QUIX_QUIXi_InfoWireObjects3_var batch;
    std::vector<QUIX_QUIXi_InfoObjectWireIteratorEx3_var> iters(3);
    for (auto& iter : iters) {
        // The 5 ms gaps give the three iterators distinct ages. Opening the third one with a
        // maximum of 2 evicts the first, which has been idle longest.
        infoStore->queryEx3(5, 0, kAll, batch.out(), iter.out());
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(table->size(), 2u);
    CORBA::Boolean more = false;
    EXPECT_THROW(iters[0]->getNextBatchEx3(5, batch.out(), more), CORBA::OBJECT_NOT_EXIST);
    // The two iterators that remain still serve full batches of 5.
    iters[1]->getNextBatchEx3(5, batch.out(), more);
    EXPECT_EQ(batch->length(), 5u);
    iters[2]->getNextBatchEx3(5, batch.out(), more);
    EXPECT_EQ(batch->length(), 5u);
    EXPECT_EQ(ReleaseReasons(), std::vector<std::string>{"evicted"});
}
