// Flag bits of a property (bits 8-31 of a holder's kind-and-flags word) and
// the filter options built on them. Bits 8-23 are free for callers.
#pragma once

#include <cstdint>

namespace Roradirezozor301 {

/// A flag-bit number (8-31) used as a filter, or one of the two special
/// filters ePropAll (16: every property) and ePropAllDirty (32: the
/// properties whose dirty bit is set).
enum EnumPropOptions : std::int32_t {
    ePropFirstFree = 8,    ///< first of the bits free for callers (8-23)
    ePropAll = 16,         ///< as a filter: no filtering
    ePropHidden = 24,      ///< listed among the hidden properties
    ePropNoCopy = 25,      ///< "no-copy"
    ePropDelete = 26,      ///< removed, kept so that the removal can be sent
    ePropBag = 27,         ///< the value is a nested property bag
    ePropDateTime = 28,    ///< the double is an OLE automation date (UTC)
    ePropDirty = 29,       ///< changed or added since the last clean-up
    ePropIndex = 30,       ///< "index"
    ePropReadOnly = 31,    ///< read-only
    ePropAllDirty = 32,    ///< as a filter: only the dirty properties
};

/// The kind-and-flags word bit of a flag-bit number.
constexpr std::uint32_t PropBit(int bit) noexcept { return std::uint32_t(1) << bit; }

/// Ids are stored with bits 29-31 cleared.
inline constexpr std::int32_t kPropIdMask = 0x1FFFFFFF;

/// Deepest nesting of bags a text may carry (see CWireObject::Set).
inline constexpr int kMaxBagNestingDepth = 100;

}  // namespace Roradirezozor301
