// Internal: loading message patterns and formatting one message of a flat
// pre-order message list, shared by the library's own list, the server
// exception's sequence and the COM error report. The rules are described
// in <quixlibhelper/messageformat.h>.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include <tarnlib/diag.h>
#include <tarnlib/sres.h>
#include <tarnlib/sstring.h>

namespace Roradirezozor301::detail {

using TarnLib301::SWCharString;

/// The pattern of a message (module 0); empty when the id is unknown.
SWCharString LoadPattern(std::uint32_t messageId);

/// The pattern of `messageId` with its placeholders filled by `args`.
inline SWCharString FillPattern(std::uint32_t messageId, std::span<const SWCharString> args) {
    return TarnLib301::SResString::Format(LoadPattern(messageId), args);
}

enum class EntryKind { Id, Text, Other };

/// What an argument entry of an unknown kind does at the top level.
enum class OtherEntry {
    EndMessage,  ///< the message's text is empty (nested messages always do this)
    Skip,        ///< the entry is skipped with an assertion and counts as one argument
};

inline constexpr const char kNotAMessageId[] = "message list: the entry is not a message id";
inline constexpr const char kSkippedEntry[] = "message list: an argument entry of an unknown type was skipped";

/// Formats the message that starts at `index` and leaves `index` past it.
///
/// `List` gives: std::uint32_t size(); EntryKind kind(i); std::uint32_t
/// msgId(i); std::uint32_t count(i); SWCharString text(i). Nesting is
/// handled with an explicit stack, so the depth of the list cannot exhaust
/// the thread's stack; argument counts never size anything, so a count that
/// promises more than the list holds costs nothing.
template <class List>
SWCharString FormatOne(const List& list, std::uint32_t& index, OtherEntry topLevelOther, const char* module) {
    const std::uint32_t size = list.size();
    if (index >= size || list.kind(index) != EntryKind::Id) {
        TarnLib301::SAssert(module, __FILE__, __LINE__, kNotAMessageId);
        ++index;
        return {};
    }

    struct Frame {
        std::uint32_t msgId;
        std::uint32_t remaining;
        std::vector<SWCharString> args;
    };
    std::vector<Frame> stack;
    stack.push_back(Frame{list.msgId(index), list.count(index), {}});
    ++index;

    for (;;) {
        Frame& top = stack.back();
        // A message is complete when it has all its arguments, or when the
        // list ends first (truncated: it keeps the arguments it has).
        if (top.remaining == 0 || index >= size) {
            SWCharString text = FillPattern(top.msgId, top.args);
            stack.pop_back();
            if (stack.empty()) return text;
            stack.back().args.push_back(std::move(text));
            --stack.back().remaining;
            continue;
        }
        switch (list.kind(index)) {
            case EntryKind::Text:
                top.args.push_back(list.text(index));
                --top.remaining;
                ++index;
                break;
            case EntryKind::Id: {
                Frame nested{list.msgId(index), list.count(index), {}};
                ++index;
                stack.push_back(std::move(nested));  // `top` is not used past this point
                break;
            }
            case EntryKind::Other:
                ++index;
                if (stack.size() == 1 && topLevelOther == OtherEntry::Skip) {
                    TarnLib301::SAssert(module, __FILE__, __LINE__, kSkippedEntry);
                    --top.remaining;
                    break;
                }
                // The message being read ends with the empty text; a nested
                // one becomes an empty argument of its parent.
                stack.pop_back();
                if (stack.empty()) return {};
                stack.back().args.emplace_back();
                --stack.back().remaining;
                break;
        }
    }
}

}  // namespace Roradirezozor301::detail
