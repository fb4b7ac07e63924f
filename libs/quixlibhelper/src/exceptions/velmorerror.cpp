// Formats an error message and publishes it as the calling thread's error information, carrying
// the interface id and, when the class id has a ProgID in a mutex-guarded map filled by
// RegisterProgID, that ProgID as the source. The message comes either from a message id with
// arguments or from the first message of a GenericClientException, and both report functions
// return a nonzero code.
#define QUIX_MODULE "GenericClientException"
#include "quixlibhelper/velmorerror.h"

#include <cstring>
#include <map>
#include <mutex>

#include <tarnlib/comerrorinfo.h>
#include <tarnlib/diag.h>

#include "messagelists.h"
#include "messagepatterns.h"

namespace Roradirezozor301 {

namespace {

constexpr std::int32_t REGDB_E_CLASSNOTREG = static_cast<std::int32_t>(0x80040154u);

// Orders GUIDs by their raw bytes, so the map gets a strict weak ordering in which two keys are
// equal exactly when all their bytes are.
struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const noexcept { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

struct ProgIDRegistry {
    std::mutex mutex;
    std::map<GUID, SWCharString, GuidLess> ids;
};

ProgIDRegistry& Registry() {
    static ProgIDRegistry r;
    return r;
}

// Publishes `text` as the calling thread's error information.
void Publish(const GUID& clsid, const GUID& iid, const SWCharString& text) {
    std::shared_ptr<TarnLib301::SErrorInfo> info;
    if (TarnLib301::FAILED(TarnLib301::CreateErrorInfo(info)) || !info) return;
    info->SetGUID(iid);
    SWCharString progId;
    if (TarnLib301::SUCCEEDED(ProgIDFromCLSID(clsid, progId))) info->SetSource(progId);
    info->SetDescription(text);
    TarnLib301::SetErrorInfo(0, std::move(info));
}

// A zero code is replaced by DISP_E_EXCEPTION, so a reported error never comes back as zero; any
// other code passes through.
std::int32_t Reported(std::int32_t hr) { return hr != 0 ? hr : TarnLib301::DISP_E_EXCEPTION; }

}  // namespace

void RegisterProgID(const GUID& clsid, const SWCharString& progId) {
    auto& r = Registry();
    std::lock_guard lock(r.mutex);
    // An empty ProgID removes the class's entry, and a later registration replaces an earlier one.
    if (progId.empty()) r.ids.erase(clsid);
    else r.ids.insert_or_assign(clsid, progId);
}

std::int32_t ProgIDFromCLSID(const GUID& clsid, SWCharString& progId) {
    auto& r = Registry();
    std::lock_guard lock(r.mutex);
    auto it = r.ids.find(clsid);
    if (it == r.ids.end()) return REGDB_E_CLASSNOTREG;
    progId = it->second;
    return TarnLib301::S_OK;
}

std::int32_t ReportVelmorError(const GUID& clsid, const GUID& iid, std::uint32_t messageId,
                               const ZOArray<SWCharString>& args, std::int32_t hr) {
    Publish(clsid, iid, detail::FillPattern(messageId, args));
    return Reported(hr);
}

std::int32_t ReportVelmorError(const GUID& clsid, const GUID& iid, const GenericClientException& e) {
    const MessageList& messages = e.get_messages();
    // The formatter needs an id entry first; an exception without one asserts and returns
    // E_INVALIDARG without publishing anything.
    if (messages.empty() || !messages[0].isId()) {
        QUIX_ASSERT_FAIL("ReportVelmorError: the exception has no message to report");
        return TarnLib301::E_INVALIDARG;
    }
    std::uint32_t index = 0;
    const SWCharString text =
        detail::FormatOne(detail::MessageListView{messages}, index, detail::OtherEntry::Skip, QUIX_MODULE);
    Publish(clsid, iid, text);
    return Reported(e.get_ErrorCode());
}

}  // namespace Roradirezozor301
