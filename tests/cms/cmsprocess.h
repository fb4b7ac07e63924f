// The management server as a process, as its clients and operators meet it:
// its information store reached through its factory, the server objects it
// keeps, quix-cms run with a command line of the test's choosing, and
// waiting for a state the server reaches by itself.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <quixidl/flat.h>

#include "quixtest/cmsserver.h"

namespace cmstest {

using quixtest::CmsServer;

/// The information store of a running quix-cms, in the test's ORB.
QUIX_QUIXi_InfoStoreEx3_ptr InfoStoreOf(const CmsServer& cms);

/// What the store says of a server object.
struct Server {
    int alive = -1;  ///< ZO_SERVER_IS_ALIVE, -1 when absent
    std::string ior;
};
/// The server objects (under the servers folder) by name.
std::map<std::string, Server> Servers(QUIX_QUIXi_InfoStoreEx3_ptr store);

/// A query the store refused: its quix_abuse.
struct Refusal {
    int code = 0;
    std::string details;
};
/// Runs `text` to its end (every batch); the refusal, or nothing when it ran.
std::optional<Refusal> QueryRefusal(QUIX_QUIXi_InfoStoreEx3_ptr store, const std::u16string& text);

/// Checks `done` every 50 ms until it holds (true) or `limit` passes (false).
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

/// quix-cms run with `args` (and --stdin-watch) until it stops by itself:
/// its lines and exit status. A server that starts is told to end after
/// `limit`, and the run fails the test.
struct CmsRun {
    std::vector<nlohmann::json> lines;
    std::optional<int> exitCode;
    /// The first line of this event (null when none came).
    nlohmann::json line(const std::string& event) const;
};
CmsRun RunCms(const std::vector<std::string>& args, std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace cmstest
