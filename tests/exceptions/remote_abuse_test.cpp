// A servant in the ORB test server process raises abuse; the client
// receives quix_abuse over a real IIOP connection and maps it.
#include <gtest/gtest.h>

#include <quixlibhelper/exceptionmapper.h>
#include <quixlibhelper/messageformat.h>
#include <quixorb/squixstring.h>
#include <tarnlib/sres.h>

#include "quixorbtest/samples.h"
#include "testmessages.h"
#include "testserver.h"

using namespace Roradirezozor301;
using namespace exctest;

namespace {

class RemoteAbuse : public ::testing::Test {
protected:
    // Runs once before the first test of the suite: one client ORB and one test server process are
    // shared by every test. The server is started with the arguments "--servant listener", which
    // is the object name Listener looks up.
    static void SetUpTestSuite() {
        orb = orbtest::ClientORB();
        server = new orbtest::TestServer({"--servant", "listener"});
    }
    // Runs once after the last test. The server is deleted before the ORB is released, and its
    // pointer is reset so nothing can reach the deleted server.
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
        CORBA::release(orb);
    }

    // Looks the listener up again on each call. The narrowed reference belongs to the caller,
    // which is why Push keeps it in a _var.
    static QUIX_QUIXi_InfoCollectionListener_ptr Listener() {
        CORBA::Object_var obj = server->object("listener");
        return QUIX_QUIXi_InfoCollectionListener::_narrow(obj);
    }

    // Builds the batch to push. The i-th name gets uid 100 + i, so five names get uids 100 to 104.
    // The failed and untried items that BatchFailureIsMapped expects (1, 3 and 2, 4) match
    // positions in this list, not uids.
    static QUIX_QUIXi_InfoWireObjects Objects(const std::vector<const char16_t*>& names) {
        QUIX_QUIXi_InfoWireObjects objects;
        objects.length(static_cast<CORBA::ULong>(names.size()));
        for (CORBA::ULong i = 0; i < objects.length(); ++i) {
            objects[i].uid = 100 + i;
            objects[i].name = SQUIXString::ToCORBA(names[i]);
        }
        return objects;
    }

    // Pushes `objects` and maps what comes back.
    static GenericClientException Push(const QUIX_QUIXi_InfoWireObjects& objects, int line) {
        QUIX_QUIXi_InfoCollectionListener_var listener = Listener();
        // Only QUIX_quix_abuse is caught here. Any other exception leaves Push and fails the test
        // that called it.
        try {
            listener->push(1, objects);
        } catch (const QUIX_quix_abuse& e) {
            GenericClientException out;
            // The `line` argument becomes the "client.cpp(line)" that ends the mapped detail text.
            MapServerException(e, "client.cpp", line, out);
            return out;
        }
        // An accepted push is a non-fatal failure. A default exception is returned so the caller's
        // expectations still run and report what is missing.
        ADD_FAILURE() << "the push was accepted";
        return GenericClientException();
    }

    static CORBA::ORB_ptr orb;
    static orbtest::TestServer* server;
};

// Both statics start empty and are only set by SetUpTestSuite.
CORBA::ORB_ptr RemoteAbuse::orb = CORBA::ORB::_nil();
orbtest::TestServer* RemoteAbuse::server = nullptr;

}  // namespace

// A batch in which objects 1 and 3 were rejected: the first failure code,
// message 48162 with the full batch text, the batch itself, and the
// server's details followed by where the client caught it.
TEST_F(RemoteAbuse, BatchFailureIsMapped) {
    const GenericClientException out =
        Push(Objects({u"ok", u"reject \u00e9", u"ok 2", u"reject \U0001F600", u"ok 3"}), 77);

    // The status is the first failure code of the batch, not the server's own code.
    EXPECT_EQ(out.get_ErrorCode(), S(0x80041E02u));
    // The full batch text that the mapping puts in as the one argument of message 48162: a line
    // feed before each of the two patterns.
    const SWCharString full = u"\n" + Pattern(48162) + u"\n" + Pattern(48164);
    EXPECT_EQ(out.get_messages(), (MessageList{Id(48162, 1), Tx(full.c_str())}));
    EXPECT_EQ(U8(out.get_Reason()), U8(TarnLib301::SResString::Format(Pattern(48162), {full}) + u"\n"));

    ASSERT_EQ(out.get_SupplErrInfo().get_Discriminant(), SupplErrorInfo::BatchError);
    const ErrInfoBatch batch = out.get_SupplErrInfo().get_BatchError();
    EXPECT_EQ(Values(batch.m_failedItems), (std::vector<std::int32_t>{1, 3}));
    EXPECT_EQ(Values(batch.m_failureCodes),
              (std::vector<std::int32_t>{S(0x80041E02u), S(0x80041E04u)}));
    EXPECT_EQ(Values(batch.m_untriedItems), (std::vector<std::int32_t>{2, 4}));

    const std::u16string serverDetails = u"QUIX_Abuse exception -7 at infolistener.cpp 48162 {}\n\t...push refused: "
                                         u"\u00e9l\u00e8ve\n";
    // The detail is the server's details, then a line feed, then the catch location with a
    // trailing blank. The 77 is the line given to Push.
    EXPECT_EQ(U8(out.get_Detail()), U8(serverDetails + u"\nServer exception caught at client.cpp(77) "));

    std::int32_t id = -1;
    // For this batch, the lookup of the failed object id returns 0x80004005.
    EXPECT_EQ(GetObjectIDThatFailed(out, id), S(0x80004005u));
}

// A plain failure: the server's code with the facility, its message and
// argument as sent.
TEST_F(RemoteAbuse, PlainFailureIsMapped) {
    // An empty batch is refused with the server's plain code 5. With the facility in the high
    // half, it becomes 0x80040005.
    const GenericClientException out = Push(Objects({}), 5);
    EXPECT_EQ(out.get_ErrorCode(), S(0x80040005u));
    EXPECT_EQ(out.get_messages(),
              (MessageList{Id(quixorbtest::kListenerPlainMessageId, 1), Tx(quixorbtest::kListenerPlainArgument)}));
    EXPECT_EQ(U8(out.get_Reason()), U8(u"The server \u6771\u4eac-server was not found.\n"));
    EXPECT_EQ(out.get_SupplErrInfo().get_Discriminant(), SupplErrorInfo::NotUsed);
    EXPECT_EQ(U8(out.get_Detail()),
              U8(u"QUIX_Abuse exception 5 at infolistener.cpp 61303 {\u6771\u4eac-server}\n\nServer exception caught "
                 u"at client.cpp(5) "));
}
