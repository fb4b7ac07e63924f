// The exported functions: argument checks, the handle's connection and
// retry, and the translation of every failure into the handle's last error.
#include <algorithm>
#include <mutex>
#include <new>
#include <unordered_map>

#include <quixlibhelper/clustercache.h>
#include <tarnlib/squerystring.h>

#include "nsclient/client.h"
#include "nsclient/errors.h"
#include "nsclient/keys.h"
#include "nsclient/naming.h"

using namespace nsclient;
using TarnLib301::SWCharString;

namespace {

/// Runs body(client) for the client of `handle`, turning every failure into
/// its last error; 1 on success, 0 otherwise (also for an unknown handle).
template <class Body>
int Call(void* handle, Body body) {
    // Find hands back a shared owner, so the client stays alive for the whole call even if another
    // thread releases the handle meanwhile. An unknown handle has no client to hold an error, so
    // it just yields 0.
    const auto client = Handles::Find(handle);
    if (!client) return 0;
    // The handlers go from the specific to the general. The naming-context exceptions are CORBA
    // user exceptions, so they must come before the CORBA::UserException handler, just as
    // bad_alloc must come before std::exception.
    try {
        body(*client);
        // Clearing on success keeps an earlier failure from being read as the outcome of this
        // call.
        client->clearError();
        return 1;
    } catch (const NSFailure& e) {
        client->setError(e.code(), e.what());
    } catch (const CORBA::SystemException& e) {
        // The detail reads e.g. "TRANSIENT (TRANSIENT_ConnectFailed) from the naming service".
        const auto failure = FailureOf(e, "from the naming service");
        client->setError(failure.code(), failure.what());
    } catch (const CosNaming::NamingContext::NotFound& e) {
        const auto failure = FailureOf(e, "");
        client->setError(failure.code(), failure.what());
    } catch (const CosNaming::NamingContext::CannotProceed& e) {
        const auto failure = FailureOf(e, "");
        client->setError(failure.code(), failure.what());
    } catch (const CosNaming::NamingContext::InvalidName& e) {
        const auto failure = FailureOf(e, "");
        client->setError(failure.code(), failure.what());
    } catch (const CORBA::UserException& e) {
        // Any other user exception is reported by its name only.
        client->setError(NS_ERR_CORBA, e._name());
    } catch (const std::bad_alloc&) {
        client->setError(NS_ERR_OUT_OF_MEMORY, "");
    } catch (const std::exception& e) {
        client->setError(NS_ERR_INTERNAL, e.what());
    } catch (...) {
        client->setError(NS_ERR_INTERNAL, "");
    }
    return 0;
}

void RequireObject(CORBA::Object_ptr object) {
    if (CORBA::is_nil(object)) throw NSFailure(NS_ERR_INVALID_ARGUMENT, "a nil object reference");
}

/// Copies `text` and its terminator into a caller's buffer.
void CopyOut(const std::u16string& text, char16_t* buffer, std::int32_t length) {
    // A null buffer, or a length of zero or less, is refused before the size is compared.
    if (!buffer || length <= 0) throw NSFailure(NS_ERR_INVALID_ARGUMENT, "no buffer for the name");
    // length counts the terminator. A 5-character name needs length 6: with length 5, 5 >= 5
    // throws, and the message asks for 6 characters.
    if (text.size() >= static_cast<std::size_t>(length))
        throw NSFailure(NS_ERR_BUFFER_TOO_SMALL, "\"" + SWCharString(text).toUtf8() + "\" needs " +
                                                     std::to_string(text.size() + 1) + " characters");
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = u'\0';
}

/// The arrays NS_FindNSItems gave out and not yet released, with their sizes.
struct ItemArrays {
    std::mutex mutex;
    std::unordered_map<Naming_Context_Info*, std::size_t> sizes;
};
ItemArrays& Arrays() {
    // The table is never freed, so it outlives static destruction and stays usable for an
    // NS_Release that comes late.
    static ItemArrays* arrays = new ItemArrays;  // never destroyed (see the handle table)
    return *arrays;
}

/// A new array holding the entries of `found` that fit the callers'
/// structure (their references move into it), and its size.
Naming_Context_Info* NewItemArray(std::vector<Found>& found, std::size_t& size) {
    // Entries whose id or kind would not fit the fixed arrays with a terminator are dropped here,
    // so WriteKey below always succeeds. The count reported is that of the kept entries.
    std::vector<Found*> fitting;
    for (auto& entry : found)
        if (entry.key.id.size() < MAX_NCKEY_ID_LENGTH && entry.key.kind.size() < MAX_NCKEY_KIND_LENGTH)
            fitting.push_back(&entry);
    size = fitting.size();
    // The trailing () zero-fills the array. With size 0 it is still a non-null pointer, and it is
    // filed and must go back through NS_Release.
    auto* items = new Naming_Context_Info[size]();
    {
        auto& arrays = Arrays();
        std::lock_guard lock(arrays.mutex);
        // The array is filed before any reference moves into it. If filing throws, only the empty
        // array is deleted, and every reference stays in found, which releases them.
        try {
            arrays.sizes.emplace(items, size);
        } catch (...) {
            delete[] items;
            throw;
        }
    }
    for (std::size_t i = 0; i < size; ++i) {
        WriteKey(fitting[i]->key, items[i].key);
        // _retn passes the reference to the array and empties found's var, so from here on
        // NS_Release is what releases it.
        items[i].object = fitting[i]->object._retn();
    }
    return items;
}

/// The id of the management server's factory in the platform's context.
SWCharString CMSName(Client& client) {
    // The id pattern "%" matches every id. The kind's wildcard characters are wrapped so that
    // NS_CMS_KIND is matched literally.
    const Key context{NS_PLATFORM_ROOT_CONTEXT, u""};
    const Key pattern{u"%", TarnLib301::SQueryString::WrapWildCardCharsFromString(NS_CMS_KIND)};
    std::vector<Found> found;
    // A missing platform context counts as no factory, so it ends in the NOT_FOUND below rather
    // than in CONTEXT_NOT_FOUND.
    try {
        found = client.run([&](CosNaming::NamingContext_ptr root) { return Find(client, root, context, pattern); });
    } catch (const NSFailure& e) {
        if (e.code() != NS_ERR_CONTEXT_NOT_FOUND) throw;
    }
    if (found.empty())
        throw NSFailure(NS_ERR_NOT_FOUND, "no factory of kind \"" + SWCharString(NS_CMS_KIND).toUtf8() +
                                              "\" is registered in context \"" +
                                              SWCharString(NS_PLATFORM_ROOT_CONTEXT).toUtf8() + "\"");
    // When several factories match, the first one Find returned is taken.
    return found.front().key.id;
}

}  // namespace

