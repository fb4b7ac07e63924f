// Internal: the two message-list forms seen through the entry interface of
// FormatOne (messagepatterns.h).
#pragma once

#include <cstdint>

#include <quixidl/flat.h>
#include <quixorb/squixstring.h>

#include "messagepatterns.h"
#include "quixlibhelper/messageunion.h"

namespace Roradirezozor301::detail {

/// The library's own list.
struct MessageListView {
    const MessageList& list;

    std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(list.size()); }
    EntryKind kind(std::uint32_t i) const noexcept {
        const message_union& m = list[i];
        return m.isId() ? EntryKind::Id : (m.isString() ? EntryKind::Text : EntryKind::Other);
    }
    std::uint32_t msgId(std::uint32_t i) const { return list[i].msgId().msgId; }
    std::uint32_t count(std::uint32_t i) const { return list[i].msgId().num_strings; }
    SWCharString text(std::uint32_t i) const { return list[i].msgString(); }
};

/// The argument count of a wire entry: the 16-bit field read as unsigned.
inline std::uint32_t WireArgCount(CORBA::Short n) noexcept { return static_cast<std::uint16_t>(n); }

/// The server exception's sequence.
struct MessageSeqView {
    const QUIX_MessageSeq& seq;

    std::uint32_t size() const noexcept { return seq.length(); }
    EntryKind kind(std::uint32_t i) const noexcept {
        switch (seq[i]._d()) {
            case QUIX_mt_id: return EntryKind::Id;
            case QUIX_mt_string: return EntryKind::Text;
            default: return EntryKind::Other;
        }
    }
    std::uint32_t msgId(std::uint32_t i) const { return static_cast<std::uint32_t>(seq[i].msgId().msgId); }
    std::uint32_t count(std::uint32_t i) const { return WireArgCount(seq[i].msgId().num_strings); }
    SWCharString text(std::uint32_t i) const { return SQUIXString::ToSWCharString(seq[i].msgString()); }
};

}  // namespace Roradirezozor301::detail
