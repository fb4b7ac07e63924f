// Calls into the test server process over real IIOP connections on loopback.
#include <gtest/gtest.h>

#include <quixidl/flat.h>
#include <quixidl/services.h>
#include <quixorb/squixstring.h>

#include "quixorbtest/samples.h"
#include "testserver.h"

using quixorbtest::SampleObject;
using quixorbtest::SampleObjects;

namespace {

class RemoteCalls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        orb = orbtest::ClientORB();
        server = new orbtest::TestServer({"--servant", "infostore", "--servant", "factory"});
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
        CORBA::release(orb);
    }

    // The store as a client reaches it: through the factory's newService.
    static QUIX_QUIXi_InfoStoreEx3_ptr Store() {
        CORBA::Object_var f = server->object("factory");
        ImplServ_VESKFactory_var factory = ImplServ_VESKFactory::_narrow(f);
        CORBA::Object_var service = factory->newService(QUIX_Char_Services::QUIXi_IInfoStore, L"");
        return QUIX_QUIXi_InfoStoreEx3::_narrow(service);
    }

    // Runs a query the way the directory does: the first batch, then the
    // iterator while it says more follows. Returns the objects and the
    // sizes of the batches.
    static std::vector<SampleObject> Query(QUIX_QUIXi_InfoStoreEx3_ptr store, int count, CORBA::Long batch,
                                           std::vector<std::size_t>& sizes) {
        std::vector<SampleObject> got;
        QUIX_QUIXi_InfoWireObjects3_var first;
        QUIX_QUIXi_InfoObjectWireIteratorEx3_var iter;
        const CORBA::Long total = store->queryEx3(batch, 0, quixorbtest::QueryFor(count).c_str(), first, iter);
        EXPECT_EQ(total, count);
        sizes.push_back(first->length());
        for (CORBA::ULong i = 0; i < first->length(); ++i) got.push_back(quixorbtest::FromRecord(first[i]));
        while (!CORBA::is_nil(iter)) {
            QUIX_QUIXi_InfoWireObjects3_var next;
            CORBA::Boolean more = false;
            iter->getNextBatchEx3(batch, next, more);
            sizes.push_back(next->length());
            for (CORBA::ULong i = 0; i < next->length(); ++i) got.push_back(quixorbtest::FromRecord(next[i]));
            if (!more) break;
        }
        return got;
    }

    static CORBA::ORB_ptr orb;
    static orbtest::TestServer* server;
};

CORBA::ORB_ptr RemoteCalls::orb = CORBA::ORB::_nil();
orbtest::TestServer* RemoteCalls::server = nullptr;

}  // namespace

