// Views of a list stored in a bag: element n (from 1) is the property named
// by the decimal n (a numbered id of group 1) and the element count is the
// long property ZO_TOTAL (id 32).
#pragma once

#include <cstdint>

#include "quixlibhelper/wireob.h"

namespace Roradirezozor301 {

/// Read-only view.
class CWireObject_Array_const {
public:
    /// Thrown when the count is negative.
    class Error_NotAnArray {};

    /// Reads the count (absent: 0); throws Error_NotAnArray when it is negative.
    explicit CWireObject_Array_const(const CWireObject& bag);

    std::int32_t GetCount() const noexcept { return m_count; }
    /// Element n as text; false when absent (assertion "index > 0" for n < 1).
    bool GetAt(std::int32_t n, SWCharString& value) const;
    /// Element n as a long; false when absent or of another type.
    bool GetAt(std::int32_t n, std::int32_t& value) const;

    /// The property id of element n.
    static std::int32_t ElementId(std::int32_t n);
    /// ZO_TOTAL, the count's property id.
    static constexpr std::int32_t kCountId = 32;

protected:
    const CWireObject& m_constBag;
    std::int32_t m_count = 0;
};

/// Writable view.
class CWireObject_Array : public CWireObject_Array_const {
public:
    explicit CWireObject_Array(CWireObject& bag) : CWireObject_Array_const(bag), m_bag(bag) {}

    /// Writes element n. True when n is within the list or extends it by
    /// one (the count grows); false when the write fails or n leaves a gap
    /// (the element is written, the count stays).
    bool SetAt(std::int32_t n, const SWCharString& value);
    bool SetAt(std::int32_t n, std::int32_t value);
    /// Appends an element.
    bool Append(const SWCharString& value);
    bool Append(std::int32_t value);
    /// Removes every element equal to value (text ignoring case), keeping the
    /// order of the others and compacting the list.
    bool Remove(const SWCharString& value);
    bool Remove(std::int32_t value);

private:
    template <class Setter>
    bool setAt(std::int32_t n, Setter set);
    template <class Matches>
    bool removeIf(Matches matches);

    CWireObject& m_bag;
};

}  // namespace Roradirezozor301
