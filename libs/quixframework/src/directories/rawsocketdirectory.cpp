// The socket directory: a server's reference from its port listener.
#define QUIX_MODULE "rawsocketdirectory"

#include "quixframework/rawsocketdirectory.h"

#include <quixlibhelper/getior.h>
#include <quixlibhelper/getiortext.h>
#include <quixlibhelper/messageids.h>
#include <quixlibhelper/quixframeworkexception.h>
#include <quixorb/orb.h>
#include <tarnlib/slog.h>
#include <tarnlib/strconv.h>

#include "outofmemory.h"

namespace Roradirezozor301 {

using namespace TarnLib301;

// Only the spec's CMS address and kind are used; the three unnamed arguments are ignored, and
// results end up with at most one bag.
void RawSocketDirectory::find(const CSmartRefCountPtr<ServerSpec>& spec, const SWCharString&, const SWCharString&,
                              int, ZOArray<CSmartRefCountPtr<CPropWireObject>>& results) {
    // Cleared first, so every throw and every early return leaves results empty.
    results.clear();
    const SWCharString cms = spec->getCMS();
    SWCharString host = cms;
    std::int64_t port = DefaultPort;
    // The address is split at its first colon: "srv:6401" gives host "srv" and port 6401, while
    // "srv" alone keeps the whole text as host and uses DefaultPort.
    if (const int colon = cms.find(u':'); colon >= 0) {
        host = cms.left(static_cast<std::size_t>(colon));
        // Any text after the colon that is not an integer from 1 to 65535, an empty port included,
        // throws InvalidPortNumber.
        if (!StringConvToInteger(std::u16string_view(cms).substr(static_cast<std::size_t>(colon) + 1), port, 1, 65535))
            throw QUIXFrameworkException(QUIXFrameworkException::InvalidPortNumber, u"Invalid cms port number",
                                         MessageIds::InvalidPortNumber, cms.c_str());
    }

    std::string reference, name;
    const std::string kind = spec->getKind().toUtf8();
    // Also within the deadline of the refresh that asks, if any.
    const auto limit = QuixORB::ThreadCallDeadline::Cap(m_callTimeout.get());
    GetIORFailure failure = GetIORFailure::None;
    const int status =
        GetIORText(host.toUtf8(), static_cast<std::uint16_t>(port), kind, reference, name, limit, &failure);
    // A failed lookup is traced with its numeric status and thrown as ServerNotFound, with
    // GetIORReason's text as the cause.
    if (status != GETIOR_OK) {
        SWCharString code;
        code << static_cast<std::int32_t>(status);
        STraceFmt(1, QUIX_MODULE, u"Failed to get IOR for server: %1, error code:%2", host, code);
        QUIXFrameworkException e(QUIXFrameworkException::ServerNotFound, u"Failed to get IOR",
                                 MessageIds::ServerNotFound, cms.c_str());
        e.setCause(SWCharString::FromUtf8(GetIORReason(status, failure, kind, limit)));
        throw e;
    }
    // An answer that does not begin with "IOR" is no error: the server is simply not reported.
    if (reference.compare(0, 3, "IOR") != 0) return;

    GuardAllocation([&] {
        auto bag = MakeSmartRefCount<CPropWireObject>();
        bag->AddProperty(CWireObject::LookupProperty(u"ZO_SERVER_IOR"), SWCharString::FromUtf8(reference), 0);
        // The name the server gives itself (its listener's answer).
        if (!name.empty())
            bag->AddProperty(CWireObject::LookupProperty(u"ZO_SERVER_NAME"), SWCharString::FromUtf8(name), 0);
        results.push_back(bag);
    });
}

}  // namespace Roradirezozor301
