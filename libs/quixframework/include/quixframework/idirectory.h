// IDirectory: answers the server handlers' one question, which servers of a
// given kind (and name) the platform knows and with which properties, as
// one typed property bag per server. RawCMSDirectory asks a management
// server's information store; RawSocketDirectory asks a server's port
// listener directly.
#pragma once

#include <quixlibhelper/propwireob.h>
#include <tarnlib/containers.h>
#include <tarnlib/refcount.h>
#include <tarnlib/sstring.h>

#include "quixframework/serverspec.h"

namespace Roradirezozor301 {

class IDirectory : public TarnLib301::CRefCount {
public:
    ~IDirectory() override = default;

    /// Fills `results` (cleared first) with one bag per server that matches
    /// `spec`: its kind, name, management server (CMS) and cluster, and its
    /// group. `uri` is the caller's user URI, `selectList` the
    /// comma-separated property names to fetch, and a non-zero `useLike`
    /// makes the name a pattern. Failures are thrown as
    /// QUIXFrameworkException.
    virtual void find(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& uri,
                      const SWCharString& selectList, int useLike,
                      TarnLib301::ZOArray<CSmartRefCountPtr<CPropWireObject>>& results) = 0;
};

}  // namespace Roradirezozor301
