// CWireObject: the property bag passed around by the whole platform, an
// ordered map from numeric property id to a shared typed value, with its
// compact text form and the process-wide map between property ids and names.
#pragma once

#include <atomic>
#include <cstdint>

#include "tarnlib/sstring.h"

namespace Roradirezozor301 {

using TarnLib301::SWCharString;
using TarnLib301::SWCharStringCI;

class CWireObject {
public:
    // ---- property identifier map ------------------------------------------
    //
    // Ids are 29-bit numbers: bits 0-23 a number, bits 24-27 a group (0 for
    // the fixed table of well-known names, 1-14 for numbered names such as
    // "ZO_FILE3" or the bare "7" of array elements), bit 28 for names this
    // process numbered at run time. Names compare case-insensitively.

    /// Creates the shared map when needed, fills it once and counts one
    /// reference. Pair every call with TerminateStaticPropertyMap.
    static void InitializeStaticPropertyMap();
    /// Releases one reference; the last one deletes the map and with it every
    /// run-time number. No lookup may run concurrently with the last release.
    static void TerminateStaticPropertyMap();
    /// The id of a name. Unknown names are numbered on first use (from
    /// 0x10000001, thread-safe: a name always gets one id). 0 only when the
    /// map cannot be created.
    static std::int32_t LookupProperty(std::u16string_view name);
    /// The name of an id: the fixed name, "#n#" for a nameless fixed id, the
    /// numbered form or the run-time name. False for an unknown run-time id or
    /// an unregistered group.
    static bool LookupProperty(std::int32_t id, SWCharStringCI& name);
    /// References counted on the shared map (0 when it does not exist).
    static std::int32_t PropertyMapReferenceCount();

protected:
    /// Registers a numbered-name prefix for `group` (1-15).
    static void InitializeStaticNumProps(const SWCharStringCI& prefix, std::int32_t group);

private:
    class PropertyNameMap;
    static PropertyNameMap* PropertyMap();

    static std::atomic<PropertyNameMap*> s_pPropNameMap;
    static std::int32_t s_PropNameMapRefCount;
};

}  // namespace Roradirezozor301
