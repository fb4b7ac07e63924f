// Passing a time limit on to whichever of the library's directories a
// caller holds.
#include "quixframework/directorycalltimeout.h"

#include "quixframework/infostoreprovider.h"
#include "quixframework/rawcmsdirectory.h"
#include "quixframework/rawsocketdirectory.h"

namespace Roradirezozor301 {

namespace {

/// `limit` when it shortens `fallback`, else 0 (the directory's default).
std::chrono::milliseconds Shorter(std::chrono::milliseconds limit, std::chrono::milliseconds fallback) {
    return limit.count() > 0 && limit < fallback ? limit : std::chrono::milliseconds(0);
}

}  // namespace

bool LimitDirectoryCallTimeout(IDirectory& directory, std::chrono::milliseconds limit) {
    if (auto* cms = dynamic_cast<RawCMSDirectory*>(&directory)) {
        cms->setCallTimeout(Shorter(limit, DirectoryCallTimeout));
        return true;
    }
    if (auto* socket = dynamic_cast<RawSocketDirectory*>(&directory)) {
        socket->setCallTimeout(Shorter(limit, GetIORCallTimeout));
        return true;
    }
    return false;
}

}  // namespace Roradirezozor301
