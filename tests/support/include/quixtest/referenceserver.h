// The reference server (quix-server) as a real process whose JSON lines the
// test reads: a factory of a given kind in the naming service and/or behind
// a port listener (library quix_testsupport_orb).
#pragma once

#include <string>
#include <vector>

#include <quixidl/flat.h>

#include "quixtest/eventprocess.h"

namespace quixtest {

/// A quix-server process (loopback ORB, ends with its standard input).
class ReferenceServer : public EventProcess {
public:
    /// False when the tools were not built.
    static bool Available() { return !Path().empty(); }
    /// The quix-server program ("" when it was not built).
    static std::string Path();

    /// Starts quix-server with `args` (after --orb-host 127.0.0.1
    /// --stdin-watch); with `waitReady`, waits for its ready line and fails
    /// the test (ready() empty) when another line or none comes.
    explicit ReferenceServer(const std::vector<std::string>& args, bool waitReady = true);

    /// The factory of the ready line, in the test's ORB (LoopbackORB).
    ImplServ_VESKFactory_ptr factory() const;
};

}  // namespace quixtest
