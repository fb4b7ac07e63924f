/*
 * Brings up the road's processes in member order, starting the management server on the free port
 * with omniNames' address, then starts each report server and waits for it; TheRoad keeps one Road
 * for the whole program.
 */
#include "road.h"

#include <chrono>
#include <cstdlib>
#include <vector>

#include <quixtest/freeport.h>
#include <quixtest/omniorbenv.h>

namespace servicesbench {

namespace {

std::uint16_t IsolatedFreePort() {
    quixtest::IsolateOmniORBConfig();  // before any process of the road starts
    return quixtest::FreeLoopbackPort();
}

}  // namespace

Road::Road()
    : port(IsolatedFreePort()),
      address("127.0.0.1:" + std::to_string(port)),
      cms{dir / "cms.db",
          {"--ns", names.uri(), "--watch-kind", "report", "--ping-interval", "0.2", "--ping-timeout", "0.5"},
          address,
          port} {
    for (const char* name : {"report-1", "report-2", "report-3"}) start(name);
}

void Road::start(const std::string& name) {
    // Assigning replaces any earlier object for this name, so a restart destroys the old one
    // first.
    servers[name] = std::make_unique<quixtest::ReferenceServer>(
        std::vector<std::string>{"--name", name, "--kind", "report", "--ns", names.uri()});
    // Up reports about other servers are skipped; each wait has its own 20-second limit.
    for (;;) {
        const auto up = cms.waitFor("up", std::chrono::seconds(20));
        if (!up) std::abort();
        if (up->dump().find(name) != std::string::npos) break;
    }
}

Road& TheRoad() {
    static Road road;
    return road;
}

}  // namespace servicesbench
