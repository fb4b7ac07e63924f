// Registering and unregistering: what omniNames holds afterwards (seen
// through nameclt), dead bindings replaced, live ones kept, and the error
// codes of refused names.
#include "quixtest/nstest.h"

#include <quixtest/scopedenv.h>

using namespace nstest;
using quixtest::OmniNames;

namespace {

using Registration = NamingTest;

TEST_F(Registration, CreatesTheContextAndBindsStructuredNames) {
    CORBA::Object_var a = NewLiveObject(), b = NewLiveObject(), c = NewLiveObject();
    ASSERT_NE(Register("reports.test", "srv1", "rep", a), 0) << LastError(m_handle).text;
    ASSERT_NE(Register("reports.test", "host.example/7", "rep.v2", b), 0) << LastError(m_handle).text;
    // An empty context id binds at the root itself.
    ASSERT_NE(Register("", "at-root", "aps", c), 0) << LastError(m_handle).text;
    // A success leaves the last error at NS_OK.
    EXPECT_EQ(LastError(m_handle).code, NS_OK);

    // One context below the root, named by one component: dots and slashes
    // are part of the ids, not separators.
    auto listed = Listed();
    std::sort(listed.begin(), listed.end());
    // nameclt lists contexts with a trailing slash and escapes the dot of reports.test, which
    // shows one context rather than a reports/test path. The slash and dot in host.example/7 stay
    // inside its id.
    EXPECT_EQ(listed, (std::vector<std::string>{"at-root.aps", "reports\\.test/"}));
    listed = Listed("reports.test");
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{OmniNames::Stringify("host.example/7", "rep.v2"),
                                                OmniNames::Stringify("srv1", "rep")}));

    // nameclt resolves the name to the registered object.
    const auto resolved =
        m_names.nameclt({"resolve", OmniNames::Stringify("reports.test") + "/" + OmniNames::Stringify("srv1", "rep")});
    ASSERT_EQ(resolved.exitCode, 0) << resolved.err;
    CORBA::ORB_var orb = TestORB();
    // Only the first output line is the reference string, so the rest is cut before converting.
    CORBA::Object_var back = orb->string_to_object(resolved.out.substr(0, resolved.out.find('\n')).c_str());
    EXPECT_TRUE(back->_is_equivalent(a));
}

// The same object again is accepted. Another object under a live name is refused with
// ALREADY_BOUND, whatever the case of id and kind, and fires no event. A name is dead when its
// server was deactivated or nothing listens on its port; Register then rebinds it and emits one
// REBOUND event.
TEST_F(Registration, ALiveBindingIsKeptAndADeadOneReplaced) {
    EventLog log;
    ASSERT_NE(Api().SetEventCallback(m_handle, &EventLog::Callback, &log), 0);
    CORBA::Object_var first = NewLiveObject(), second = NewLiveObject();
    ASSERT_NE(Register("ctx", "srv", "rep", first), 0);

    // The same object again (a repeated registration) is no conflict.
    EXPECT_NE(Register("ctx", "srv", "rep", first), 0) << LastError(m_handle).text;
    // Another object under a live name, in any letter case, is.
    for (const char* id : {"srv", "SRV"}) {
        // Kind "REP" differs in case too, so id and kind are both matched without regard to case.
        EXPECT_EQ(Register("ctx", id, "REP", second), 0) << id;
        const auto error = LastError(m_handle);
        EXPECT_EQ(error.code, NS_ERR_ALREADY_BOUND) << error.text;
        EXPECT_NE(error.text.find("srv"), std::string::npos) << error.text;
    }
    EXPECT_TRUE(log.events.empty());
    ASSERT_EQ(FindAll(m_handle, "ctx", "%", "%").size(), 1u);
    EXPECT_TRUE(FindAll(m_handle, "ctx", "%", "%")[0].object->_is_equivalent(first));

    // The server of the first object went away: the name goes to the new one.
    Deactivate(first);
    ASSERT_NE(Register("ctx", "srv", "rep", second), 0) << LastError(m_handle).text;
    auto found = FindAll(m_handle, "ctx", "%", "%");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].object->_is_equivalent(second));
    // The event names the context, id and kind of the replaced binding as they were registered.
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0].kind, NS_EVENT_REBOUND);
    EXPECT_EQ(log.events[0].context, "ctx");
    EXPECT_EQ(log.events[0].id, "srv");
    EXPECT_EQ(log.events[0].itemKind, "rep");

    // A binding to a process that is gone (nothing listens on its port) is
    // dead too; a name differing only in letter case takes its place.
    CORBA::Object_var gone = UnreachableObject();
    ASSERT_NE(Register("ctx", "other", "rep", gone), 0);
    // Assigning a new object to first releases the deactivated reference. The binding takes the
    // new spelling OTHER instead of gaining a second name.
    ASSERT_NE(Register("ctx", "OTHER", "rep", first = NewLiveObject()), 0) << LastError(m_handle).text;
    found = FindAll(m_handle, "ctx", "other", "rep");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, "OTHER");
    EXPECT_TRUE(found[0].object->_is_equivalent(first));
    ASSERT_EQ(log.events.size(), 2u);
    // The reason the old binding counted as dead shows in the detail.
    EXPECT_NE(log.events[1].detail.find("TRANSIENT"), std::string::npos) << log.events[1].detail;
}