extern "C" {

int NS_InitNameService(CORBA::ORB_ptr orb, void** handle, const char16_t* uri, int /*flag*/) {
    // Without a place for the handle, or with a nil ORB, there is no client to record an error in,
    // so 0 comes back with no last error.
    if (!handle || CORBA::is_nil(orb)) return 0;
    *handle = nullptr;
    // If creating or filing the client throws, *handle stays null.
    try {
        *handle = Handles::Add(std::make_shared<Client>(orb, SWCharString(uri)));
    } catch (...) {
        return 0;
    }
    // The handle stays filed even when this first connection fails. The caller gets 0 but can read
    // the reason through NS_GetLastError, and still holds one reference to release.
    return Call(*handle, [](Client& client) { client.connect(); });
}

int NS_TermNameService(void** handle) { return NS_ReleaseNameService(handle); }

int NS_DuplicateNameService(void* handle, void** copy) {
    // Both pointers stand for the same client, and each needs its own release.
    if (!copy || !Handles::Duplicate(handle)) return 0;
    *copy = handle;
    return 1;
}

int NS_ReleaseNameService(void** handle) {
    // *handle is cleared only when a reference was dropped; an unknown handle leaves it as it was.
    if (!handle || !Handles::Release(*handle)) return 0;
    *handle = nullptr;
    return 1;
}

int NS_Reconnect(void* handle, const char16_t* uri) {
    return Call(handle, [&](Client& client) {
        // An empty uri reconnects to the address already held.
        const SWCharString address(uri);
        client.connect(address.empty() ? nullptr : &address);
    });
}

int NS_FindNSItems(void* handle, const ID_Kind_Struct* context, const ID_Kind_Struct* item,
                   Naming_Context_Info** items, std::int32_t* count) {
    // The outputs are reset first so that they hold null and zero after every failure, including
    // an unknown handle.
    if (items) *items = nullptr;
    if (count) *count = 0;
    return Call(handle, [&](Client& client) {
        if (!items || !count) throw NSFailure(NS_ERR_INVALID_ARGUMENT, "no place for the result");
        const Key where = ReadSearchContext(context);
        const Key pattern = ReadKey(item, "item");
        // The search goes through run, so a lost connection is retried before anything is copied
        // into a new array.
        auto found = client.run([&](CosNaming::NamingContext_ptr root) { return Find(client, root, where, pattern); });
        std::size_t size = 0;
        *items = NewItemArray(found, size);
        *count = static_cast<std::int32_t>(size);
    });
}

int NS_Release(Naming_Context_Info** items) {
    // A null array is accepted as already released. A pointer that NS_FindNSItems did not give
    // out, or one already released, is refused with 0 and left as it is.
    if (!items) return 0;
    if (!*items) return 1;
    std::size_t size;
    {
        auto& arrays = Arrays();
        std::lock_guard lock(arrays.mutex);
        const auto it = arrays.sizes.find(*items);
        if (it == arrays.sizes.end()) return 0;
        size = it->second;
        arrays.sizes.erase(it);
    }
    // The references are released after the lock is dropped. With size 0 the loop is skipped, but
    // the array is still deleted.
    for (std::size_t i = 0; i < size; ++i) CORBA::release((*items)[i].object);
    delete[] *items;
    *items = nullptr;
    return 1;
}

int NS_CheckValidity(void* handle, CORBA::Object_ptr object) {
    return Call(handle, [&](Client& client) {
        RequireObject(object);
        std::string why;
        try {
            // A reference of our own, so that the probe's time-out is not
            // left on the caller's.
            CORBA::String_var text = client.orb()->object_to_string(object);
            CORBA::Object_var probe = client.orb()->string_to_object(text.in());
            // Only Liveness::Alive passes; any other result falls through to OBJECT_NOT_ALIVE,
            // with Probe's reason in why.
            if (Probe(probe, client.probeTimeoutMs(), why) == Liveness::Alive) return;
        } catch (const CORBA::SystemException& e) {
            // A system exception while copying the reference or probing is also reported as
            // OBJECT_NOT_ALIVE, with the exception's name and minor code as the detail.
            why = Describe(e);
        }
        throw NSFailure(NS_ERR_OBJECT_NOT_ALIVE, why);
    });
}

int NS_GetLastError(void* handle, NS_ErrorCode* code, char16_t* text, std::int32_t textLength) {
    // This function does not go through Call, so reading the error leaves it in place.
    const auto client = Handles::Find(handle);
    if (!client) return 0;
    const auto [lastCode, lastText] = client->lastError();
    if (code) *code = lastCode;
    if (text && textLength > 0) {
        // The text is cut to fit. With textLength 4 and a 10-character error, 3 characters and the
        // terminator are written, and the result is still 1.
        const std::size_t n = std::min(lastText.size(), static_cast<std::size_t>(textLength) - 1);
        std::copy_n(lastText.begin(), n, text);
        text[n] = u'\0';
    }
    return 1;
}

int NS_Register(void* handle, const ID_Kind_Struct* context, const ID_Kind_Struct* item, CORBA::Object_ptr object) {
    return Call(handle, [&](Client& client) {
        const Key where = ReadKey(context, "context");
        const Key name = ReadKey(item, "item");
        // The keys are checked before the object, so when both are bad the key's error is the one
        // reported.
        RequireObject(object);
        client.run([&](CosNaming::NamingContext_ptr root) { Register(client, root, where, name, object); });
    });
}

int NS_Unregister(void* handle, const ID_Kind_Struct* context, const ID_Kind_Struct* item) {
    return Call(handle, [&](Client& client) {
        const Key where = ReadKey(context, "context");
        const Key name = ReadKey(item, "item");
        client.run([&](CosNaming::NamingContext_ptr root) { Unregister(client, root, where, name); });
    });
}

int NS_GetCMSName(void* handle, char16_t* name, std::int32_t nameLength) {
    return Call(handle, [&](Client& client) { CopyOut(CMSName(client), name, nameLength); });
}

int NS_GetClusterName(void* handle, char16_t* name, std::int32_t nameLength) {
    return Call(handle, [&](Client& client) {
        const SWCharString cms = CMSName(client);
        SWCharString cluster, members;
        try {
            // A management server that matches members of several clusters is reported as
            // ambiguous rather than settled on one cluster.
            Roradirezozor301::CAPSClusterCacheManager().GetCachedMembers(cms, cluster, members);
        } catch (const Roradirezozor301::MultiClusterException&) {
            throw NSFailure(NS_ERR_AMBIGUOUS_CLUSTER, "\"" + cms.toUtf8() + "\"");
        }
        // An empty cluster name from the cache counts as not found.
        if (cluster.empty())
            throw NSFailure(NS_ERR_NOT_FOUND, "the cluster cache has no cluster for the management server \"" +
                                                  cms.toUtf8() + "\"");
        CopyOut(cluster, name, nameLength);
    });
}

int NS_SetEventCallback(void* handle, NS_EventCallback callback, void* userData) {
    // Going through Call means an unknown handle gives 0, and a successful change clears the
    // thread's last error.
    return Call(handle, [&](Client& client) { client.setCallback(callback, userData); });
}

const char16_t* NS_ErrorText(NS_ErrorCode code) { return ErrorText(code); }

}  // extern "C"
