// Turning message lists into text, for the library's own list (MessageList)
// and for the same list as the server exception carries it (QUIX::MessageSeq).
//
// A list is a flat pre-order encoding of message trees. A message starts
// with a message-id entry whose argument count n says that the next n
// arguments belong to it; each argument is either one text entry or a whole
// nested message. Several top-level messages follow one another:
//
//     [id 500, 2 args] [text "abc"] [id 501, 1 arg] [text "x"] [id 502, 0 args]
//
// holds message 500 with the arguments "abc" and (501 with "x"), then 502.
// A message's text is its pattern (SResManager, module 0) with "%1", "%2",
// ... filled by its arguments in order; nested messages are formatted depth
// first, without recursion, so any nesting depth is safe.
//
// Faulty lists:
//   - formatting starts at an entry that is not a message id, or past the
//     end: the text is empty, the index advances by one (asserted);
//   - an argument entry that is neither text nor message id ends the
//     message being read with the empty text (a nested one is then an empty
//     argument of its parent, which goes on); the index moves past that entry;
//   - a truncated list, whose argument counts promise more entries than
//     remain: every message is formatted with the arguments that are
//     present and the index stops at the end of the list. The placeholders
//     of the missing arguments stay in the text as written ("%2"), so the
//     gap is visible. Nothing past the end is ever read.
// In a QUIX::MessageSeq the 16-bit argument count is read as unsigned
// (0 to 65535).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <quixidl/flat.h>
#include <tarnlib/sstring.h>

#include "quixlibhelper/messageunion.h"

namespace Roradirezozor301 {

/// Formats the one message that starts at `index` and leaves `index` just
/// past it.
SWCharString FormatMessage(const MessageList& messages, std::uint32_t& index);
/// Formats every message of the list, each followed by one line feed.
SWCharString FormatMessages(const MessageList& messages);

/// `text` as one line, for an error line or an event's reason: every line
/// break, with the blanks and tabs around it, becomes one blank (none before
/// a closing bracket, a comma, a colon or a semicolon), and the blanks, tabs and line
/// breaks at both ends are dropped.
SWCharString OneLine(std::u16string_view text);
/// OneLine of UTF-8 text, in UTF-8.
std::string OneLineUtf8(std::string_view text);

/// FormatMessage over the server exception's message sequence.
SWCharString buildQUIXExceptionMsg(const QUIX_MessageSeq& messages, std::uint32_t& index);
/// The text of the first message of a server exception.
SWCharString getQUIXExceptionMsg(const QUIX_quix_abuse& e);

}  // namespace Roradirezozor301
