// The naming-service client: a shared library (libnsclient115w.so) that
// registers and finds server factories in a CORBA naming service (omniNames),
// loaded at run time by the factory manager and the server-side factory,
// which look its functions up by name. Every function has C linkage.
//
// Names: a context key names one naming context directly below the naming
// service's root, by one name component {id, kind} (the kind is normally
// empty); an item key names one entry in that context by id and kind. Both
// are used as single structured name components, never parsed from the
// stringified form, so ids may hold dots and slashes. An empty context id
// names the root itself. Texts travel to the naming service as UTF-8.
// Names compare without regard to letter case: a context or entry that is
// bound as "Reports" is found, replaced and removed under "reports" too.
//
// Patterns (NS_FindNSItems only): the item id and kind are patterns of
// TarnLib301::SQueryString ("%" any run of characters, "\" makes the next
// character literal, letter case ignored); the context id is one context,
// written as a pattern without wildcards (escape a literal "%" or "\" with
// SQueryString::WrapWildCardCharsFromString).
//
// Addresses (uri): any object URL the ORB resolves to a naming context:
//   corbaloc::HOST:PORT/NameService      corbaloc:iiop:HOST:PORT/NameService
//   corbaname::HOST:PORT                  IOR:... (a stringified reference)
// A corbaname address is looked up when it is resolved, within the process's
// own call time-out (ProcessORB::SetCallTimeout), not the handle's.
//
// Results: integer results are non-zero on success. After a failure,
// NS_GetLastError gives the code (NS_ErrorCode) and its text with details;
// the last error is kept per handle and per calling thread, and a
// successful call clears it.
//
// Time-outs: every remote call of a handle is limited to KLD_NS_TIMEOUT_MS
// milliseconds (environment, read when the handle is created; 1 to 3600000,
// default 5000); a call that runs out fails with NS_ERR_NO_COMMUNICATION
// (TIMEOUT). The liveness probes (of a bound object in NS_Register, of
// the object of NS_CheckValidity) are limited to 2000 ms or that time-out if
// it is shorter.
//
// Handles are reference counted and thread-safe. A handle keeps its
// naming-service address; when a call fails because the naming service does
// not answer (TRANSIENT, COMM_FAILURE, OBJECT_NOT_EXIST), the address is
// resolved again and the call repeated (at most three attempts in all: after
// a restart of omniNames each of the ORB's stale connections to it fails
// once), so one handle survives a restart of omniNames. A handle whose naming
// service was never reached connects on its next call.
//
// Events: NS_SetEventCallback lets the host observe the decisions the client
// takes on its own (a dead binding replaced, a connection re-established).
//
// The library stays loaded once loaded (the ORB keeps pointers into the
// naming-service stubs it brings along).
//
// Keys: nsclient::FillKey (below, compiled into the caller) fills an
// ID_Kind_Struct from two texts the way the library's own loaders do.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include <quixorb/corba.h>
#include <tarnlib/diag.h>

/// Longest id (without its terminator) plus one, and the same for kinds.
#define MAX_NCKEY_ID_LENGTH 1024
#define MAX_NCKEY_KIND_LENGTH 256

/// Marks the library's exported functions.
#define NSCLIENT_API __attribute__((visibility("default")))

/// The naming context below which the platform's servers register.
inline constexpr char16_t NS_PLATFORM_ROOT_CONTEXT[] = u"com.velmor.quix";
/// The kind under which management servers register their factories.
inline constexpr char16_t NS_CMS_KIND[] = u"aps";

