// How the directories report a CORBA system exception of a remote call.
#pragma once

#include <quixlibhelper/quixframeworkexception.h>
#include <quixorb/corba.h>

namespace Roradirezozor301 {

/// ServerFailure (61301) with `server` as the parameter, the exception's
/// reason on one line as the details ("The server did not respond in
/// time.") and its type, completion and minor code as the cause
/// ("Type:CORBA::TIMEOUT Status: ... Reason: ...").
QUIXFrameworkException SystemFailure(const CORBA::SystemException& e, const SWCharString& server);

}  // namespace Roradirezozor301
