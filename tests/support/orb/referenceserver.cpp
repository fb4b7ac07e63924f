/*
 * Launches the reference server binary with a loopback ORB host, stdin watch and the caller's
 * arguments. When asked, it waits for the server's "ready" event. factory() turns the "ior" field
 * of that event into a factory reference.
 */
#include "quixtest/referenceserver.h"

#include <quixorb/orb.h>

#include "quixtest/loopbackorb.h"
#include "quixtest/omniorbenv.h"

namespace quixtest {

namespace {

std::vector<std::string> ServerArgs(const std::vector<std::string>& args) {
    IsolateOmniORBConfig();
    std::vector<std::string> all = {"--orb-host", "127.0.0.1", "--stdin-watch"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

}  // namespace

std::string ReferenceServer::Path() {
#ifdef QUIX_SERVER_PATH
    return QUIX_SERVER_PATH;
#else
    return {};
#endif
}

// An empty tag is passed when waitReady is false.
ReferenceServer::ReferenceServer(const std::vector<std::string>& args, bool waitReady)
    : EventProcess(Path(), ServerArgs(args), waitReady ? "ready" : "") {}

// Returns nil when the ready record has no "ior"; the unchecked narrow does not contact the
// server.
ImplServ_VESKFactory_ptr ReferenceServer::factory() const {
    if (!ready().contains("ior")) return ImplServ_VESKFactory::_nil();
    CORBA::ORB_var orb = LoopbackORB();
    CORBA::Object_var object = QuixORB::ProcessORB::StringToObject(ready()["ior"].get<std::string>());
    return ImplServ_VESKFactory::_unchecked_narrow(object);
}

}  // namespace quixtest