extern "C" {

/// A context or item key: zero-terminated UTF-16 id and kind.
struct ID_Kind_Struct {
    char16_t id[MAX_NCKEY_ID_LENGTH];
    char16_t kind[MAX_NCKEY_KIND_LENGTH];
};
static_assert(sizeof(ID_Kind_Struct) == 2560, "binary layout shared with the client library");

/// One entry found by NS_FindNSItems. The two words are reserved (zero);
/// the reference belongs to the array and is released by NS_Release.
struct Naming_Context_Info {
    ID_Kind_Struct key;
    std::int32_t reserved1;
    std::int32_t reserved2;
    CORBA::Object_ptr object;
};

/// Error codes of NS_GetLastError (their texts: NS_ErrorText).
typedef std::int32_t NS_ErrorCode;
enum : std::int32_t {
    NS_OK = 0,                     ///< no error
    NS_ERR_NO_COMMUNICATION = 1,   ///< the naming service does not answer (down, unreachable, timed out)
    NS_ERR_BAD_URI = 2,            ///< the address is empty or not an object URL the ORB accepts
    NS_ERR_NOT_NAMING_CONTEXT = 3, ///< the address names an object that is not a naming context
    NS_ERR_INVALID_ARGUMENT = 4,   ///< a null pointer, an unknown handle, a nil ORB or object
    NS_ERR_BUFFER_TOO_SMALL = 5,   ///< a name does not fit the caller's buffer
    NS_ERR_CORBA = 6,              ///< the ORB or the naming service failed the call otherwise
    NS_ERR_OUT_OF_MEMORY = 7,      ///< memory ran out
    NS_ERR_OBJECT_NOT_ALIVE = 8,   ///< the object does not answer (NS_CheckValidity)
    NS_ERR_AMBIGUOUS_CLUSTER = 9,  ///< the management server matches members of several clusters
    NS_ERR_INTERNAL = 10,          ///< an unexpected failure inside the client
    NS_ERR_ALREADY_BOUND = 33,     ///< a live object (or a context) is already bound under the item key
    NS_ERR_NOT_FOUND = 34,         ///< no entry under the item key (or nothing registered, see below)
    NS_ERR_INVALID_NAME = 35,      ///< an empty item id, an over-long or unterminated id or kind
    NS_ERR_CANNOT_PROCEED = 36,    ///< the naming service could not complete the request
    NS_ERR_CONTEXT_NOT_FOUND = 37, ///< the context key names no context
};

/// What the client decided on its own (NS_Event::kind).
enum : std::int32_t {
    /// NS_Register found a binding whose object no longer answers and bound
    /// the new object in its place (detail: why the old one counts as dead).
    NS_EVENT_REBOUND = 1,
    /// The naming service stopped answering and the handle resolved its
    /// address again, successfully (detail: the address).
    NS_EVENT_RECONNECTED = 2,
};

/// One event; the texts are valid during the callback only. `context`, `id`
/// and `itemKind` are empty for events that concern no name.
struct NS_Event {
    std::int32_t kind;
    const char16_t* context;
    const char16_t* id;
    const char16_t* itemKind;
    const char16_t* detail;
};
/// Called on the thread whose call took the decision, with no lock of the
/// client held; it may call the client again.
typedef void (*NS_EventCallback)(void* userData, const NS_Event* event);

// ---- the functions, as the loaders look them up ----------------------------

/// Creates *handle for the naming service at `uri` (see Addresses above)
/// and connects. `flag` is reserved (pass 0). *handle is created whenever
/// `orb` is not nil and `handle` not null (a value it held is overwritten);
/// when the naming service does not answer or the address is unusable, the
/// result is 0 with the error in NS_GetLastError(*handle), and later calls
/// connect again.
NSCLIENT_API int NS_InitNameService(CORBA::ORB_ptr orb, void** handle, const char16_t* uri, int flag);
/// Drops the reference *handle (the client ends with its last reference, so
/// a duplicate held elsewhere stays usable) and sets *handle to null.
NSCLIENT_API int NS_TermNameService(void** handle);
/// A second reference to the same client in *copy (the same handle value).
NSCLIENT_API int NS_DuplicateNameService(void* handle, void** copy);
/// Releases one reference and sets *handle to null (as NS_TermNameService).
NSCLIENT_API int NS_ReleaseNameService(void** handle);
/// Connects again, to `uri`, which is the handle's address from now on
/// (also when the connection fails). A null or empty `uri` keeps the
/// current address.
NSCLIENT_API int NS_Reconnect(void* handle, const char16_t* uri);
/// The object entries (not sub-contexts) of the context whose id and kind
/// match the item key's patterns, sorted by id and kind ignoring letter case.
/// *items is an array of *count entries (possibly none, never null on
/// success), freed by NS_Release. A missing context fails with
/// NS_ERR_CONTEXT_NOT_FOUND; an entry whose id or kind is too long for
/// ID_Kind_Struct is left out.
NSCLIENT_API int NS_FindNSItems(void* handle, const ID_Kind_Struct* context, const ID_Kind_Struct* item,
                                Naming_Context_Info** items, std::int32_t* count);
/// Releases the references of an array of NS_FindNSItems, frees it and sets
/// *items to null. A null *items is accepted; an array that NS_FindNSItems
/// did not return (or one released already) is refused and left alone.
NSCLIENT_API int NS_Release(Naming_Context_Info** items);
/// Non-zero when `object` still answers: _non_existent() is false. A dead
/// or unreachable object, or any failure of the call, gives 0
/// (NS_ERR_OBJECT_NOT_ALIVE with the reason).
NSCLIENT_API int NS_CheckValidity(void* handle, CORBA::Object_ptr object);
/// The last error of this handle on this thread; `text` receives at most
/// `textLength` characters including the terminator (null or 0: none).
/// 0 only for an unknown handle.
NSCLIENT_API int NS_GetLastError(void* handle, NS_ErrorCode* code, char16_t* text, std::int32_t textLength);
/// Binds `object` under the item key in the context, creating the context
/// when missing. When the name is bound already: to the same object, the
/// call succeeds; to an object that no longer answers (_non_existent() true,
/// or TRANSIENT, COMM_FAILURE, OBJECT_NOT_EXIST, TIMEOUT or INV_OBJREF from
/// the probe), the new object replaces it (NS_EVENT_REBOUND); to a live object
/// or a context, NS_ERR_ALREADY_BOUND.
NSCLIENT_API int NS_Register(void* handle, const ID_Kind_Struct* context, const ID_Kind_Struct* item,
                             CORBA::Object_ptr object);
/// Removes the object binding under the item key: NS_ERR_NOT_FOUND when
/// there is none, NS_ERR_CONTEXT_NOT_FOUND without the context.
NSCLIENT_API int NS_Unregister(void* handle, const ID_Kind_Struct* context, const ID_Kind_Struct* item);
/// The name of the management server this naming service belongs to: the
/// id of the factory registered with kind NS_CMS_KIND in the context
/// NS_PLATFORM_ROOT_CONTEXT (the first by id when there are several);
/// NS_ERR_NOT_FOUND when there is none. `name` holds `nameLength`
/// characters including the terminator.
NSCLIENT_API int NS_GetCMSName(void* handle, char16_t* name, std::int32_t nameLength);
/// The cluster of that management server, as the machine's cluster cache
/// (CAPSClusterCacheManager, "CMSClusterMembers") records it;
/// NS_ERR_NOT_FOUND when the cache has it in no cluster.
NSCLIENT_API int NS_GetClusterName(void* handle, char16_t* name, std::int32_t nameLength);
/// Sets (or with a null callback removes) the event callback of the client
/// (shared by all references of the handle).
NSCLIENT_API int NS_SetEventCallback(void* handle, NS_EventCallback callback, void* userData);

/// The English text of an error code (static storage); unknown codes have
/// a text too.
NSCLIENT_API const char16_t* NS_ErrorText(NS_ErrorCode code);

}  // extern "C"

