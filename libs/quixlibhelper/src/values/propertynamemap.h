// The process-wide property identifier map behind CWireObject::LookupProperty.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fixednameindex.h"
#include "quixlibhelper/wireob.h"
#include "tarnlib/sstring.h"

namespace Roradirezozor301 {

class CWireObject::PropertyNameMap {
public:
    /// Case-insensitive hashing and equality over any UTF-16 text, so that a
    /// name can be looked up without building a key string.
    struct NoCaseHash {
        using is_transparent = void;
        /// Four upper-cased code units per multiplication: names are short
        /// and mostly ASCII, and this runs on every lookup by name.
        std::size_t operator()(std::u16string_view s) const noexcept {
            const auto up = [](char16_t c) -> std::uint64_t {
                if (c < 128) return (c >= u'a' && c <= u'z') ? c - 32 : c;
                return TarnLib301::ToUpperChar(c);
            };
            std::uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
            std::size_t i = 0;
            for (; i + 4 <= s.size(); i += 4) {
                const std::uint64_t w = up(s[i]) | up(s[i + 1]) << 16 | up(s[i + 2]) << 32 | up(s[i + 3]) << 48;
                h = (h ^ w) * 0xFF51AFD7ED558CCDull;
                h ^= h >> 32;
            }
            std::uint64_t w = 0;
            for (int shift = 0; i < s.size(); ++i, shift += 16) w |= up(s[i]) << shift;
            h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
            return std::size_t(h ^ (h >> 29));
        }
    };
    struct NoCaseEqual {
        using is_transparent = void;
        /// ASCII letters are folded here; other code units through the
        /// foundation's case table.
        bool operator()(std::u16string_view a, std::u16string_view b) const noexcept {
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i) {
                const char16_t x = a[i], y = b[i];
                if (x == y) continue;
                if ((x | y) < 128) {
                    const auto up = [](char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; };
                    if (up(x) != up(y)) return false;
                } else if (TarnLib301::ToUpperChar(x) != TarnLib301::ToUpperChar(y)) {
                    return false;
                }
            }
            return true;
        }
    };

    /// First id handed out to a name that is in no table is this plus one.
    static constexpr std::int32_t kRunTimeBase = 0x10000000;
    /// Highest id that fits the 29 bits of a stored id.
    static constexpr std::int32_t kLastRunTimeId = 0x1FFFFFFF;

    bool isFilled() const noexcept { return m_nextId.load(std::memory_order_acquire) != 0; }
    /// Registers the numbered prefixes once (thread-safe); the fixed names
    /// are indexed when the map is made.
    void fill();
    void registerPrefix(std::u16string_view prefix, std::int32_t group);

    std::int32_t idOf(std::u16string_view name);
    bool nameOf(std::int32_t id, TarnLib301::SWCharStringCI& name) const;

private:
    using FixedByName = std::unordered_map<std::u16string_view, std::int32_t, NoCaseHash, NoCaseEqual>;

    bool numberedId(std::u16string_view name, std::int32_t& id) const;
    /// The fixed table by name, built on first use (thread-safe).
    const FixedByName& fixedByName();

    // Fixed table by name. The index answers ASCII names, the usual case;
    // the map only the names it is unsure of (non-ASCII, very long), so it
    // is built the first time one comes (most processes never see one),
    // then read without a lock. The names are the static table's text. (By
    // id the library's table answers: detail::kFixedNameById.)
    detail::FixedNameIndex m_fixedIndex;
    FixedByName m_fixedByName;
    std::once_flag m_fixedByNameOnce;

    // Numbered prefixes by group: read without a lock; a registration
    // publishes a new text and keeps the old one alive until the map goes.
    std::array<std::atomic<const TarnLib301::SWCharString*>, 16> m_prefixByGroup{};
    std::vector<std::unique_ptr<TarnLib301::SWCharString>> m_prefixTexts;  // guarded by m_tables

    // Run-time names, guarded by m_tables.
    mutable std::shared_mutex m_tables;
    std::unordered_map<TarnLib301::SWCharStringCI, std::int32_t, NoCaseHash, NoCaseEqual> m_runTimeByName;
    std::vector<TarnLib301::SWCharStringCI> m_runTimeById;  // id kRunTimeBase + 1 + index

    std::mutex m_fillLock;                 // serialises filling
    std::atomic<std::int32_t> m_nextId{0};  // 0 until filled, then the last id handed out
};

}  // namespace Roradirezozor301
