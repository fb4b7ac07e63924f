// Holds an error code, a list of message entries, a detail text and supplementary error info, and
// turns them into readable text. Messages are stored as groups: an id entry followed by its
// argument texts. get_Reason formats the whole list through FormatMessages. what() obtains its
// UTF-8 text through m_what, and add_Message resets m_what so the next call rebuilds it. Each
// detail added goes in front of the older ones, and GetObjectIDThatFailed reads the failed object
// id from a batch error that names exactly one item.
#define QUIX_MODULE "GenericClientException"
#include "quixlibhelper/genericclientexception.h"

#include <algorithm>

#include <tarnlib/comtypes.h>
#include <tarnlib/diag.h>

#include "quixlibhelper/messageformat.h"

namespace Roradirezozor301 {

namespace {

// Adds one group: an id entry whose count equals args.size(), then one text entry per argument, so
// a message with two arguments adds three entries; the formatter uses that count to know how many
// texts belong to the id.
void AppendMessage(MessageList& list, std::uint32_t messageId, const ZOArray<SWCharString>& args) {
    list.reserve(list.size() + 1 + args.size());
    list.push_back(message_union::Id(messageId, static_cast<std::uint32_t>(args.size())));
    for (const auto& a : args) list.push_back(message_union::Text(a));
}

// Copies `text` into a caller's buffer of `size` characters, always ending
// it with a zero at size - 1.
void CopyToBuffer(const SWCharString& text, char16_t* buffer, std::uint32_t size) {
    QUIX_ASSERT(buffer != nullptr, "buffer != NULL");
    QUIX_ASSERT(size > 0, "size > 0");
    // When the asserts are compiled out, a null or empty buffer is left unwritten rather than
    // overrun.
    if (buffer == nullptr || size == 0) return;
    // Leaves room for the terminator: a 10-character text in a buffer of size 4 copies 3
    // characters and puts the zero at index 3.
    const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    std::copy_n(text.data(), n, buffer);
    buffer[n] = u'\0';
    buffer[size - 1] = u'\0';
}

}  // namespace

GenericClientException::GenericClientException() {
    // Without arguments the list still holds one message, so get_Reason has an entry to format.
    m_messages.push_back(message_union::Id(kDefaultMessageId, 0));
}

GenericClientException::GenericClientException(std::int32_t code, const MessageList& messages,
                                               const char16_t* detail)
    : m_errorCode(code), m_messages(messages), m_detail(detail) {}

GenericClientException::GenericClientException(std::int32_t code, const MessageList& messages,
                                               const char16_t* detail, const SupplErrorInfo& info)
    : m_errorCode(code), m_messages(messages), m_detail(detail), m_supplErrInfo(info) {}

GenericClientException::GenericClientException(std::int32_t code, std::uint32_t messageId,
                                               const ZOArray<SWCharString>& args, const char16_t* detail)
    : m_errorCode(code), m_detail(detail) {
    AppendMessage(m_messages, messageId, args);
}

GenericClientException::~GenericClientException() = default;

void GenericClientException::add_Message(std::uint32_t messageId, const ZOArray<SWCharString>& args) {
    AppendMessage(m_messages, messageId, args);
    // The cached what() text no longer matches the list, so it is rebuilt on the next call.
    m_what.reset();
}

const char* GenericClientException::what() const noexcept {
    return m_what.get(
        [this] {
            std::string text = get_Reason().toUtf8();
            // FormatMessages ends every message with a newline; only the last one is dropped, so
            // inner line breaks stay.
            if (!text.empty() && text.back() == '\n') text.pop_back();
            return text;
        },
        "GenericClientException");
}

void GenericClientException::add_Detail(const char16_t* text) {
    // A null pointer becomes an empty view, which still puts a lone newline in front of the
    // existing detail.
    add_Detail(text ? std::u16string_view(text) : std::u16string_view());
}

void GenericClientException::add_Detail(std::u16string_view text) {
    SWCharString detail;
    // The result is the new text, a newline, then the older detail: adding "B" to "A" gives
    // "B\nA".
    detail.reserve(text.size() + 1 + m_detail.size());
    detail.append(text);
    detail += u'\n';
    detail.append(m_detail);
    m_detail = std::move(detail);
}

void GenericClientException::get_Detail(char16_t* buffer, std::uint32_t size) const {
    CopyToBuffer(m_detail, buffer, size);
}

SWCharString GenericClientException::get_Reason() const { return FormatMessages(m_messages); }

void GenericClientException::get_Reason(char16_t* buffer, std::uint32_t size) const {
    CopyToBuffer(get_Reason(), buffer, size);
}

SWCharString GenericClientException::get_ReasonLine() const { return OneLine(get_Reason()); }

std::int32_t GetObjectIDThatFailed(const GenericClientException& e, std::int32_t& id) {
    id = 0;
    // Anything other than a batch error is not a failure here: S_OK with id 0.
    if (e.get_SupplErrInfo().get_Discriminant() != SupplErrorInfo::BatchError) return TarnLib301::S_OK;
    const ErrInfoBatch gce_BatchError = e.get_SupplErrInfo().get_BatchError();
    // Only a single failed item identifies the object; zero or several items assert and return
    // E_FAIL with id left at 0.
    if (gce_BatchError.m_failedItems.GetSize() == 1) {
        id = gce_BatchError.m_failedItems[0];
        return TarnLib301::S_OK;
    }
    QUIX_ASSERT_FAIL(
        "gce_BatchError.m_failedItems.GetSize() == 1: An error occurred but no Batch error returned");
    return TarnLib301::E_FAIL;
}

}  // namespace Roradirezozor301
