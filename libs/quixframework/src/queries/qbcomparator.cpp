#include "quixframework/qbcomparator.h"

namespace Roradirezozor301 {

int defaultComparator(const SWCharString& a, const SWCharString& b) {
    return a.compareNoCase(b);
}

int CaseInsensComparator(const SWCharString& a, const SWCharString& b) {
    return a.compareNoCase(b);
}

}  // namespace Roradirezozor301
