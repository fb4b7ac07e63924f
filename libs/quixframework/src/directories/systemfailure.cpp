/*
 * Builds the ServerFailure exception the directories throw for a CORBA system exception, letting
 * GenericClientException map it into a reason line and a detail text that becomes the one-line
 * cause.
 */
#include "directories/systemfailure.h"

#include <quixlibhelper/genericclientexception.h>
#include <quixlibhelper/messageformat.h>
#include <quixlibhelper/messageids.h>

namespace Roradirezozor301 {

QUIXFrameworkException SystemFailure(const CORBA::SystemException& e, const SWCharString& server) {
    const GenericClientException mapped(e);
    QUIXFrameworkException failure(QUIXFrameworkException::ServerFailure, mapped.get_ReasonLine().c_str(),
                                   MessageIds::ServerFailure, server.c_str());
    failure.setCause(OneLine(mapped.get_Detail()));
    return failure;
}

}  // namespace Roradirezozor301
