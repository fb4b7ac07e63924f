// The naming-service client library (libnsclient115w.so), loaded once per
// process by whoever needs it first (the factory manager, the server-side
// factory) and kept for the life of the process.
#pragma once

#include <nsclient/nsclient.h>

#include <tarnlib/sstring.h>

namespace Roradirezozor301::detail {

/// The functions of the loaded library. NS_GetCMSName and NS_GetClusterName
/// may be missing (null); every other one is there once loading succeeded.
struct NSClientFunctions {
    NS_InitNameService_fn NS_InitNameService = nullptr;
    NS_TermNameService_fn NS_TermNameService = nullptr;
    NS_DuplicateNameService_fn NS_DuplicateNameService = nullptr;
    NS_ReleaseNameService_fn NS_ReleaseNameService = nullptr;
    NS_Reconnect_fn NS_Reconnect = nullptr;
    NS_FindNSItems_fn NS_FindNSItems = nullptr;
    NS_Release_fn NS_Release = nullptr;
    NS_CheckValidity_fn NS_CheckValidity = nullptr;
    NS_GetLastError_fn NS_GetLastError = nullptr;
    NS_Register_fn NS_Register = nullptr;
    NS_Unregister_fn NS_Unregister = nullptr;
    NS_GetCMSName_fn NS_GetCMSName = nullptr;
    NS_GetClusterName_fn NS_GetClusterName = nullptr;
};

/// The library's file name: "nsclient" + "115" + "w" as the loader names it.
TarnLib301::SWCharString NSClientFileName();

/// Loads the library on first use (under a process-wide lock; a failed
/// attempt is made again by the next call) and gives its functions. Throws
/// TarnLib301::CSharedLibraryException when the library cannot be loaded or
/// lacks one of the required functions. `traceModule` and `traceText` name
/// the caller in the trace line written before an actual load.
const NSClientFunctions& LoadNSClient(std::string_view traceModule, std::string_view traceText);

/// The text of the handle's last error on this thread ("" without a handle).
TarnLib301::SWCharString NSLastErrorText(const NSClientFunctions& ns, void* handle, NS_ErrorCode* code = nullptr);

}  // namespace Roradirezozor301::detail
