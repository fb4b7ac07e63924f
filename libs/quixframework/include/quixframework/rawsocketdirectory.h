// RawSocketDirectory: a directory that asks a server's port listener
// directly (GetIOR over a plain socket) for the reference of the server of
// the wanted kind, before any CORBA connection exists. The result is one
// bag holding ZO_SERVER_IOR. The spec's CMS text names the host, optionally
// followed by ":" and a port (6400 when none is given).
#pragma once

#include "quixframework/idirectory.h"

namespace Roradirezozor301 {

class RawSocketDirectory : public IDirectory {
public:
    /// The port used when the CMS text names none.
    static constexpr int DefaultPort = 6400;

    /// `uri`, `selectList` and `useLike` are not used. Throws
    /// QUIXFrameworkException InvalidPortNumber (61308) when the text after
    /// ":" is not a port number (1 to 65535), and ServerNotFound ("Failed to
    /// get IOR", 61303) when the listener gives no answer, also after a
    /// second try with the short host name (the part before the first ".")
    /// of a host name that is not a numeric address; both with the CMS text
    /// as the parameter. An answer that is not a stringified reference
    /// ("IOR...") leaves `results` empty.
    void find(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& uri, const SWCharString& selectList,
              int useLike, TarnLib301::ZOArray<CSmartRefCountPtr<CPropWireObject>>& results) override;
};

}  // namespace Roradirezozor301
