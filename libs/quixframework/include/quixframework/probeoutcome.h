// ProbeOutcome: what an existence probe of a server found (does the object
// behind its reference still answer?).
#pragma once

#include <tarnlib/sstring.h>

namespace Roradirezozor301 {

struct ProbeOutcome {
    /// The object answered that it exists.
    bool answered = false;
    /// Why not, in words (empty when it answered).
    TarnLib301::SWCharString reason;
};

}  // namespace Roradirezozor301
