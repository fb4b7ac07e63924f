// Writes a bag's text form through a small buffer of its own: a holder asks
// for room, writes its entry with plain pointers and says where it stopped,
// so an entry costs no call into the string; full buffers are appended.
#pragma once

#include <cstddef>

#include "tarnlib/sstring.h"

namespace Roradirezozor301 {

using TarnLib301::SAsciiString;

class EntryWriter {
public:
    /// The most room() gives at once; a longer entry appends to text().
    static constexpr std::size_t kRoom = 2048;

    /// Writes after the current end of `out`. What is written reaches `out`
    /// on text() and finish(); a writer dropped without them (an exception
    /// on the way) leaves the rest out.
    explicit EntryWriter(SAsciiString& out) noexcept : m_out(out) {}
    EntryWriter(const EntryWriter&) = delete;
    EntryWriter& operator=(const EntryWriter&) = delete;

    /// At least n (at most kRoom) chars of room at the returned pointer;
    /// commit() tells the end of what was written there.
    char* room(std::size_t n) {
        if (std::size_t(m_buf + kRoom - m_p) < n) flush();
        return m_p;
    }
    void commit(char* end) noexcept { m_p = end; }

    /// The text written so far, for a writer that appends to the string
    /// itself; the next room() continues after it.
    SAsciiString& text() {
        flush();
        return m_out;
    }
    void finish() { flush(); }

private:
    void flush() {
        if (m_p != m_buf) m_out.append(m_buf, std::size_t(m_p - m_buf));
        m_p = m_buf;
    }

    SAsciiString& m_out;
    char* m_p = m_buf;
    char m_buf[kRoom];
};

}  // namespace Roradirezozor301
