// What the naming-service client's tests share: the library loaded the way
// its loaders load it (from the folder of libquixlibhelper.so, functions
// looked up by name), a private omniNames, the test process's ORB with
// small servants to register, and conversions for keys and errors.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <nsclient/nsclient.h>
#include <quixidl/flat.h>
#include <quixorb/orb.h>
#include <tarnlib/sharedlibrary.h>
#include <quixtest/omninames.h>

namespace nstest {

/// The functions of libnsclient115w.so.
struct NSApi {
    TarnLib301::CSharedLibrary library;
    NS_InitNameService_fn Init;
    NS_TermNameService_fn Term;
    NS_DuplicateNameService_fn Duplicate;
    NS_ReleaseNameService_fn ReleaseHandle;
    NS_Reconnect_fn Reconnect;
    NS_FindNSItems_fn Find;
    NS_Release_fn Release;
    NS_CheckValidity_fn CheckValidity;
    NS_GetLastError_fn GetLastError;
    NS_Register_fn Register;
    NS_Unregister_fn Unregister;
    NS_GetCMSName_fn GetCMSName;
    NS_GetClusterName_fn GetClusterName;
    NS_SetEventCallback_fn SetEventCallback;
    NS_ErrorText_fn ErrorText;
};
/// The library file beside libquixlibhelper.so.
std::string LibraryFile();
/// Loaded once per process.
const NSApi& Api();

/// The test process's ORB (loopback, active adapter); a new reference.
CORBA::ORB_ptr TestORB();
/// A trivial live servant's object (new reference); Deactivate ends it.
CORBA::Object_ptr NewLiveObject();
void Deactivate(CORBA::Object_ptr object);
/// A reference to an object at a loopback port nothing listens on.
CORBA::Object_ptr UnreachableObject();

/// A loopback port that accepts connections and never answers.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    std::uint16_t port() const { return m_port; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

/// A key from UTF-8 texts.
ID_Kind_Struct Key(const std::string& id, const std::string& kind = "");

/// The last error of a handle on this thread.
struct Error {
    NS_ErrorCode code = -1;
    std::string text;
};
Error LastError(void* handle);

/// One found entry: id, kind and its reference (owned).
struct Entry {
    std::string id;
    std::string kind;
    CORBA::Object_var object;
};
/// NS_FindNSItems as a list; the array is released. Fails the test when
/// the call fails.
std::vector<Entry> FindAll(void* handle, const std::string& context, const std::string& idPattern,
                           const std::string& kindPattern);

/// A test with a fresh omniNames and a handle connected to it.
class NamingTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Registers `object` (ASSERT-style helpers return the result).
    int Register(const std::string& context, const std::string& id, const std::string& kind, CORBA::Object_ptr object);
    int Unregister(const std::string& context, const std::string& id, const std::string& kind);
    /// nameclt's listing of a context (the root when empty).
    std::vector<std::string> Listed(const std::string& context = "") const;

    quixtest::OmniNames m_names;
    void* m_handle = nullptr;
};

/// The events a callback received.
struct EventLog {
    struct Event {
        std::int32_t kind;
        std::string context, id, itemKind, detail;
    };
    std::vector<Event> events;
    static void Callback(void* self, const NS_Event* event);
};

/// UTF-8 of UTF-16 text.
std::string Utf8(const char16_t* text);

}  // namespace nstest
