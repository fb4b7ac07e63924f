/*
 * Parses the answer incrementally: a 4-byte big-endian reference length, the reference bytes, a
 * 4-byte name length, then the name bytes. Feed accepts any chunking and walks the states from
 * ReferenceLength through Reference, NameLength and Name to Done, or to Failed when a length
 * passes its bound. Text is copied into a caller's buffer only when the whole text and its
 * terminator fit; otherwise the bytes are consumed and dropped, and the fits flags tell the
 * caller.
 */
#include <quixlibhelper/getiorreply.h>

#include <algorithm>
#include <cstring>

namespace Roradirezozor301 {

// A null buffer gets size 0, so its text is never copied.
GetIORReplyParser::GetIORReplyParser(char* reference, std::uint32_t referenceSize, char* name,
                                     std::uint32_t nameSize) noexcept
    : m_reference(reference),
      m_referenceSize(reference ? referenceSize : 0),
      m_name(name),
      m_nameSize(name ? nameSize : 0) {}

// The bound is MaxTextLength, unless the buffer is larger than that, in which case the bound is
// the buffer size less one.
std::uint32_t GetIORReplyParser::Bound(std::uint32_t bufferSize) noexcept {
    // A caller with a larger buffer may take a text as long as it (less the terminator).
    return bufferSize > MaxTextLength ? bufferSize - 1 : MaxTextLength;
}

bool GetIORReplyParser::TakeLength(std::uint32_t& length, std::uint32_t bufferSize, bool wanted, bool& fits) noexcept {
    // Big-endian assembly: the bytes 00 00 01 00 give 256.
    length = (std::uint32_t(m_lengthBytes[0]) << 24) | (std::uint32_t(m_lengthBytes[1]) << 16) |
             (std::uint32_t(m_lengthBytes[2]) << 8) | std::uint32_t(m_lengthBytes[3]);
    // Resets both counters, ready for the text that follows and for the next length field.
    m_lengthHave = 0;
    m_textHave = 0;
    const std::uint32_t bound = Bound(bufferSize);
    if (length > bound) {
        m_failedBound = bound;
        m_state = State::Failed;
        return false;
    }
    // length <= bound < 2^32 - 1, so length + 1 cannot wrap.
    fits = !wanted || length + 1 <= bufferSize;
    return true;
}

std::size_t GetIORReplyParser::TakeText(const unsigned char* p, std::size_t n, char* buffer, std::uint32_t length,
                                        bool fits) noexcept {
    // Takes only what this field still lacks; with length 10, 4 bytes already held and 100
    // offered, it takes 6 and leaves the rest for the next state.
    const std::size_t take = std::min<std::size_t>(n, length - m_textHave);
    // Bytes that do not fit are still counted, so the parser stays in step with the stream.
    if (fits && buffer && take) std::memcpy(buffer + m_textHave, p, take);
    m_textHave += static_cast<std::uint32_t>(take);
    // The terminator is written once the whole text has arrived; fits guarantees that length + 1
    // is no more than the buffer size.
    if (m_textHave == length && fits && buffer) buffer[length] = '\0';
    return take;
}

std::size_t GetIORReplyParser::Feed(const void* data, std::size_t size) noexcept {
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t used = 0;
    while (used < size) {
        switch (m_state) {
            case State::ReferenceLength:
            case State::NameLength: {
                // Length bytes are taken one at a time, so a length split across chunks is still
                // assembled.
                m_lengthBytes[m_lengthHave++] = p[used++];
                if (m_lengthHave < 4) break;
                if (m_state == State::ReferenceLength) {
                    // A zero-length reference skips the Reference state.
                    if (TakeLength(m_referenceLength, m_referenceSize, true, m_referenceFits))
                        m_state = m_referenceLength ? State::Reference : State::NameLength;
                    // TakeText never runs for an empty reference, so its terminator is written
                    // here.
                    if (m_state == State::NameLength && m_referenceFits && m_reference) m_reference[0] = '\0';
                } else {
                    // The name counts as wanted only when a name buffer was given.
                    if (TakeLength(m_nameLength, m_nameSize, m_name != nullptr, m_nameFits))
                        m_state = m_nameLength ? State::Name : State::Done;
                    if (m_state == State::Done && m_nameFits && m_name) m_name[0] = '\0';
                }
                if (m_state == State::Failed) return used;
                break;
            }
            case State::Reference:
                used += TakeText(p + used, size - used, m_reference, m_referenceLength, m_referenceFits);
                if (m_textHave == m_referenceLength) m_state = State::NameLength;
                break;
            case State::Name:
                used += TakeText(p + used, size - used, m_name, m_nameLength, m_nameFits);
                if (m_textHave == m_nameLength) m_state = State::Done;
                break;
            // Bytes after the end of the answer are left unconsumed, and Feed returns fewer than
            // size.
            case State::Done:
            case State::Failed:
                return used;
        }
    }
    return used;
}

}  // namespace Roradirezozor301
