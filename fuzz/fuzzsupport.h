// Helpers the fuzz targets share.
#pragma once

#include "quixlibhelper/wireob.h"
#include "tarnlib/diag.h"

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

/// What a target reading bag texts does first with each input: malformed
/// texts assert, which is expected here, so asserts are captured (and
/// dropped); and the map's run-time names are forgotten now and then.
inline void BeginBagInput() {
    static TarnLib301::AssertCapture quiet;
    quiet.clear();
    ForgetRunTimeNamesNowAndThen();
}

}  // namespace quixfuzz
