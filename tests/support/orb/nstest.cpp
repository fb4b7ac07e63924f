/*
 * Helpers for testing the name-service client library. Api() loads nsclient115w from the folder of
 * the loaded helper library and resolves its exports once. NamingTest opens a handle against its
 * OmniNames server (m_names) in SetUp and closes it in TearDown. Register, Unregister and FindAll
 * build ID/kind keys with Key, and Listed checks the same server through nameclt. Other helpers
 * make live, deactivated and unreachable CORBA objects, and a listener that never answers.
 */
#include "quixtest/nstest.h"

#include "quixtest/loopbackorb.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

#include <quixlibhelper/getior.h>
#include <quixorb/orbproperties.h>
#include <quixtest/freeport.h>
#include <quixtest/omniorbenv.h>

namespace nstest {

using TarnLib301::CSharedLibrary;
using TarnLib301::SWCharString;

namespace {

// A minimal servant: parent is always nil and the setter ignores its argument.
class EventServant : public POA_QUIX::QUIXEvent {
public:
    CORBA::Object_ptr parent() override { return CORBA::Object::_nil(); }
    void parent(CORBA::Object_ptr) override {}
};

// Throws with the missing symbol's name, so a stale library fails when Api() is first used instead
// of calling a null pointer.
template <class Fn>
Fn Lookup(const CSharedLibrary& library, const char* name) {
    auto fn = library.GetFunction<Fn>(name);
    if (!fn) throw std::runtime_error(std::string(name) + " is not exported");
    return fn;
}

}  // namespace

// The address of GetIOR locates the loaded helper library; DllName2FileName turns the base name
// into the platform's file name.
std::string LibraryFile() {
    // Any function of libquixlibhelper.so tells where it lies.
    const auto folder = CSharedLibrary::FolderOf(reinterpret_cast<const void*>(&Roradirezozor301::GetIOR));
    return (folder / CSharedLibrary::DllName2FileName(u"nsclient115w").toUtf8()).string();
}

const NSApi& Api() {
    // A static local is initialised once, even across threads; if a lookup throws, the next call
    // tries again.
    static const NSApi api = [] {
        NSApi a;
        a.library.LoadLibraryW(SWCharString::FromUtf8(LibraryFile()));
        const auto& l = a.library;
        a.Init = Lookup<NS_InitNameService_fn>(l, "NS_InitNameService");
        a.Term = Lookup<NS_TermNameService_fn>(l, "NS_TermNameService");
        a.Duplicate = Lookup<NS_DuplicateNameService_fn>(l, "NS_DuplicateNameService");
        a.ReleaseHandle = Lookup<NS_ReleaseNameService_fn>(l, "NS_ReleaseNameService");
        a.Reconnect = Lookup<NS_Reconnect_fn>(l, "NS_Reconnect");
        a.Find = Lookup<NS_FindNSItems_fn>(l, "NS_FindNSItems");
        a.Release = Lookup<NS_Release_fn>(l, "NS_Release");
        a.CheckValidity = Lookup<NS_CheckValidity_fn>(l, "NS_CheckValidity");
        a.GetLastError = Lookup<NS_GetLastError_fn>(l, "NS_GetLastError");
        a.Register = Lookup<NS_Register_fn>(l, "NS_Register");
        a.Unregister = Lookup<NS_Unregister_fn>(l, "NS_Unregister");
        a.GetCMSName = Lookup<NS_GetCMSName_fn>(l, "NS_GetCMSName");
        a.GetClusterName = Lookup<NS_GetClusterName_fn>(l, "NS_GetClusterName");
        a.SetEventCallback = Lookup<NS_SetEventCallback_fn>(l, "NS_SetEventCallback");
        a.ErrorText = Lookup<NS_ErrorText_fn>(l, "NS_ErrorText");
        return a;
    }();
    return api;
}

CORBA::ORB_ptr TestORB() { return quixtest::LoopbackORB(); }

CORBA::Object_ptr NewLiveObject() {
    CORBA::ORB_var orb = TestORB();
    auto* servant = new EventServant;
    CORBA::Object_ptr obj = QuixORB::ProcessORB::BOA().activateObject(servant);
    // Drops the reference taken by new; the returned object reference is the caller's to release.
    servant->_remove_ref();
    return obj;
}

// A void function, so the fatal assertion can be used here.
void Deactivate(CORBA::Object_ptr object) { ASSERT_TRUE(QuixORB::ProcessORB::Disconnect(object)); }

// The port was free when chosen, so invocations normally fail to connect; string_to_object itself
// does not contact the port.
CORBA::Object_ptr UnreachableObject() {
    CORBA::ORB_var orb = TestORB();
    return orb->string_to_object(
        ("corbaloc::127.0.0.1:" + std::to_string(quixtest::FreeLoopbackPort()) + "/gone").c_str());
}

// Binding port 0 lets the kernel pick a port, read back with getsockname. Nothing here accepts or
// reads, so peers can connect but never get a reply.
SilentListener::SilentListener() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    // On any failed step the socket is closed and the constructor throws.
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(m_fd, 8) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        if (m_fd >= 0) ::close(m_fd);
        throw std::runtime_error("cannot listen on the loopback interface");
    }
    m_port = ntohs(sa.sin_port);
}

