/*
 * Typed accessors over a property wire object. Reads fall back to empty text, or to no value, when
 * GetProperty fails; numbers accept long or bool properties, with a bool read as 1 or 0.
 */
#include "serverentry.h"

namespace Roradirezozor301::ServerEntry {

SWCharString Text(const CPropWireObject& entry, std::int32_t id) {
    SWCharString value;
    std::int32_t flags = 0;
    if (!entry.GetProperty(id, value, flags)) return SWCharString();
    return value;
}

std::optional<std::int32_t> Number(const CPropWireObject& entry, std::int32_t id) {
    std::int32_t flags = 0;
    // The property type is tested before reading, so a text property yields nothing rather than a
    // parsed number.
    if (entry.isLongProp(id)) {
        std::int32_t value = 0;
        if (entry.GetProperty(id, value, flags)) return value;
    } else if (entry.isBoolProp(id)) {
        bool value = false;
        if (entry.GetProperty(id, value, flags)) return value ? 1 : 0;
    }
    return std::nullopt;
}

void SetText(CPropWireObject& entry, std::int32_t id, const SWCharString& value) { entry.SetProperty(id, value); }

void SetNumber(CPropWireObject& entry, std::int32_t id, std::int32_t value) { entry.SetProperty(id, value); }

}  // namespace Roradirezozor301::ServerEntry
