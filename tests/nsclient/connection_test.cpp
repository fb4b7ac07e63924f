// Handles and their connection: the address forms, an unreachable or
// unusable address, omniNames restarted under a live handle, time-outs,
// reference counting, and one handle used from several threads.
#include "quixtest/nstest.h"

#include <thread>

#include <quixtest/freeport.h>
#include <quixtest/scopedenv.h>

using namespace nstest;
using TarnLib301::SWCharString;

namespace {

/// Init on `uri`; the handle (created or not) and the result.
std::pair<void*, int> Init(const std::string& uri) {
    CORBA::ORB_var orb = TestORB();
    // The start value is non-null, so a handle that Init leaves unwritten cannot pass for one it
    // set.
    void* handle = reinterpret_cast<void*>(&orb);  // overwritten
    // The API takes wide strings, and wide must outlive the call.
    const SWCharString wide = SWCharString::FromUtf8(uri);
    const int ok = Api().Init(orb, &handle, wide.c_str(), 0);
    return {handle, ok};
}

int Reconnect(void* handle, const std::string& uri) {
    return Api().Reconnect(handle, SWCharString::FromUtf8(uri).c_str());
}

using Connection = NamingTest;

// For each form, Init must reach the fixture's service and find the one binding made through the
// fixture handle. Term must then succeed and null the caller's handle.
TEST_F(Connection, TheAddressFormsOfTheORBAreAccepted) {
    const std::string hostPort = "127.0.0.1:" + std::to_string(m_names.port());
    CORBA::ORB_var orb = TestORB();
    CORBA::Object_var obj = NewLiveObject();
    ASSERT_NE(Register("forms", "srv", "rep", obj), 0);
    for (const std::string& uri : {"corbaloc::" + hostPort + "/NameService", "corbaloc:iiop:" + hostPort + "/NameService",
                                   "corbaloc:iiop:1.2@" + hostPort + "/NameService", "corbaname::" + hostPort}) {
        auto [handle, ok] = Init(uri);
        EXPECT_NE(ok, 0) << uri << ": " << LastError(handle).text;
        EXPECT_EQ(FindAll(handle, "forms", "%", "%").size(), 1u) << uri;
        EXPECT_NE(Api().Term(&handle), 0);
        EXPECT_EQ(handle, nullptr);
    }
}

// Init fails yet hands back a handle that carries the error. Three causes give NO_COMMUNICATION or
// NOT_NAMING_CONTEXT: a reference to a servant that is no naming context, an unknown object key on
// the live omniNames port, and a free port. Malformed texts give BAD_URI.
TEST_F(Connection, UnusableAddressesGiveAHandleAndAnError) {
    CORBA::Object_var servant = NewLiveObject();
    CORBA::ORB_var orb = TestORB();
    CORBA::String_var notAContext = orb->object_to_string(servant);
    struct Case {
        std::string uri;
        NS_ErrorCode code;
    } cases[] = {
        {"", NS_ERR_BAD_URI},
        {"not an address", NS_ERR_BAD_URI},
        {"corbaloc::", NS_ERR_BAD_URI},
        {"IOR:0123", NS_ERR_BAD_URI},
        {notAContext.in(), NS_ERR_NOT_NAMING_CONTEXT},
        {"corbaloc::127.0.0.1:" + std::to_string(m_names.port()) + "/NoSuchKey", NS_ERR_NO_COMMUNICATION},
        {"corbaname::127.0.0.1:" + std::to_string(quixtest::FreeLoopbackPort()), NS_ERR_NO_COMMUNICATION},
    };
    for (const auto& c : cases) {
        auto [handle, ok] = Init(c.uri);
        EXPECT_EQ(ok, 0) << c.uri;
        ASSERT_NE(handle, nullptr) << c.uri;
        const auto error = LastError(handle);
        EXPECT_EQ(error.code, c.code) << c.uri << ": " << error.text;
        // rfind(text, 0) == 0 checks that the message starts with the code's standard text, and
        // detail may follow.
        EXPECT_EQ(error.text.rfind(Utf8(Api().ErrorText(c.code)), 0), 0u) << error.text;

        // Every call keeps failing the same way until the handle gets a usable address.
        const auto ctx = Key("c"), item = Key("i", "k");
        // Calls on the handle repeat the Init error until Reconnect gives it the live service.
        // After that a root search runs and finds no object bindings.
        EXPECT_EQ(Api().Unregister(handle, &ctx, &item), 0);
        EXPECT_EQ(LastError(handle).code, c.code) << c.uri;
        EXPECT_NE(Reconnect(handle, m_names.uri()), 0) << LastError(handle).text;
        EXPECT_TRUE(FindAll(handle, "", "%", "%").empty());
        EXPECT_NE(Api().Term(&handle), 0);
    }
    // Without an ORB or a place for the handle nothing is created.
    void* handle = nullptr;
    // A nil ORB or a null place for the handle fails at once, and the handle variable stays null.
    EXPECT_EQ(Api().Init(CORBA::ORB::_nil(), &handle, u"corbaloc::127.0.0.1:1/NameService", 0), 0);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(Api().Init(orb, nullptr, u"corbaloc::127.0.0.1:1/NameService", 0), 0);
}

// While omniNames is stopped, Find fails with NO_COMMUNICATION and the text names CORBA's
// TRANSIENT exception. After a restart the same handle works without Reconnect, and its first
// success reports NS_OK and a RECONNECTED event whose detail is the URI.
TEST_F(Connection, AHandleOutlivesARestartOfTheNamingService) {
    EventLog log;
    ASSERT_NE(Api().SetEventCallback(m_handle, &EventLog::Callback, &log), 0);
    CORBA::Object_var obj = NewLiveObject();
    ASSERT_NE(Register("persist", "srv", "rep", obj), 0);

    m_names.stop();
    const auto ctx = Key("persist"), item = Key("%", "%");
    Naming_Context_Info* items = nullptr;
    std::int32_t count = 0;
    EXPECT_EQ(Api().Find(m_handle, &ctx, &item, &items, &count), 0);
    const auto error = LastError(m_handle);
    EXPECT_EQ(error.code, NS_ERR_NO_COMMUNICATION) << error.text;
    EXPECT_NE(error.text.find("TRANSIENT"), std::string::npos) << error.text;

    // The data folder keeps the bindings; the same handle reaches them.
    m_names.start();
    const auto found = FindAll(m_handle, "persist", "%", "%");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].object->_is_equivalent(obj));
    EXPECT_EQ(LastError(m_handle).code, NS_OK) << "success clears the error";
    CORBA::Object_var other = NewLiveObject();
    EXPECT_NE(Register("persist", "new", "rep", other), 0) << LastError(m_handle).text;
    ASSERT_FALSE(log.events.empty());
    EXPECT_EQ(log.events.back().kind, NS_EVENT_RECONNECTED);
    EXPECT_EQ(log.events.back().detail, m_names.uri());

    // A restart between two calls goes unnoticed.
    m_names.stop();
    m_names.start();
    // Both rep bindings, srv and new, are found by the first call after the restart.
    EXPECT_EQ(FindAll(m_handle, "persist", "%", "rep").size(), 2u);
}