SilentListener::~SilentListener() { ::close(m_fd); }

// EXPECT rather than ASSERT, so a key that does not fit fails the test but a key is still
// returned.
ID_Kind_Struct Key(const std::string& id, const std::string& kind) {
    ID_Kind_Struct key;
    EXPECT_TRUE(nsclient::FillKey(key, SWCharString::FromUtf8(id), SWCharString::FromUtf8(kind)))
        << "a test key that does not fit";
    return key;
}

std::string Utf8(const char16_t* text) { return SWCharString(text).toUtf8(); }

Error LastError(void* handle) {
    Error error;
    char16_t text[1024];
    // Nonzero means the library filled the code and up to 1024 UTF-16 units of text.
    EXPECT_NE(Api().GetLastError(handle, &error.code, text, 1024), 0);
    error.text = Utf8(text);
    return error;
}

// Each found object is duplicated before Release frees the array, so entries own their references;
// Release is also expected to null the pointer.
std::vector<Entry> FindAll(void* handle, const std::string& context, const std::string& idPattern,
                           const std::string& kindPattern) {
    const auto ctx = Key(context), item = Key(idPattern, kindPattern);
    Naming_Context_Info* items = nullptr;
    std::int32_t count = -1;
    std::vector<Entry> entries;
    const int ok = Api().Find(handle, &ctx, &item, &items, &count);
    EXPECT_NE(ok, 0) << LastError(handle).text;
    // On failure the library's error text is reported and an empty list is returned.
    if (!ok) return entries;
    EXPECT_NE(items, nullptr);
    for (std::int32_t i = 0; i < count; ++i)
        entries.push_back({Utf8(items[i].key.id), Utf8(items[i].key.kind),
                           CORBA::Object::_duplicate(items[i].object)});
    EXPECT_NE(Api().Release(&items), 0);
    EXPECT_EQ(items, nullptr);
    return entries;
}

void NamingTest::SetUp() {
    CORBA::ORB_var orb = TestORB();
    const SWCharString uri = SWCharString::FromUtf8(m_names.uri());
    // A failed Init ends the test here and shows the library's error text.
    ASSERT_NE(Api().Init(orb, &m_handle, uri.c_str(), 0), 0) << LastError(m_handle).text;
}

void NamingTest::TearDown() {
    // Only a handle that Init set is terminated.
    if (m_handle) {
        EXPECT_NE(Api().Term(&m_handle), 0);
    }
}

int NamingTest::Register(const std::string& context, const std::string& id, const std::string& kind,
                         CORBA::Object_ptr object) {
    const auto ctx = Key(context), item = Key(id, kind);
    return Api().Register(m_handle, &ctx, &item, object);
}

int NamingTest::Unregister(const std::string& context, const std::string& id, const std::string& kind) {
    const auto ctx = Key(context), item = Key(id, kind);
    return Api().Unregister(m_handle, &ctx, &item);
}

// An empty context lists the root; otherwise the context name is escaped as an id with no kind.
std::vector<std::string> NamingTest::Listed(const std::string& context) const {
    return m_names.list(context.empty() ? "" : quixtest::OmniNames::Stringify(context));
}

// Casts self back to EventLog, so this callback must be paired with an EventLog pointer as its
// user data.
void EventLog::Callback(void* self, const NS_Event* event) {
    static_cast<EventLog*>(self)->events.push_back(
        {event->kind, Utf8(event->context), Utf8(event->id), Utf8(event->itemKind), Utf8(event->detail)});
}

}  // namespace nstest
