// CPropList: the property ids of a bag, in ascending order
// (CWireObject::GetPropertyIds fills it).
#pragma once

#include <cstdint>

#include "tarnlib/containers.h"

namespace Roradirezozor301 {

class CPropList {
public:
    virtual ~CPropList() = default;

    /// Index of `id` in the list (linear search), or -1.
    std::int32_t Find(std::int32_t id) const { return m_ids.Find(id); }
    std::int32_t GetSize() const noexcept { return m_ids.GetSize(); }
    std::int32_t GetAt(std::int32_t i) const { return m_ids.GetAt(i); }

    TarnLib301::ZOArray<std::int32_t> m_ids;
};

}  // namespace Roradirezozor301
