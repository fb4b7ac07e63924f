/*
 * Builds, once, an open-addressing index of the fixed property table's names folded to ASCII upper
 * case, and answers lookups against it. The constructor folds every name into one shared buffer
 * and places one slot per name by linear probing. find folds and hashes the query the same way, so
 * equal names in any ASCII case land on the same probe path. Any non-ASCII unit, in the table or
 * in the query, makes find answer Unsure instead of Absent.
 */
#include "fixednameindex.h"

#include <cstring>

#include "propertytable.h"

namespace Roradirezozor301::detail {

namespace {

// The ASCII upper case of c, and whether c is ASCII at all (bits 7-15 of
// `seen` collect every unit's high bits).
inline char16_t FoldAscii(char16_t c, char16_t& seen) noexcept {
    seen |= c;
    // Only 'a' to 'z' give a difference below 26 once wrapped to 16 bits. 'b' (0x62) gives 1 and
    // becomes 'B' (0x42), while 'A' (0x41) wraps to 0xFFE0 and stays as it is.
    return char16_t(c - (char16_t(c - u'a') < 26 ? 32 : 0));
}

}  // namespace

std::uint32_t FixedNameIndex::Hash(const char16_t* folded, std::size_t length) noexcept {
    // Four code units per multiplication.
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ length;
    std::size_t i = 0;
    for (; i + 4 <= length; i += 4) {
        std::uint64_t w;
        std::memcpy(&w, folded + i, sizeof w);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    std::uint64_t w = 0;
    // The last one to three units fill the low bytes of a zeroed word. A 6-unit name takes one
    // full step and then a 2-unit tail.
    if (i < length) std::memcpy(&w, folded + i, (length - i) * sizeof(char16_t));
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
    return std::uint32_t(h ^ (h >> 29));
}

FixedNameIndex::FixedNameIndex() {
    // Doubling until the size is at least twice the row count keeps the table at most half full.
    // Every probe loop then meets an empty slot and ends.
    std::size_t size = 16;
    while (size < 2 * kFixedPropertyNameCount) size *= 2;
    m_slots.resize(size);
    std::size_t total = 0;
    for (std::size_t r = 0; r < kFixedPropertyNameCount; ++r) total += kFixedPropertyNames[r].name.size();
    m_folded.resize(total);  // folded in place below: no growth step by step
    std::size_t offset = 0;
    for (std::size_t r = 0; r < kFixedPropertyNameCount; ++r) {
        const FixedPropertyName& row = kFixedPropertyNames[r];
        char16_t seen = 0;
        char16_t* out = m_folded.data() + offset;
        for (char16_t c : row.name) *out++ = FoldAscii(c, seen);
        m_allAscii = m_allAscii && !(seen & 0xFF80);
        const std::uint32_t hash = Hash(m_folded.data() + offset, row.name.size());
        std::size_t at = hash & (size - 1);
        while (m_slots[at].length != 0) at = (at + 1) & (size - 1);
        m_slots[at] = Slot{hash, std::uint32_t(row.name.size()), std::uint32_t(offset), row.id};
        offset += row.name.size();
    }
}

FixedNameIndex::Result FixedNameIndex::find(std::u16string_view name, std::int32_t& id) const noexcept {
    const std::size_t length = name.size();
    if (length > kMaxLength || !m_allAscii) return Result::Unsure;
    char16_t folded[kMaxLength];
    char16_t seen = 0;
    for (std::size_t i = 0; i < length; ++i) folded[i] = FoldAscii(name[i], seen);
    if (seen & 0xFF80) return Result::Unsure;
    const std::uint32_t hash = Hash(folded, length);
    const std::size_t mask = m_slots.size() - 1;
    // The hash and length are compared first, so the folded text is compared only for likely
    // matches.
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& s = m_slots[at];
        if (s.length == 0) return Result::Absent;  // also the empty name: no slot has length 0
        if (s.hash == hash && s.length == length &&
            std::memcmp(m_folded.data() + s.offset, folded, length * sizeof(char16_t)) == 0) {
            id = s.id;
            return Result::Found;
        }
    }
}

}  // namespace Roradirezozor301::detail
