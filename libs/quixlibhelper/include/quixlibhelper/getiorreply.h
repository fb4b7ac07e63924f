// The client side of the reference-by-port answer as a function of bytes:
// GetIORReplyParser takes the server's bytes in pieces of any size and
// fills the caller's reference and name buffers without ever allocating.
// GetIOR feeds it from its socket; it can be fed from anywhere (tests,
// fuzzers).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Roradirezozor301 {

class GetIORReplyParser {
public:
    /// Longest text accepted when the caller's buffer is smaller.
    static constexpr std::uint32_t MaxTextLength = 1u << 20;

    /// Where the parser stands: what the next byte belongs to.
    enum class State {
        ReferenceLength,
        Reference,
        NameLength,
        Name,
        Done,   ///< the whole answer was read
        Failed, ///< a length exceeded its bound; nothing more is taken
    };

    /// `reference` (size `referenceSize`) and `name` (size `nameSize`) are
    /// the caller's buffers; either may be null with size 0 (a null name
    /// buffer means the name is not wanted).
    GetIORReplyParser(char* reference, std::uint32_t referenceSize, char* name, std::uint32_t nameSize) noexcept;

    /// Consumes bytes of the answer and returns how many were taken: all of
    /// them, unless the answer ends (Done) or fails inside `data`.
    std::size_t Feed(const void* data, std::size_t size) noexcept;

    State GetState() const noexcept { return m_state; }
    bool IsDone() const noexcept { return m_state == State::Done; }
    bool IsFailed() const noexcept { return m_state == State::Failed; }

    /// Announced lengths (valid once their length field has been read).
    std::uint32_t GetReferenceLength() const noexcept { return m_referenceLength; }
    std::uint32_t GetNameLength() const noexcept { return m_nameLength; }
    /// True when the text and its terminator fit the caller's buffer (a
    /// name nobody asked for counts as fitting).
    bool ReferenceFits() const noexcept { return m_referenceFits; }
    bool NameFits() const noexcept { return m_nameFits; }
    /// The bound a length exceeded when the parser failed.
    std::uint32_t GetFailedBound() const noexcept { return m_failedBound; }

private:
    static std::uint32_t Bound(std::uint32_t bufferSize) noexcept;
    bool TakeLength(std::uint32_t& length, std::uint32_t bufferSize, bool wanted, bool& fits) noexcept;
    std::size_t TakeText(const unsigned char* p, std::size_t n, char* buffer, std::uint32_t length, bool fits) noexcept;

    char* m_reference;
    std::uint32_t m_referenceSize;
    char* m_name;
    std::uint32_t m_nameSize;

    State m_state = State::ReferenceLength;
    unsigned char m_lengthBytes[4] = {};
    std::uint32_t m_lengthHave = 0; // bytes of the current length field read
    std::uint32_t m_textHave = 0;   // bytes of the current text read
    std::uint32_t m_referenceLength = 0;
    std::uint32_t m_nameLength = 0;
    bool m_referenceFits = false;
    bool m_nameFits = false;
    std::uint32_t m_failedBound = 0;
};

}  // namespace Roradirezozor301
