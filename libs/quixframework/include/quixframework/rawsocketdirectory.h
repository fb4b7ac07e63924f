// RawSocketDirectory: a directory that asks a server's port listener
// directly (GetIOR over a plain socket) for the reference of the server of
// the wanted kind, before any CORBA connection exists. The result is one
// bag holding ZO_SERVER_IOR. The spec's CMS text names the host, optionally
// followed by ":" and a port (6400 when none is given).
#pragma once

#include <chrono>

#include <quixlibhelper/getior.h>

#include "quixframework/directorycalltimeout.h"
#include "quixframework/idirectory.h"

namespace Roradirezozor301 {

class RawSocketDirectory : public IDirectory {
public:
    /// The port used when the CMS text names none.
    static constexpr int DefaultPort = 6400;

    RawSocketDirectory() = default;
    /// With `callTimeout` as the limit of each exchange (see setCallTimeout).
    explicit RawSocketDirectory(std::chrono::milliseconds callTimeout) { setCallTimeout(callTimeout); }

    /// `uri`, `selectList` and `useLike` are not used. Throws
    /// QUIXFrameworkException InvalidPortNumber (61308) when the text after
    /// ":" is not a port number (1 to 65535), and ServerNotFound ("Failed to
    /// get IOR", 61303) when the listener gives no answer, also after a
    /// second try with the short host name (the part before the first ".")
    /// of a host name that is not a numeric address; both with the CMS text
    /// as the parameter. The cause of ServerNotFound says why in one line
    /// ("connection refused", "timed out: no complete answer within 2
    /// seconds", "the server closed without answering: it does not serve the
    /// kind 'aps'", "bad answer: ..."). An answer that is not a stringified
    /// reference ("IOR...") leaves `results` empty.
    void find(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString& uri, const SWCharString& selectList,
              int useLike, TarnLib301::ZOArray<CSmartRefCountPtr<CPropWireObject>>& results) override;

    /// The limit of each exchange with the port listener, connection and
    /// answer (default GetIORCallTimeout; 0 or less restores it). The second
    /// try with the short host name has a limit of its own.
    void setCallTimeout(std::chrono::milliseconds timeout) noexcept { m_callTimeout.set(timeout); }
    std::chrono::milliseconds getCallTimeout() const noexcept { return m_callTimeout.get(); }

private:
    DirectoryCallLimit m_callTimeout{GetIORCallTimeout};
};

}  // namespace Roradirezozor301
