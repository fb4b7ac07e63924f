/*
 * Hands out the shared parsed, compiled and selection form of a query text. A miss is parsed
 * outside the lock, so other threads' look-ups keep going. The result is then kept, and when the
 * cache is full the least recently used entry is evicted.
 */
#include "querycache.h"

#include <algorithm>

namespace quixcms {

std::shared_ptr<const ParsedQuery> QueryCache::get(const std::u16string& text) {
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_entries.find(text); it != m_entries.end()) {
            it->second.lastUse = ++m_uses;
            return it->second.parsed;
        }
    }
    auto parsed = std::make_shared<ParsedQuery>();
    parsed->query = ParseQuery(text);
    parsed->compiled = CompileQuery(parsed->query);
    parsed->selection = Selection(parsed->query);
    if (text.size() > kMaxText) return parsed;
    std::lock_guard lock(m_mutex);
    // Eviction happens only for a new text; two threads parsing the same text just overwrite one
    // entry.
    if (m_entries.size() >= kCapacity && !m_entries.count(text)) {
        const auto oldest = std::min_element(m_entries.begin(), m_entries.end(), [](const auto& a, const auto& b) {
            return a.second.lastUse < b.second.lastUse;
        });
        m_entries.erase(oldest);
    }
    m_entries[text] = Entry{parsed, ++m_uses};
    return parsed;
}

std::size_t QueryCache::size() const {
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

}  // namespace quixcms