// With the 300 ms limit, an object at a listener that never answers counts as gone, so the live
// object replaces it and the event detail names TIMEOUT.
TEST(RegistrationProbe, AnObjectThatCannotAnswerInTimeCountsAsGone) {
    quixtest::ScopedEnv timeout("KLD_NS_TIMEOUT_MS", "300");
    quixtest::OmniNames names;
    CORBA::ORB_var orb = TestORB();
    void* handle = nullptr;
    ASSERT_NE(Api().Init(orb, &handle, TarnLib301::SWCharString::FromUtf8(names.uri()).c_str(), 0), 0);
    EventLog log;
    ASSERT_NE(Api().SetEventCallback(handle, &EventLog::Callback, &log), 0);

    SilentListener hung;
    CORBA::Object_var stuck =
        orb->string_to_object(("corbaloc::127.0.0.1:" + std::to_string(hung.port()) + "/stuck").c_str());
    CORBA::Object_var live = NewLiveObject();
    const auto ctx = Key("ctx"), item = Key("srv", "rep");
    ASSERT_NE(Api().Register(handle, &ctx, &item, stuck), 0);
    EXPECT_NE(Api().Register(handle, &ctx, &item, live), 0) << LastError(handle).text;
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_NE(log.events[0].detail.find("TIMEOUT"), std::string::npos) << log.events[0].detail;
    EXPECT_NE(Api().Term(&handle), 0);
}

// A context bound under ctx as sub with an empty kind is not replaced by an object of the same
// name, and the listing stays a single sub-context.
TEST_F(Registration, AContextIsNeverReplacedByAnObject) {
    ASSERT_EQ(m_names.nameclt({"bind_new_context", "ctx"}).exitCode, 0);
    ASSERT_EQ(m_names.nameclt({"bind_new_context", "ctx/sub"}).exitCode, 0);
    CORBA::Object_var obj = NewLiveObject();
    EXPECT_EQ(Register("ctx", "sub", "", obj), 0);
    EXPECT_EQ(LastError(m_handle).code, NS_ERR_ALREADY_BOUND);
    EXPECT_EQ(Listed("ctx"), std::vector<std::string>{"sub/"});
}

// Contexts are matched without regard to case. "reports" reuses the existing Reports instead of
// creating a second context, and a search by REPORTS sees both items.
TEST_F(Registration, ContextsAreFoundWhateverTheirLetterCase) {
    CORBA::Object_var a = NewLiveObject(), b = NewLiveObject();
    ASSERT_NE(Register("Reports", "a", "rep", a), 0);
    ASSERT_NE(Register("reports", "b", "rep", b), 0);
    EXPECT_EQ(Listed(), std::vector<std::string>{"Reports/"});
    EXPECT_EQ(FindAll(m_handle, "REPORTS", "%", "rep").size(), 2u);
}

