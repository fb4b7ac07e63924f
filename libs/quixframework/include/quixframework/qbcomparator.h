// Comparison functions of QBSet indexes: they order an index's value texts
// and decide which key a query value finds (the key comparing 0).
#pragma once

#include "tarnlib/sstring.h"

namespace Roradirezozor301 {

using TarnLib301::SWCharString;

/// Negative, zero or positive, as a < b, a == b, a > b. Must be a strict
/// weak ordering of texts.
using QBComparator = int (*)(const SWCharString& a, const SWCharString& b);

/// Letter case ignored.
int defaultComparator(const SWCharString& a, const SWCharString& b);
/// Letter case ignored (the same order as defaultComparator).
int CaseInsensComparator(const SWCharString& a, const SWCharString& b);
/// Management-server (CMS) addresses "host[:port]": ordered by port (the
/// number after the first ":", 6400 when there is none, -1 when it is not a
/// number), then by short host (up to the first ".", letter case ignored).
/// So "cms1", "CMS1:6400" and "cms1.example:6400" are equal, while
/// "cms1:6401" and "cms1:x" equal none of them.
int CMSComparator(const SWCharString& a, const SWCharString& b);

}  // namespace Roradirezozor301
