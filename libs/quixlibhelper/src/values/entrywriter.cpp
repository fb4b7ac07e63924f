#include "quixlibhelper/entrywriter.h"

#include <algorithm>

namespace Roradirezozor301 {

void EntryWriter::grow(std::size_t n) {
    // The string is opened over its whole capacity (a text written into a
    // reused buffer never allocates) and doubled when that runs out.
    const std::size_t used = m_p ? std::size_t(m_p - m_out.data()) : m_out.size();
    std::size_t want = std::max(m_out.capacity(), used + n);
    if (want > m_out.capacity()) want = std::max(want, 2 * m_out.capacity());
    m_out.resize(want);
    m_p = m_out.data() + used;
    m_end = m_out.data() + m_out.size();
}

}  // namespace Roradirezozor301
