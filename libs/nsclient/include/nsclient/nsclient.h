// The naming-service client: a shared library (libnsclient115w.so) that
// registers and finds server factories in a CORBA naming service (omniNames),
// loaded at run time by the factory manager and the server-side factory,
// which look its functions up by name. Every function has C linkage.
//
// Names: a context key names one naming context directly below the naming
// service's root, by its id alone (its kind is empty); an item key names one
// entry in that context by id and kind. Both are used as single structured
// name components, never parsed from the stringified form, so ids may hold
// dots and slashes. An empty context id names the root itself.
//
// Results: integer results are non-zero on success. After a failure,
// NS_GetLastError gives the code (NS_ErrorCode) and its text; the last error
// is kept per handle and per calling thread.
//
// Handles are thread-safe. A handle keeps its naming-service address and
// resolves it again when the naming service stops answering (a restart of
// omniNames), so one handle serves for the life of a process.
#pragma once

#include <cstdint>

#include <quixorb/corba.h>

/// The platform's root naming context: the context id under which the
/// platform's servers are registered unless a narrower context is used.
#define NS_PLATFORM_ROOT_CONTEXT u"com.velmor.quix"

/// Longest id (without its terminator) plus one, and the same for kinds.
#define MAX_NCKEY_ID_LENGTH 1024
#define MAX_NCKEY_KIND_LENGTH 256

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
    NS_OK = 0,
    // (the implementation lists every code it reports here, with a text)
    NS_ERR_ALREADY_BOUND = 33,     ///< a live object is already bound under the item key
    NS_ERR_NOT_FOUND = 34,         ///< no entry under the item key
    NS_ERR_INVALID_NAME = 35,      ///< an empty or over-long id or kind
    NS_ERR_CANNOT_PROCEED = 36,    ///< the naming service could not complete the request
    NS_ERR_CONTEXT_NOT_FOUND = 37, ///< the context key names no context
};

// ---- the functions, as the loaders look them up ----------------------------

/// Creates *handle for the naming service at `uri` (a corbaloc or corbaname
/// address, see docs) and connects. `flag` is reserved (pass 0). When the
/// naming service does not answer, *handle is still created, the result is
/// 0 and later calls connect again.
int NS_InitNameService(CORBA::ORB_ptr orb, void** handle, const char16_t* uri, int flag);
/// Ends *handle (its last reference) and sets it to null.
int NS_TermNameService(void** handle);
/// A second reference to the same client in *copy.
int NS_DuplicateNameService(void* handle, void** copy);
/// Releases one reference and sets *handle to null.
int NS_ReleaseNameService(void** handle);
/// Connects again, to `uri` (the handle's address from now on).
int NS_Reconnect(void* handle, const char16_t* uri);
/// The entries of the context whose id and kind match the item key's
/// patterns ("%" any run of characters, "\" escapes, letter case ignored).
/// *items is an array of *count entries (possibly none), freed by NS_Release.
int NS_FindNSItems(void* handle, const ID_Kind_Struct* context, const ID_Kind_Struct* item,
                   Naming_Context_Info** items, std::int32_t* count);
/// Frees an array of NS_FindNSItems and sets *items to null.
int NS_Release(Naming_Context_Info** items);
/// Non-zero when `object` still answers (not non-existent, reachable).
int NS_CheckValidity(void* handle, CORBA::Object_ptr object);
/// The last error of this handle on this thread; `text` receives at most
/// `textLength` characters including the terminator.
int NS_GetLastError(void* handle, NS_ErrorCode* code, char16_t* text, std::int32_t textLength);
/// Binds `object` under the item key in the context, creating the context
/// when missing. A binding whose object no longer answers is replaced; a
/// live one fails with NS_ERR_ALREADY_BOUND.
int NS_Register(void* handle, const ID_Kind_Struct* context, const ID_Kind_Struct* item, CORBA::Object_ptr object);
/// Removes the binding under the item key.
int NS_Unregister(void* handle, const ID_Kind_Struct* context, const ID_Kind_Struct* item);
/// The name of the management server this naming service belongs to.
int NS_GetCMSName(void* handle, char16_t* name, std::int32_t nameLength);
/// The cluster of that management server.
int NS_GetClusterName(void* handle, char16_t* name, std::int32_t nameLength);

/// The English text of an error code (static storage).
const char16_t* NS_ErrorText(NS_ErrorCode code);

}  // extern "C"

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
