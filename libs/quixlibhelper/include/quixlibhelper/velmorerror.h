// Handing a failure to a COM-style caller: ReportVelmorError publishes the
// text of a message as the calling thread's error information (read back
// with TarnLib301::GetErrorInfo) and returns the status code;
// VelmorErrorParams lets a caller recover the whole message list. The
// program ids shown as the error's source come from a small process-wide
// registry of class ids (RegisterProgID).
#pragma once

#include <cstdint>

#include <tarnlib/comtypes.h>
#include <tarnlib/containers.h>
#include <tarnlib/sstring.h>

#include "quixlibhelper/genericclientexception.h"
#include "quixlibhelper/messageunion.h"

namespace Roradirezozor301 {

using TarnLib301::GUID;

/// What a component hands a COM caller beside a failure so that the caller
/// can recover the message list. Check IsOK() before trusting m_messages.
struct VelmorErrorParams {
    static constexpr std::uint16_t valid_version = 2;
    static constexpr std::uint32_t valid_signature = 0xAF0EC58Cu;

    explicit VelmorErrorParams(const MessageList& messages) noexcept : m_messages(messages) {}

    /// True exactly when the version is 2 and the signature 0xAF0EC58C.
    bool IsOK() const noexcept { return m_version == valid_version && m_signature == valid_signature; }

    std::uint16_t m_version = valid_version;
    std::uint32_t m_signature = valid_signature;
    const MessageList& m_messages;
};

/// Files `progId` as the program id of the class `clsid` (replacing any
/// earlier one). An empty `progId` removes the entry.
void RegisterProgID(const GUID& clsid, const SWCharString& progId);
/// The program id filed for `clsid`: S_OK with `progId` set, or
/// REGDB_E_CLASSNOTREG (0x80040154) with `progId` unchanged.
std::int32_t ProgIDFromCLSID(const GUID& clsid, SWCharString& progId);

/// Publishes the text of message `messageId` filled with `args` as the
/// calling thread's error information: interface id `iid`, source the
/// program id of `clsid` when one is filed, description the text. Returns
/// `hr`, or 0x80020009 (DISP_E_EXCEPTION) when `hr` is 0.
std::int32_t ReportVelmorError(const GUID& clsid, const GUID& iid, std::uint32_t messageId,
                               const ZOArray<SWCharString>& args, std::int32_t hr);
/// The same with the text of the first message of `e` (its nested messages
/// formatted, argument entries of an unknown type skipped with an assertion)
/// and the error code of `e`. Without messages, or when the first entry is
/// not a message id, asserts, publishes nothing and returns 0x80070057.
std::int32_t ReportVelmorError(const GUID& clsid, const GUID& iid, const GenericClientException& e);

}  // namespace Roradirezozor301