// Init against a stopped service still returns a handle, with the URI in the error text. Once the
// service runs, the next Register succeeds with no Reconnect.
TEST(ConnectionLate, ANamingServiceThatStartsLaterIsReachedByTheNextCall) {
    quixtest::OmniNames names;
    names.stop();
    auto [handle, ok] = Init(names.uri());
    EXPECT_EQ(ok, 0);
    ASSERT_NE(handle, nullptr);
    auto error = LastError(handle);
    EXPECT_EQ(error.code, NS_ERR_NO_COMMUNICATION);
    EXPECT_NE(error.text.find(names.uri()), std::string::npos) << error.text;

    names.start();
    CORBA::Object_var obj = NewLiveObject();
    const auto ctx = Key("late"), item = Key("srv", "rep");
    EXPECT_NE(Api().Register(handle, &ctx, &item, obj), 0) << LastError(handle).text;
    // names.list shows the binding as id.kind inside the stringified context.
    EXPECT_EQ(names.list(quixtest::OmniNames::Stringify("late")), std::vector<std::string>{"srv.rep"});
    EXPECT_NE(Api().Term(&handle), 0);
}

// After Reconnect the handle writes only to the new service, and bindings made before stay in the
// first one.
TEST_F(Connection, ReconnectAdoptsANewAddress) {
    quixtest::OmniNames other;
    CORBA::Object_var obj = NewLiveObject();
    ASSERT_NE(Register("first", "srv", "rep", obj), 0);
    ASSERT_NE(Reconnect(m_handle, other.uri()), 0) << LastError(m_handle).text;
    ASSERT_NE(Register("second", "srv", "rep", obj), 0);
    EXPECT_EQ(other.list(), std::vector<std::string>{"second/"});
    EXPECT_EQ(m_names.list(), std::vector<std::string>{"first/"});

    // The adopted address stays when it does not answer, and a null address keeps it.
    other.stop();
    // A null address retries the current one. When that fails Reconnect keeps the address, so the
    // handle reaches "second" again once the service is back.
    EXPECT_EQ(Api().Reconnect(m_handle, nullptr), 0);
    EXPECT_EQ(LastError(m_handle).code, NS_ERR_NO_COMMUNICATION);
    other.start();
    EXPECT_EQ(FindAll(m_handle, "second", "%", "%").size(), 1u);
}