// Unregister ignores letter case, so A.B with kind Rep removes a.b.rep and leaves keep.rep. Each
// failing case leaves the bindings as they were and creates no context.
TEST_F(Registration, UnregisterRemovesOneObjectBinding) {
    CORBA::Object_var obj = NewLiveObject();
    ASSERT_NE(Register("ctx", "a.b", "rep", obj), 0);
    ASSERT_NE(Register("ctx", "keep", "rep", obj), 0);

    EXPECT_NE(Unregister("ctx", "A.B", "Rep"), 0) << LastError(m_handle).text;
    EXPECT_EQ(Listed("ctx"), std::vector<std::string>{"keep.rep"});

    struct Case {
        const char* context;
        const char* id;
        const char* kind;
        NS_ErrorCode code;
    } cases[] = {
        {"ctx", "a.b", "rep", NS_ERR_NOT_FOUND},        // removed already
        {"ctx", "keep", "other", NS_ERR_NOT_FOUND},     // the kind is part of the name
        {"nowhere", "keep", "rep", NS_ERR_CONTEXT_NOT_FOUND},
        {"ctx", "", "rep", NS_ERR_INVALID_NAME},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Unregister(c.context, c.id, c.kind), 0) << c.context << "/" << c.id;
        const auto error = LastError(m_handle);
        EXPECT_EQ(error.code, c.code) << error.text;
        // Each error text starts with the code's standard message.
        EXPECT_EQ(error.text.rfind(Utf8(Api().ErrorText(c.code)), 0), 0u) << error.text;
    }
    EXPECT_EQ(Listed("ctx"), std::vector<std::string>{"keep.rep"});
    EXPECT_EQ(Listed(), std::vector<std::string>{"ctx/"}) << "nothing was created";
}

// Arrays filled to their last slot have no terminator and are refused as INVALID_NAME. So are an
// unpaired high surrogate and a context with a kind but no id. A missing item key or a nil object
// gives INVALID_ARGUMENT, and no refused call binds anything.
TEST_F(Registration, RefusesInvalidNamesAndArguments) {
    CORBA::Object_var obj = NewLiveObject();
    const auto good = Key("ctx"), item = Key("srv", "rep");
    auto unterminatedId = Key("x");
    std::fill(std::begin(unterminatedId.id), std::end(unterminatedId.id), u'i');
    auto unterminatedKind = Key("x");
    std::fill(std::begin(unterminatedKind.kind), std::end(unterminatedKind.kind), u'k');
    auto longest = Key("");
    // One less than the array length keeps the last slot for the terminator, and the found id and
    // kind must come back whole.
    std::fill_n(longest.id, MAX_NCKEY_ID_LENGTH - 1, u'i');
    std::fill_n(longest.kind, MAX_NCKEY_KIND_LENGTH - 1, u'k');
    auto surrogate = Key("x");
    // 0xD800 is a high surrogate with no low surrogate following it.
    surrogate.id[0] = 0xD800;
    const auto emptyId = Key("", "rep"), kindOnly = Key("", "k");

    struct Case {
        const char* what;
        const ID_Kind_Struct* context;
        const ID_Kind_Struct* item;
        CORBA::Object_ptr object;
        NS_ErrorCode code;
    } cases[] = {
        {"empty item id", &good, &emptyId, obj, NS_ERR_INVALID_NAME},
        {"id of 1024 characters", &good, &unterminatedId, obj, NS_ERR_INVALID_NAME},
        {"kind of 256 characters", &good, &unterminatedKind, obj, NS_ERR_INVALID_NAME},
        {"context id of 1024 characters", &unterminatedId, &item, obj, NS_ERR_INVALID_NAME},
        {"unpaired surrogate", &good, &surrogate, obj, NS_ERR_INVALID_NAME},
        {"context kind without id", &kindOnly, &item, obj, NS_ERR_INVALID_NAME},
        {"no item key", &good, nullptr, obj, NS_ERR_INVALID_ARGUMENT},
        {"nil object", &good, &item, CORBA::Object::_nil(), NS_ERR_INVALID_ARGUMENT},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Api().Register(m_handle, c.context, c.item, c.object), 0) << c.what;
        const auto error = LastError(m_handle);
        EXPECT_EQ(error.code, c.code) << c.what << ": " << error.text;
    }
    EXPECT_TRUE(Listed().empty());

    // The longest id and kind that fit are fine.
    ASSERT_NE(Api().Register(m_handle, &good, &longest, obj), 0) << LastError(m_handle).text;
    const auto found = FindAll(m_handle, "ctx", "%", "%");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, std::string(MAX_NCKEY_ID_LENGTH - 1, 'i'));
    EXPECT_EQ(found[0].kind, std::string(MAX_NCKEY_KIND_LENGTH - 1, 'k'));
}

}  // namespace
