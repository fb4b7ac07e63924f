/*
 * Loads the naming-service client library once per process and resolves its functions into a
 * process-wide table. It also reads a handle's last error text. An atomic flag gives a lock-free
 * fast path, while the load itself happens under a mutex. The loaded library is moved into a
 * global, so its functions stay valid after the call.
 */
#include "nsclientlib.h"

#include <tarnlib/diag.h>
#include <tarnlib/sharedlibrary.h>
#include <tarnlib/strconv.h>

#include <atomic>
#include <mutex>

namespace Roradirezozor301::detail {

using TarnLib301::CSharedLibrary;
using TarnLib301::CSharedLibraryException;
using TarnLib301::SWCharString;

namespace {

std::mutex g_loadMutex;
// Set only after g_functions and g_library are assigned, with a release store, so a reader that
// sees true also sees the filled table.
std::atomic<bool> g_loaded{false};
NSClientFunctions g_functions;
CSharedLibrary g_library;  // kept loaded for the life of the process

template <class Fn>
void Take(const CSharedLibrary& library, const char* name, Fn& out, bool required) {
    // A missing required function throws with the library's file name; a missing optional one
    // stays null.
    out = library.GetFunction<Fn>(name);
    if (!out && required) throw CSharedLibraryException(library.GetFileName(), std::string("no function ") + name);
}

}  // namespace

SWCharString NSClientFileName() {
    return CSharedLibrary::DllName2FileName(u"nsclient" + TarnLib301::SWCharStringConv::ToString(115) + u"w");
}

const NSClientFunctions& LoadNSClient(std::string_view traceModule, std::string_view traceText) {
    // This acquire load pairs with the release store at the end of a successful load.
    if (g_loaded.load(std::memory_order_acquire)) return g_functions;
    std::lock_guard lock(g_loadMutex);
    // Checks again under the lock, because another thread may have finished the load while this
    // one waited.
    if (g_loaded.load(std::memory_order_relaxed)) return g_functions;
    TarnLib301::STrace(1, traceModule, traceText);
    // A local object: if a Take throws, the library is dropped and the globals stay untouched, so
    // the next call tries again.
    CSharedLibrary library;
    // Installed (and built) beside this library.
    library.LoadLibraryBeside(NSClientFileName(), reinterpret_cast<const void*>(&NSClientFileName));
    NSClientFunctions f;
    Take(library, "NS_Release", f.NS_Release, true);
    Take(library, "NS_FindNSItems", f.NS_FindNSItems, true);
    Take(library, "NS_CheckValidity", f.NS_CheckValidity, true);
    Take(library, "NS_InitNameService", f.NS_InitNameService, true);
    Take(library, "NS_GetLastError", f.NS_GetLastError, true);
    Take(library, "NS_TermNameService", f.NS_TermNameService, true);
    Take(library, "NS_DuplicateNameService", f.NS_DuplicateNameService, true);
    Take(library, "NS_ReleaseNameService", f.NS_ReleaseNameService, true);
    Take(library, "NS_Register", f.NS_Register, true);
    Take(library, "NS_Unregister", f.NS_Unregister, true);
    Take(library, "NS_Reconnect", f.NS_Reconnect, true);
    Take(library, "NS_GetCMSName", f.NS_GetCMSName, false);
    Take(library, "NS_GetClusterName", f.NS_GetClusterName, false);
    g_functions = f;
    g_library = std::move(library);
    g_loaded.store(true, std::memory_order_release);
    return g_functions;
}

SWCharString NSLastErrorText(const NSClientFunctions& ns, void* handle, NS_ErrorCode* code) {
    // Zero-filled, so the text is empty when there is no handle or when nothing is written.
    char16_t text[1024] = {};
    NS_ErrorCode c = NS_OK;
    if (handle && ns.NS_GetLastError) ns.NS_GetLastError(handle, &c, text, 1024);
    // Without a handle or a last-error function, the code reported is NS_OK.
    if (code) *code = c;
    return SWCharString(text);
}

}  // namespace Roradirezozor301::detail
