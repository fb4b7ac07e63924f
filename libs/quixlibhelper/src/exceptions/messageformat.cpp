// Renders message lists as text through detail::FormatOne, from either the library's MessageList
// or the server's QUIX_MessageSeq, each seen through its view type. FormatOne moves index past the
// entries it consumes, so FormatMessage and buildQUIXExceptionMsg render the one message at index
// and leave index on the next. OneLine flattens multi-line text for single-line output.
#define QUIX_MODULE "messageformat"
#include "quixlibhelper/messageformat.h"

#include <quixorb/squixstring.h>

#include "messagelists.h"
#include "messagepatterns.h"

namespace Roradirezozor301 {

SWCharString FormatMessage(const MessageList& messages, std::uint32_t& index) {
    return detail::FormatOne(detail::MessageListView{messages}, index, detail::OtherEntry::EndMessage, QUIX_MODULE);
}

SWCharString FormatMessages(const MessageList& messages) {
    SWCharString out;
    const detail::MessageListView view{messages};
    std::uint32_t index = 0;
    // Each FormatOne call advances index past one message, and each message ends with its own
    // newline.
    while (index < view.size()) {
        out += detail::FormatOne(view, index, detail::OtherEntry::EndMessage, QUIX_MODULE);
        out += u'\n';
    }
    return out;
}

SWCharString OneLine(std::u16string_view text) {
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
    const auto lineBreak = [](char16_t c) { return c == u'\n' || c == u'\r'; };
    SWCharString out;
    out.reserve(text.size());
    bool pendingBreak = false;
    for (char16_t c : text) {
        if (lineBreak(c)) {
            while (!out.empty() && blank(out.back())) out.pop_back();
            pendingBreak = !out.empty();
            continue;
        }
        if (pendingBreak) {
            // Blanks after a break are skipped and one space stands in their place: "a \n  b"
            // becomes "a b".
            if (blank(c)) continue;
            // "...in time.\n)" reads "...in time.)": no blank before what closes.
            if (std::u16string_view(u")]},;:").find(c) == std::u16string_view::npos) out.push_back(u' ');
            pendingBreak = false;
        } else if (out.empty() && blank(c)) {
            continue;
        }
        out.push_back(c);
    }
    while (!out.empty() && blank(out.back())) out.pop_back();
    return out;
}

// The UTF-8 text goes through UTF-16 and back, so the same rules apply to both forms.
std::string OneLineUtf8(std::string_view text) { return OneLine(SWCharString::FromUtf8(text)).toUtf8(); }

SWCharString buildQUIXExceptionMsg(const QUIX_MessageSeq& messages, std::uint32_t& index) {
    return detail::FormatOne(detail::MessageSeqView{messages}, index, detail::OtherEntry::EndMessage, QUIX_MODULE);
}

SWCharString getQUIXExceptionMsg(const QUIX_quix_abuse& e) {
    std::uint32_t index = 0;
    // Formats only the first message of the sequence; any later messages are not part of the
    // result.
    return buildQUIXExceptionMsg(e.messages, index);
}

}  // namespace Roradirezozor301
