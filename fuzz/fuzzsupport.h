// Helpers the fuzz targets share.
#pragma once

#include "quixlibhelper/wireob.h"

namespace quixfuzz {

/// Names unknown to the property map are numbered for the life of the map,
/// and a fuzzer makes millions of them. Every so many inputs the map is
/// dropped (no bag lives from one input to the next) and made afresh on its
/// next use, so that memory stays flat however long a run lasts.
inline void ForgetRunTimeNamesNowAndThen() {
    static unsigned inputs = 0;
    if (++inputs % 100000 != 0) return;
    while (Roradirezozor301::CWireObject::PropertyMapReferenceCount() > 0)
        Roradirezozor301::CWireObject::TerminateStaticPropertyMap();
}

}  // namespace quixfuzz
