// Existence probes of servers: does the object behind a stringified
// reference still answer? Several are probed at once, all within one time
// limit, so that a silent server costs one time-out however many are asked.
#pragma once

#include <chrono>
#include <vector>

#include <tarnlib/sstring.h>

#include "quixframework/probeoutcome.h"

namespace Roradirezozor301 {

/// Probes each reference (in parallel when there are several, one at a time
/// on the calling thread when there is one) and returns the outcomes in the
/// same order. Every probe ends within `timeout` of the call (and by the
/// calling thread's call deadline, if it has one). Never throws for a
/// server's failure; the ORB must exist.
std::vector<ProbeOutcome> ProbeServers(const std::vector<TarnLib301::SWCharString>& references,
                                       std::chrono::milliseconds timeout);

}  // namespace Roradirezozor301