TEST(ConnectionTimeout, ANamingServiceThatNeverAnswersTimesOut) {
    // ScopedEnv sets the 300 ms limit for this test only, so a listener that never answers makes
    // Init fail with TIMEOUT in the text instead of blocking.
    quixtest::ScopedEnv timeout("KLD_NS_TIMEOUT_MS", "300");
    SilentListener silent;
    auto [handle, ok] = Init("corbaloc::127.0.0.1:" + std::to_string(silent.port()) + "/NameService");
    EXPECT_EQ(ok, 0);
    const auto error = LastError(handle);
    EXPECT_EQ(error.code, NS_ERR_NO_COMMUNICATION) << error.text;
    EXPECT_NE(error.text.find("TIMEOUT"), std::string::npos) << error.text;
    EXPECT_NE(Api().Term(&handle), 0);
}

// Duplicate adds a reference and returns the same pointer, and ReleaseHandle drops one and nulls
// the caller's variable. The client lasts until Term drops the last reference. After that the
// stale pointer is refused by Register, GetLastError, Term and Duplicate alike.
TEST_F(Connection, HandlesAreCountedAndUnknownOnesRefused) {
    void* copy = nullptr;
    ASSERT_NE(Api().Duplicate(m_handle, &copy), 0);
    EXPECT_EQ(copy, m_handle);
    void* first = m_handle;
    ASSERT_NE(Api().ReleaseHandle(&first), 0);
    EXPECT_EQ(first, nullptr);
    CORBA::Object_var obj = NewLiveObject();
    EXPECT_NE(Register("counted", "srv", "rep", obj), 0) << "the duplicate keeps the client";

    void* last = copy;
    ASSERT_NE(Api().Term(&last), 0);
    EXPECT_EQ(Register("counted", "other", "rep", obj), 0) << "the client ended with its last reference";
    NS_ErrorCode code = 0;
    EXPECT_EQ(Api().GetLastError(m_handle, &code, nullptr, 0), 0);
    void* again = m_handle;
    EXPECT_EQ(Api().Term(&again), 0);
    EXPECT_EQ(Api().Duplicate(m_handle, &copy), 0);
    // m_handle no longer names a live handle.
    m_handle = nullptr;
}

// Last errors are kept per thread. A new thread starts with NS_OK, and its INVALID_NAME leaves the
// first thread's CONTEXT_NOT_FOUND untouched.
TEST_F(Connection, LastErrorsBelongToTheirThreadAndAreCutToTheBuffer) {
    const auto ctx = Key("nowhere"), item = Key("srv", "rep");
    EXPECT_EQ(Api().Unregister(m_handle, &ctx, &item), 0);
    std::thread([&] {
        EXPECT_EQ(LastError(m_handle).code, NS_OK) << "another thread has no error";
        const auto bad = Key("", "rep");
        EXPECT_EQ(Api().Unregister(m_handle, &ctx, &bad), 0);
        EXPECT_EQ(LastError(m_handle).code, NS_ERR_INVALID_NAME);
    }).join();
    const auto error = LastError(m_handle);
    EXPECT_EQ(error.code, NS_ERR_CONTEXT_NOT_FOUND);

    char16_t small[6] = {u'x', u'x', u'x', u'x', u'x', u'x'};
    NS_ErrorCode code = 0;
    // A buffer of 4 takes 3 characters and a terminator, so std::u16string(small) stops after 3
    // and small[4] keeps its 'x'.
    ASSERT_NE(Api().GetLastError(m_handle, &code, small, 4), 0);
    EXPECT_EQ(std::u16string(small), SWCharString::FromUtf8(error.text.substr(0, 3)));
    EXPECT_EQ(small[4], u'x');
}

// Rounds 0, 2, ..., 14 unregister their name, so each thread keeps the 7 names of its odd rounds:
// 4 × 7 = 28 entries, which is Threads * (Rounds / 2).
TEST_F(Connection, OneHandleServesSeveralThreads) {
    constexpr int Threads = 4, Rounds = 15;
    CORBA::Object_var obj = NewLiveObject();
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, so the counters need no lock.
    std::vector<int> failures(Threads, 0);
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < Rounds; ++r) {
                const std::string id = "t" + std::to_string(t) + "." + std::to_string(r);
                const auto ctx = Key("shared"), item = Key(id, "rep"), pattern = Key(id, "%");
                if (!Api().Register(m_handle, &ctx, &item, obj)) ++failures[t];
                Naming_Context_Info* items = nullptr;
                std::int32_t count = 0;
                // The pattern is this round's own id with any kind, so exactly one entry must
                // match even while other threads register.
                if (!Api().Find(m_handle, &ctx, &pattern, &items, &count) || count != 1) ++failures[t];
                Api().Release(&items);
                // Every other name stays.
                if (r % 2 == 0 && !Api().Unregister(m_handle, &ctx, &item)) ++failures[t];
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, std::vector<int>(Threads, 0));
    EXPECT_EQ(FindAll(m_handle, "shared", "%", "%").size(), static_cast<std::size_t>(Threads * (Rounds / 2)));
    EXPECT_EQ(Listed("shared").size(), static_cast<std::size_t>(Threads * (Rounds / 2)));
}

}  // namespace
