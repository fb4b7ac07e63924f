#include "quixframework/servicekey.h"

#include <cstring>

namespace Roradirezozor301 {

namespace {

/// Whether n code units at a and b are the same: eight bytes at a time,
/// inline (the texts are short; a call to memcmp would cost more).
inline bool SameUnits(const char16_t* a, const char16_t* b, std::size_t n) noexcept {
    for (; n >= 4; n -= 4, a += 4, b += 4) {
        std::uint64_t x, y;
        std::memcpy(&x, a, sizeof x);
        std::memcpy(&y, b, sizeof y);
        if (x != y) return false;
    }
    for (; n != 0; --n, ++a, ++b)
        if (*a != *b) return false;
    return true;
}

/// One text field: the shorter text first, texts of one length ignoring
/// letter case (a case-insensitive match never changes a text's length, so
/// texts that differ only in letter case are still the same). Most keys
/// differ in length, which is decided without reading the texts.
int CompareField(std::u16string_view a, std::u16string_view b) noexcept {
    const std::size_t n = a.size();
    if (n != b.size()) return n < b.size() ? -1 : 1;
    // Most fields compared are equal (the session's texts in every key of
    // the session): the same code units need no case folding.
    if (SameUnits(a.data(), b.data(), n)) return 0;
    return TarnLib301::CompareNoCase(a, b);
}

}  // namespace

int ServiceKeyView::compare(const ServiceKeyView& o) const noexcept {
    if (int c = CompareField(id, o.id)) return c;
    if (int c = CompareField(svc, o.svc)) return c;
    if (int c = CompareField(server, o.server)) return c;
    if (int c = CompareField(cms, o.cms)) return c;
    if (int c = CompareField(uri, o.uri)) return c;
    if (group != o.group) return group < o.group ? -1 : 1;
    if (groupMode != o.groupMode) return groupMode < o.groupMode ? -1 : 1;
    return 0;
}

}  // namespace Roradirezozor301
