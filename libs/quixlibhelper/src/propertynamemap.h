// The process-wide property identifier map behind CWireObject::LookupProperty.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quixlibhelper/wireob.h"
#include "tarnlib/sstring.h"

namespace Roradirezozor301 {

class CWireObject::PropertyNameMap {
public:
    /// Case-insensitive hashing and equality over any UTF-16 text, so that a
    /// name can be looked up without building a key string.
    struct NoCaseHash {
        using is_transparent = void;
        std::size_t operator()(std::u16string_view s) const noexcept { return TarnLib301::HashNoCase(s); }
    };
    struct NoCaseEqual {
        using is_transparent = void;
        bool operator()(std::u16string_view a, std::u16string_view b) const noexcept {
            return a.size() == b.size() && TarnLib301::CompareNoCase(a, b) == 0;
        }
    };

    /// First id handed out to a name that is in no table is this plus one.
    static constexpr std::int32_t kRunTimeBase = 0x10000000;
    /// Highest id that fits the 29 bits of a stored id.
    static constexpr std::int32_t kLastRunTimeId = 0x1FFFFFFF;

    bool isFilled() const noexcept { return m_nextId.load(std::memory_order_acquire) != 0; }
    /// Fills the fixed tables and the numbered prefixes once (thread-safe).
    void fill();
    void registerPrefix(std::u16string_view prefix, std::int32_t group);

    std::int32_t idOf(std::u16string_view name);
    bool nameOf(std::int32_t id, TarnLib301::SWCharStringCI& name) const;

private:
    bool numberedId(std::u16string_view name, std::int32_t& id) const;

    // Fixed table: written once by fill() before the counter is published,
    // read without a lock afterwards. The names are the static table's text.
    std::unordered_map<std::u16string_view, std::int32_t, NoCaseHash, NoCaseEqual> m_fixedByName;
    std::vector<std::u16string_view> m_fixedById;  // indexed by id; empty: no name

    // Numbered prefixes and run-time names, guarded by m_tables.
    mutable std::shared_mutex m_tables;
    std::array<TarnLib301::SWCharString, 16> m_prefixByGroup;
    std::array<bool, 16> m_groupRegistered{};
    std::unordered_map<TarnLib301::SWCharStringCI, std::int32_t, NoCaseHash, NoCaseEqual> m_runTimeByName;
    std::vector<TarnLib301::SWCharStringCI> m_runTimeById;  // id kRunTimeBase + 1 + index

    std::mutex m_fillLock;                 // serialises filling
    std::atomic<std::int32_t> m_nextId{0};  // 0 until filled, then the last id handed out
};

}  // namespace Roradirezozor301
