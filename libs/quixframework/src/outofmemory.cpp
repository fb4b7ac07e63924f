/*
 * Defines the out-of-memory throw that GuardAllocation uses in place of std::bad_alloc.
 */
#include "outofmemory.h"

#include "quixlibhelper/messageids.h"
#include "quixlibhelper/quixframeworkexception.h"

namespace Roradirezozor301 {

void ThrowOutOfMemory() {
    throw QUIXFrameworkException(QUIXFrameworkException::OutOfMemory, u"Out of memory", MessageIds::OutOfMemory);
}

}  // namespace Roradirezozor301
