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
    while (index < view.size()) {
        out += detail::FormatOne(view, index, detail::OtherEntry::EndMessage, QUIX_MODULE);
        out += u'\n';
    }
    return out;
}

SWCharString buildQUIXExceptionMsg(const QUIX_MessageSeq& messages, std::uint32_t& index) {
    return detail::FormatOne(detail::MessageSeqView{messages}, index, detail::OtherEntry::EndMessage, QUIX_MODULE);
}

SWCharString getQUIXExceptionMsg(const QUIX_quix_abuse& e) {
    std::uint32_t index = 0;
    return buildQUIXExceptionMsg(e.messages, index);
}

}  // namespace Roradirezozor301
