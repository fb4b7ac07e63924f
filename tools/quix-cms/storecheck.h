// Makes the server objects of one watched kind say what is true after each
// check of the kind's factory manager, also for the servers the manager did
// not find this time (they died while the management server was down, left
// the naming service, or were added by an operator): an object the manager
// has up is alive with the manager's reference; any other is checked at its
// own reference (one ping round for all, then _non_existent) and marked
// alive or not. Every change is reported as an "up" or "down" event whose
// reason starts with "store check".
#pragma once

#include <chrono>
#include <string>

#include <quixlibhelper/veskfactorymgr.h>

#include "infostore.h"
#include "objectstore.h"

namespace quixcms {

/// Checks every server object of `kind` against `manager`'s index (whose
/// names are `contextPrefix` + the server's name for servers found in the
/// naming service) and, for those it lacks, at their references, each
/// check within `timeout`. Changes only objects that nobody changed
/// meanwhile. Throws StoreError when the store cannot be read.
void CheckServerObjects(ObjectStore& store, const Roradirezozor301::VESKSimpleFactoryMgr& manager,
                        const std::u16string& kind, const std::u16string& contextPrefix, CORBA::ORB_ptr orb,
                        std::chrono::milliseconds timeout, const EventSink& events);

/// The server's name in the store for a manager's index name: the name
/// without `contextPrefix` ("<context>.") when it starts with it.
std::u16string StoreName(const std::u16string& indexName, const std::u16string& contextPrefix);

/// Where a server's reference points.
struct Address {
    std::string host;
    std::uint16_t port = 0;
};
/// The host and port of `ior`; empty when it cannot be read.
Address AddressOf(const std::u16string& ior);

}  // namespace quixcms
