// ZOServerController: how library code asks the whole server process to shut
// down (for example when its factory can never be registered).
//
// shutdown(code) runs the handler the host installed with
// SetShutdownHandler; without one, it sends SIGTERM to the process (kill of
// the process id, so whichever thread waits for SIGTERM receives it). The
// handler runs on the thread that called shutdown, which may be a worker
// thread of the library: it should only ask the host's main loop to stop
// (set a flag, notify), never join the library's threads itself.
#pragma once

#include <functional>

namespace TarnLib301 {

class ZOServerController {
public:
    /// Receives the exit status the library suggests for the process.
    using ShutdownHandler = std::function<void(int code)>;

    ZOServerController() = delete;

    /// Asks the process to shut down (see above). Thread-safe.
    static void shutdown(int code);

    /// Installs `handler` (an empty one restores the default, SIGTERM) and
    /// returns the handler it replaces.
    static ShutdownHandler SetShutdownHandler(ShutdownHandler handler);
};

}  // namespace TarnLib301
