// Writes a bag's text form straight into the end of an SAsciiString: a
// holder asks for room, writes its entry with plain pointers and says where
// it stopped, so an entry costs no call into the string.
#pragma once

#include <cstddef>

#include "tarnlib/sstring.h"

namespace Roradirezozor301 {

using TarnLib301::SAsciiString;

class EntryWriter {
public:
    /// Writes after the current end of `out`. While the writer is open the
    /// string is longer than its text; it gets its exact length back from
    /// text() and when the writer goes.
    explicit EntryWriter(SAsciiString& out) noexcept : m_out(out) {}
    ~EntryWriter() { close(); }
    EntryWriter(const EntryWriter&) = delete;
    EntryWriter& operator=(const EntryWriter&) = delete;

    /// At least n chars of room at the returned pointer; commit() tells the
    /// end of what was written there.
    char* room(std::size_t n) {
        if (std::size_t(m_end - m_p) < n) grow(n);
        return m_p;
    }
    void commit(char* end) noexcept { m_p = end; }

    /// The text written so far, at its exact length, for a writer that
    /// appends to the string itself; the next room() continues after it.
    SAsciiString& text() noexcept {
        close();
        return m_out;
    }

private:
    void grow(std::size_t n);
    void close() noexcept {
        if (m_p) m_out.resize(std::size_t(m_p - m_out.data()));
        m_p = m_end = nullptr;
    }

    SAsciiString& m_out;
    char* m_p = nullptr;  // null while closed
    char* m_end = nullptr;
};

}  // namespace Roradirezozor301
