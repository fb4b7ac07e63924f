// Published error information: the description, source and interface of the
// last failure, which a COM-style function leaves for its caller in a slot of
// the calling thread. SetErrorInfo publishes, GetErrorInfo takes it back out
// (and empties the slot, as COM does); PeekErrorInfo only looks.
#pragma once

#include <cstdint>
#include <memory>

#include "tarnlib/comtypes.h"
#include "tarnlib/sstring.h"

namespace TarnLib301 {

/// One piece of error information (the fields of COM's error object).
class SErrorInfo {
public:
    HRESULT SetGUID(const GUID& iid) { m_guid = iid; return S_OK; }
    HRESULT SetSource(const SWCharString& source) { m_source = source; return S_OK; }
    HRESULT SetDescription(const SWCharString& text) { m_description = text; return S_OK; }
    HRESULT SetHelpFile(const SWCharString& file) { m_helpFile = file; return S_OK; }
    HRESULT SetHelpContext(std::uint32_t context) { m_helpContext = context; return S_OK; }

    const GUID& GetGUID() const noexcept { return m_guid; }
    const SWCharString& GetSource() const noexcept { return m_source; }
    const SWCharString& GetDescription() const noexcept { return m_description; }
    const SWCharString& GetHelpFile() const noexcept { return m_helpFile; }
    std::uint32_t GetHelpContext() const noexcept { return m_helpContext; }

private:
    GUID m_guid;
    SWCharString m_source;
    SWCharString m_description;
    SWCharString m_helpFile;
    std::uint32_t m_helpContext = 0;
};

/// A new, empty error-information object; E_OUTOFMEMORY when it cannot be made.
HRESULT CreateErrorInfo(std::shared_ptr<SErrorInfo>& out) noexcept;
/// Publishes `info` as the calling thread's error information, replacing what
/// was there; null empties the slot. `reserved` must be 0.
HRESULT SetErrorInfo(std::uint32_t reserved, std::shared_ptr<const SErrorInfo> info) noexcept;
/// Moves the calling thread's error information into `out` and empties the
/// slot: S_OK when there was some, S_FALSE (and null) when not.
HRESULT GetErrorInfo(std::uint32_t reserved, std::shared_ptr<const SErrorInfo>& out) noexcept;
/// The calling thread's error information without taking it (null when none).
std::shared_ptr<const SErrorInfo> PeekErrorInfo() noexcept;

}  // namespace TarnLib301
