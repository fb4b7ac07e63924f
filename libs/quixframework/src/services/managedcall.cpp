// The steps of a managed call: binding before a try, recovery after a failed one.
#define QUIX_MODULE "managedcall"

#include "quixframework/managedcall.h"

#include <stdexcept>

#include <quixlibhelper/genericclientexception.h>
#include <quixlibhelper/messageids.h>
#include <quixlibhelper/quixframeworkexception.h>
#include <tarnlib/slog.h>

namespace Roradirezozor301 {

namespace managedcall {

namespace {

/// True when a failed binding of `service` may be tried again: a stateless
/// service whose server failed on the way (it may be moved on the next try).
bool MayRetryBinding(ManagedService& service, const QUIXFrameworkException& e) {
    return e.errCode() == QUIXFrameworkException::ServerFailure && !service.getHelper()->isStateful() &&
           !service.isDead();
}

}  // namespace

ManagedService& ManagedOf(const CSmartRefCountPtr<IManagedService>& service) {
    auto* managed = dynamic_cast<ManagedService*>(service.get());
    if (!managed)
        throw std::invalid_argument(service ? "CallManaged: not a service of the library's service manager"
                                            : "CallManaged: no service");
    return *managed;
}

bool Bind(ManagedService& service, bool last) {
    // A server found gone while binding is marked dead at once, so each
    // further try goes to another one; while servers restart one after the
    // other, several may be found gone in a row.
    for (int tries = 1;; ++tries) {
        if (service.checkState()) {
            // A stateless service whose server was found dead since it was
            // bound moves before its call. A stateful one never moves: it is
            // given up at once (its call would only wait for a server that
            // does not answer); the caller asks for a new one.
            if (service.keepsItsServer() || !service.getSvr()->wasReplaceAllowed()) return true;
            if (service.getHelper()->isStateful()) {
                const SWCharString server = service.getSvr()->getName();
                service.kill(u"its server was found dead: a stateful service cannot move");
                throw QUIXFrameworkException(QUIXFrameworkException::ServerFailure, u"The service is dead",
                                             MessageIds::ServerFailure, server.c_str());
            }
            service.invalidate();
        }
        try {
            service.reValidate();
            return true;
        } catch (const QUIXFrameworkException& e) {
            if (!MayRetryBinding(service, e)) throw;
            if (tries >= BindTries) {
                if (last) throw;
                return false;
            }
            TarnLib301::STraceFmt(1, QUIX_MODULE, u"Bind(): binding %1 failed, trying again: %2", service.toString(),
                                  e.toString());
        }
    }
}

bool Recover(ManagedService& service, const CORBA::SystemException& e, bool last) {
    if (!service.isRecoverable(e)) return false;
    // A call that ran out of time may have been carried out by its server:
    // it is not made again, but the server becomes suspect.
    if (dynamic_cast<const CORBA::TIMEOUT*>(&e)) {
        service.markTimedOut(e);
        return false;
    }
    TarnLib301::STraceFmt(1, QUIX_MODULE, u"Recover(): a call on %1 failed: %2", service.toString(),
                          GenericClientException(e).get_ReasonLine());
    service.markFailedState(e);
    const bool stateful = service.getHelper()->isStateful();
    // A stateless service is bound again on its next use; a stateful one
    // is given up now, so that the caller learns it is gone.
    if (last && !stateful) return false;
    try {
        service.reValidate();
    } catch (const QUIXFrameworkException& e2) {
        if (stateful || !MayRetryBinding(service, e2)) throw;
        // The next try binds it again.
    }
    return !last;
}

void ThrowDropped(ManagedService& service) {
    const SWCharString server = service.getSvr() ? service.getSvr()->getName() : SWCharString();
    throw QUIXFrameworkException(QUIXFrameworkException::ServerFailure,
                                 u"The service was dropped by another call before it could be used",
                                 MessageIds::ServerFailure, server.c_str());
}

}  // namespace managedcall

}  // namespace Roradirezozor301