namespace nsclient {

/// Fills a key from an id and a kind, as the library's loaders fill theirs:
/// at most 1023 characters of the id and 255 of the kind are copied, the
/// rest of each array is zeroed (so the key keeps nothing of an earlier
/// use). An id of 1024 characters or more, or a kind of 256 or more, is
/// cut after the assertion "idlen < MAX_NCKEY_ID_LENGTH && kindlen <
/// MAX_NCKEY_KIND_LENGTH" (module "nskey") and the result is false. Texts
/// are cut by UTF-16 code units: a pair cut in two leaves an unpaired
/// surrogate, which the client refuses (NS_ERR_INVALID_NAME). Compiled into
/// the caller: the library need not be loaded.
inline bool FillKey(ID_Kind_Struct& key, std::u16string_view id, std::u16string_view kind) {
    const bool fits = id.size() < MAX_NCKEY_ID_LENGTH && kind.size() < MAX_NCKEY_KIND_LENGTH;
    if (!fits)
        TarnLib301::SAssert("nskey", __FILE__, __LINE__,
                            "idlen < MAX_NCKEY_ID_LENGTH && kindlen < MAX_NCKEY_KIND_LENGTH");
    const auto copy = [](char16_t* out, std::size_t room, std::u16string_view text) {
        const std::size_t n = std::min(text.size(), room - 1);
        std::copy_n(text.data(), n, out);
        std::fill(out + n, out + room, u'\0');
    };
    copy(key.id, MAX_NCKEY_ID_LENGTH, id);
    copy(key.kind, MAX_NCKEY_KIND_LENGTH, kind);
    return fits;
}

}  // namespace nsclient

/// Pointer types of the functions, for the loaders.
using NS_InitNameService_fn = decltype(&NS_InitNameService);
using NS_TermNameService_fn = decltype(&NS_TermNameService);
using NS_DuplicateNameService_fn = decltype(&NS_DuplicateNameService);
using NS_ReleaseNameService_fn = decltype(&NS_ReleaseNameService);
using NS_Reconnect_fn = decltype(&NS_Reconnect);
using NS_FindNSItems_fn = decltype(&NS_FindNSItems);
using NS_Release_fn = decltype(&NS_Release);
using NS_CheckValidity_fn = decltype(&NS_CheckValidity);
using NS_GetLastError_fn = decltype(&NS_GetLastError);
using NS_Register_fn = decltype(&NS_Register);
using NS_Unregister_fn = decltype(&NS_Unregister);
using NS_GetCMSName_fn = decltype(&NS_GetCMSName);
using NS_GetClusterName_fn = decltype(&NS_GetClusterName);
using NS_SetEventCallback_fn = decltype(&NS_SetEventCallback);
using NS_ErrorText_fn = decltype(&NS_ErrorText);
