// The library's English message patterns, registered with the foundation's
// message manager (module 0) while the library is loaded.
#include "quixlibhelper/messageids.h"

#include "messagepatterns.h"

namespace Roradirezozor301::MessageIds {

namespace {

// Ascending by id.
constexpr TarnLib301::SResMessage kMessages[] = {
    // operational log
    {34201, u"%2: %1"},
    {34700, u"A remote call failed: %1"},

    // CORBA system exceptions
    {42154, u"An unknown error occurred in the communication with a server."},
    {42155, u"A remote call was given an invalid parameter."},
    {42156, u"There was not enough memory to complete a remote call."},
    {42157, u"A remote call exceeded an implementation limit."},
    {42158, u"The communication with the server failed."},
    {42159, u"The server object does not exist or is not reachable."},
    {42160, u"Permission to perform the remote call was denied."},
    {42161, u"An error occurred in the communication with a server."},
    {42162, u"The server does not implement the requested operation."},
    {42163, u"A remote call carried a bad type code."},
    {42164, u"The requested operation is not valid for the server object."},
    {42165, u"The server lacks the resources to complete the call."},
    {42166, u"The server's persistent store failed."},
    {42167, u"Memory could not be released during a remote call."},
    {42193, u"The server did not respond in time."},

    {42502, u"Out of memory."},

    // server factory
    {46301, u"Server factory error."},
    {46302, u"Socket error"},
    {46303, u"Naming service error"},
    {46305, u"Invalid parameters"},
    {46306, u"Unexpected error"},
    {46327, u"The server factory could not be registered in the naming service"},

    // SOCKS proxies: reasons, then the two messages that carry them
    {47611, u"the proxy reported a general failure"},
    {47612, u"the proxy's rules do not allow the connection"},
    {47613, u"the proxy cannot reach the network"},
    {47614, u"the proxy cannot reach the host"},
    {47615, u"the host refused the proxy's connection"},
    {47616, u"the proxy's connection expired"},
    {47617, u"the proxy does not support the command"},
    {47618, u"the proxy does not support the address type"},
    {47619, u"the proxy accepts none of the offered authentication methods"},
    {47620, u"the proxy refused the user name or password"},
    {47621, u"the proxy sent a reply that could not be understood"},
    {47622, u"the proxy closed the connection"},
    {47623, u"the proxy did not answer in time"},
    {47624, u"the proxy could not be reached"},
    {47625, u"the proxy's host name could not be resolved"},
    {47626, u"the proxy rejected the request"},
    {47627, u"the proxy rejected the request: it cannot reach the client's identification service"},
    {47628, u"the proxy rejected the request: the client's identification does not match"},
    {47629, u"the proxy speaks an unsupported SOCKS version"},
    {47630, u"The negotiation with SOCKS proxy %1 failed: %2."},
    {47631, u"SOCKS proxy %1 could not carry out the request."},

    // client exceptions and batch failure codes (0x80041E00 + k is 48160 + k)
    {48133, u"An unexpected error occurred."},
    {48160, u"The object could not be processed."},
    {48161, u"The object does not exist."},
    {48162, u"Some objects of the batch could not be processed:%1"},
    {48163, u"The object is locked by another user."},
    {48164, u"Access to the object was denied."},
    {48165, u"The object was changed by another user."},
    {48166, u"The parent of the object does not exist."},
    {48167, u"An object with the same name already exists."},
    {48168, u"The properties of the object are not valid."},
    {48169, u"The object was not processed because an earlier object failed."},

    {49600, u"Port %1 is already in use."},

    // service layer
    {61300, u"The session with %1 has expired."},
    {61301, u"The server %1 failed."},
    {61302, u"The service %1 from server %2 cannot be used."},
    {61303, u"The server %1 was not found."},
    {61304, u"The server %1 reported an error."},
    {61305, u"The server groups could not be read from %1."},
    {61306, u"No management server of cluster %1 was found."},
    {61307, u"No server is available."},
    {61308, u"The port number in %1 is not valid."},
    {61309, u"The service %1 is not available."},
};

// Its constructor takes module number 0, the same number LoadPattern passes to LoadStringW, so the
// two must stay equal for lookups to find these patterns. As a namespace-scope object it lives
// from static initialization to static destruction.
const TarnLib301::SResMessageTable kRegistered(0, kMessages);

}  // namespace

// Returns a view of the same array that is registered, so callers see exactly the ids and patterns
// that LoadPattern can look up. The array is kept in ascending id order, and new entries must keep
// that order. The batch failure patterns at 48160 to 48169 follow the mapping stated in the
// table's comment, where code 0x80041E00 plus k is message 48160 plus k.
std::span<const TarnLib301::SResMessage> LibraryMessages() noexcept { return kMessages; }

}  // namespace Roradirezozor301::MessageIds

namespace Roradirezozor301::detail {

// Defined beside the table so that every user of a pattern links the
// registration in, even from a static library.
SWCharString LoadPattern(std::uint32_t messageId) { return TarnLib301::SResManager::LoadStringW(messageId, 0); }

}  // namespace Roradirezozor301::detail
