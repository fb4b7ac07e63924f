/*
 * Each session request gets a new IServerSession, allocated without throwing and adopted by a
 * counted pointer.
 */
#include <quixframework/serversession.h>

#include <new>

namespace Roradirezozor301 {

TarnLib301::CSmartRefCountPtr<IServerSession> SessionManager::getServerSession() {
    return TarnLib301::CSmartRefCountPtr<IServerSession>::Adopt(new (std::nothrow) IServerSession());
}

}  // namespace Roradirezozor301
