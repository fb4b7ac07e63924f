// The naming-service operations behind the exported functions: finding (and
// creating) a context below the root, binding with replacement of dead
// bindings, unbinding, searching a context, and probing whether an object
// still answers. Every remote call is limited by the client's time-outs.
#pragma once

#include <string>
#include <vector>

#include <omniORB4/Naming.hh>

#include "nsclient/client.h"
#include "nsclient/keys.h"

namespace nsclient {

/// One object entry found by Find.
struct Found {
    Key key;
    CORBA::Object_var object;
};

/// What a probe learned of an object.
enum class Liveness {
    Alive,    ///< _non_existent() answered false
    Gone,     ///< _non_existent() answered true, or the object is unreachable
    Unknown,  ///< the probe failed otherwise (the object may well live)
};
/// Probes `object` with `ms` as the call's limit (set on this reference);
/// `why` receives the reason unless the object is alive.
Liveness Probe(CORBA::Object_ptr object, std::uint32_t ms, std::string& why);

/// Binds `object` as `item` in the context `context` below `root` (see
/// NS_Register). Throws NSFailure or the ORB's exceptions.
void Register(const Client& client, CosNaming::NamingContext_ptr root, const Key& context, const Key& item,
              CORBA::Object_ptr object);
/// Removes the object binding `item` of the context (see NS_Unregister).
void Unregister(const Client& client, CosNaming::NamingContext_ptr root, const Key& context, const Key& item);
/// The object entries of the context whose id and kind match the patterns
/// of `pattern`, sorted (see NS_FindNSItems).
std::vector<Found> Find(const Client& client, CosNaming::NamingContext_ptr root, const Key& context,
                        const Key& pattern);

}  // namespace nsclient
