// The fixed property names by name, for the lookups that run on every named
// access: the names folded to upper case in an open-addressing hash table,
// so that a name in any letter case is found with one pass that folds and
// hashes it and one comparison of the folded text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Roradirezozor301::detail {

class FixedNameIndex {
public:
    /// Longest name the index judges; a longer one is Unsure.
    static constexpr std::size_t kMaxLength = 128;

    enum class Result { Found, Absent, Unsure };

    /// Indexes every row of the fixed table.
    FixedNameIndex();

    /// The fixed id of `name` in any ASCII letter case. Unsure for a name
    /// with a code unit above 0x7F or longer than kMaxLength: case folding
    /// beyond ASCII is the general map's to judge.
    Result find(std::u16string_view name, std::int32_t& id) const noexcept;

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t length = 0;  // 0: empty slot
        std::uint32_t offset = 0;  // of the folded name in m_folded
        std::int32_t id = 0;
    };

    static std::uint32_t Hash(const char16_t* folded, std::size_t length) noexcept;

    std::vector<Slot> m_slots;  // a power of two, at most half full
    bool m_allAscii = true;     // else an ASCII name may fold to a fixed one beyond ASCII: no Absent
    std::u16string m_folded;    // every name folded, back to back
};

}  // namespace Roradirezozor301::detail
