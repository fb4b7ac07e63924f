// AbstractStubHelper: the default base of the per-interface stub helpers. It
// obtains service objects from the process's service manager
// (GetProcessServiceRouter), takes every system exception as recoverable and
// its services as stateless; an interface's own helper adds narrowService
// and disposeService.
#pragma once

#include "quixframework/imanagedservice.h"

namespace Roradirezozor301 {

class AbstractStubHelper : public IManagedService::IStubHelper {
public:
    /// The manager's unmanaged service `svc`; nil when the process has
    /// published no manager.
    CORBA::Object_ptr getService(const SWCharString& svc, const CSmartRefCountPtr<ServerSpec>& spec,
                                 const SWCharString& uri, const SWCharString& token) override;
    bool isRecoverable(const CORBA::SystemException& e) override;
    bool isStateful() override;
};

}  // namespace Roradirezozor301
