/*
 * Routes shutdown requests: a handler set through SetShutdownHandler receives the exit code, and
 * with none set the process sends itself SIGTERM. The handler sits in a mutex-guarded global that
 * shutdown copies under the lock and calls after releasing it, so a handler may call
 * SetShutdownHandler itself without deadlocking.
 */
#include "tarnlib/zoservercontroller.h"

#include <csignal>
#include <mutex>

#include <unistd.h>

#include "tarnlib/diag.h"

namespace TarnLib301 {

namespace {

std::mutex g_mutex;
ZOServerController::ShutdownHandler g_handler;

}  // namespace

void ZOServerController::shutdown(int code) {
    ShutdownHandler handler;
    {
        std::lock_guard lock(g_mutex);
        handler = g_handler;
    }
    STrace(1, "zoservercontroller", "shutdown requested (code " + std::to_string(code) + ")");
    if (handler) {
        handler(code);
        return;
    }
    ::kill(::getpid(), SIGTERM);
}

ZOServerController::ShutdownHandler ZOServerController::SetShutdownHandler(ShutdownHandler handler) {
    std::lock_guard lock(g_mutex);
    // Swapping hands the previous handler back to the caller; installing an empty handler brings
    // back the SIGTERM path.
    std::swap(g_handler, handler);
    return handler;
}

}  // namespace TarnLib301
