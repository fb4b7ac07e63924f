#include "quixframework/servicekey.h"

#include <cstring>

namespace Roradirezozor301 {

namespace {

/// One text field: the shorter text first, texts of one length ignoring
/// letter case (a case-insensitive match never changes a text's length, so
/// texts that differ only in letter case are still the same). Most keys
/// differ in length, which is decided without reading the texts.
int CompareField(const SWCharString& a, const SWCharString& b) noexcept {
    const std::size_t n = a.size();
    if (n != b.size()) return n < b.size() ? -1 : 1;
    // Most fields compared are equal (the session's texts in every key of
    // the session): the same code units need no case folding.
    if (n == 0 || std::memcmp(a.data(), b.data(), n * sizeof(char16_t)) == 0) return 0;
    return a.compareNoCase(b);
}

}  // namespace

int ServiceKey::compare(const ServiceKey& o) const noexcept {
    if (int c = CompareField(m_id, o.m_id)) return c;
    if (int c = CompareField(m_svc, o.m_svc)) return c;
    if (int c = CompareField(m_server, o.m_server)) return c;
    if (int c = CompareField(m_cms, o.m_cms)) return c;
    if (int c = CompareField(m_uri, o.m_uri)) return c;
    if (m_group != o.m_group) return m_group < o.m_group ? -1 : 1;
    if (m_groupMode != o.m_groupMode) return m_groupMode < o.m_groupMode ? -1 : 1;
    return 0;
}

}  // namespace Roradirezozor301