// Batches arrive in store order with every field intact: non-ASCII and
// surrogate names, 8-bit property-bag texts, extreme numbers.
TEST_F(RemoteCalls, QueryDeliversEveryFieldInBatches) {
    QUIX_QUIXi_InfoStoreEx3_var store = Store();
    ASSERT_FALSE(CORBA::is_nil(store));
    struct Case {
        int count;
        CORBA::Long batch;
        std::vector<std::size_t> sizes;
    };
    const Case cases[] = {
        {0, 1150, {0}},          // nothing found: no iterator
        {7, 1150, {7}},          // everything in the first batch
        {7, 3, {3, 3, 1}},       // first batch, then two more
        {6, 3, {3, 3}},          // the last batch is exactly full
        {2, 1, {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("count " + std::to_string(c.count) + ", batch " + std::to_string(c.batch));
        std::vector<std::size_t> sizes;
        const auto got = Query(store, c.count, c.batch, sizes);
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_EQ(got, SampleObjects(c.count));
    }
}

// The iterator hands back the query text it was made for, and the server
// drops it once the last batch is out.
TEST_F(RemoteCalls, IteratorKnowsItsQueryAndEnds) {
    QUIX_QUIXi_InfoStoreEx3_var store = Store();
    QUIX_QUIXi_InfoWireObjects3_var first;
    QUIX_QUIXi_InfoObjectWireIteratorEx3_var iter;
    store->queryEx3(2, 0, quixorbtest::QueryFor(3).c_str(), first, iter);
    ASSERT_FALSE(CORBA::is_nil(iter));
    CORBA::WString_var text = iter->getQueryString();
    EXPECT_EQ(std::wstring(text.in()), quixorbtest::QueryFor(3));
    EXPECT_TRUE(iter->moreData());

    QUIX_QUIXi_InfoWireObjects3_var last;
    CORBA::Boolean more = true;
    iter->getNextBatchEx3(5, last, more);
    EXPECT_FALSE(more);
    EXPECT_EQ(last->length(), 1u);
    EXPECT_TRUE(iter->_non_existent());
}

// A failed batch commit arrives as quix_abuse with its messages, details and
// the BatchError record in supplErrInfo, all intact.
TEST_F(RemoteCalls, AbuseCarriesTheBatchError) {
    QUIX_QUIXi_InfoStoreEx3_var store = Store();
    auto objects = SampleObjects(6);
    objects[1].name = TarnLib301::SWCharString(u"reject \u00e9 one");
    objects[4].name = TarnLib301::SWCharString(u"reject \U0001F600 two");
    QUIX_QUIXi_InfoWireObjects3 batch;
    batch.length(static_cast<CORBA::ULong>(objects.size()));
    for (std::size_t i = 0; i < objects.size(); ++i)
        batch[static_cast<CORBA::ULong>(i)] = quixorbtest::ToRecord(objects[i]);

    try {
        QUIX_QUIXi_InfoWireObjectIDs_var ids = store->commitEx3(batch);
        FAIL() << "the commit was accepted";
    } catch (const QUIX_quix_abuse& e) {
        EXPECT_EQ(e.errCode, quixorbtest::kAbuseErrCode);
        ASSERT_EQ(e.messages.length(), 2u);
        ASSERT_EQ(e.messages[0]._d(), QUIX_mt_id);
        EXPECT_EQ(e.messages[0].msgId().msgId, quixorbtest::kAbuseMessageId);
        EXPECT_EQ(e.messages[0].msgId().num_strings, 1);
        ASSERT_EQ(e.messages[1]._d(), QUIX_mt_string);
        EXPECT_EQ(SQUIXString::ToSWCharString(e.messages[1].msgString()), quixorbtest::AbuseMessageText());
        EXPECT_EQ(SQUIXString::ToSWCharString(e.details.in()), quixorbtest::AbuseDetails());

        CORBA::TypeCode_var tc = e.supplErrInfo.type();
        EXPECT_TRUE(tc->equivalent(QUIX::QUIXi::InfoStore::_tc_BatchError));
        const QUIX_QUIXi_InfoStore_BatchError* got = nullptr;
        ASSERT_TRUE(e.supplErrInfo >>= got);
        auto values = [](const auto& seq) {
            std::vector<CORBA::Long> v;
            for (CORBA::ULong i = 0; i < seq.length(); ++i) v.push_back(seq[i]);
            return v;
        };
        EXPECT_EQ(values(got->failedItems), (std::vector<CORBA::Long>{1, 4}));
        EXPECT_EQ(values(got->failureCodes), (std::vector<CORBA::Long>{0x1E02, 0x1E05}));
        EXPECT_EQ(values(got->untriedItems), (std::vector<CORBA::Long>{2, 3, 5}));
    }
}

// The factory refuses what it does not offer with connection_failure.
TEST_F(RemoteCalls, FactoryRefusesUnknownServices) {
    CORBA::Object_var f = server->object("factory");
    ImplServ_VESKFactory_var factory = ImplServ_VESKFactory::_narrow(f);
    ASSERT_FALSE(CORBA::is_nil(factory));
    EXPECT_TRUE(factory->isServerReady());
    try {
        CORBA::Object_var s = factory->newService(L"NoSuchService \u00e9", L"session");
        FAIL() << "a service was handed out";
    } catch (const ImplServ_VESKFactory_connection_failure& e) {
        EXPECT_EQ(e.errNum, 1024);
        EXPECT_EQ(e.severity, QUIX_sev_error);
        EXPECT_EQ(std::wstring(e.reason.in()), L"newService");
    }
}

// A live object answers "exists"; once the server deactivates it (the
// factory's killServer disconnects it) it no longer does, and calls fail.
TEST(RemoteObjects, NonExistentAfterDisconnect) {
    CORBA::ORB_var orb = orbtest::ClientORB();
    orbtest::TestServer server({"--servant", "factory"});
    CORBA::Object_var f = server.object("factory");
    ImplServ_VESKFactory_var factory = ImplServ_VESKFactory::_narrow(f);
    ASSERT_FALSE(CORBA::is_nil(factory));
    EXPECT_FALSE(factory->_non_existent());

    factory->killServer(0);

    bool gone = false;
    try {
        gone = factory->_non_existent();
    } catch (const CORBA::SystemException&) {
        gone = true;
    }
    EXPECT_TRUE(gone);
    EXPECT_THROW(factory->isServerReady(), CORBA::OBJECT_NOT_EXIST);
}
