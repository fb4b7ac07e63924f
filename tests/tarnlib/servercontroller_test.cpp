// ZOServerController: a host's shutdown handler receives the code; without
// one, the process receives SIGTERM.
#include <tarnlib/zoservercontroller.h>

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>

using TarnLib301::ZOServerController;

TEST(ZOServerController, HandlerReceivesTheCode) {
    int received = -1;
    const auto previous = ZOServerController::SetShutdownHandler([&](int code) { received = code; });
    EXPECT_FALSE(previous);
    ZOServerController::shutdown(3);
    EXPECT_EQ(received, 3);
    const auto mine = ZOServerController::SetShutdownHandler({});
    EXPECT_TRUE(mine);
}

TEST(ZOServerController, DefaultSendsSIGTERMToTheProcess) {
    sigset_t term, old;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, &old), 0);
    ZOServerController::shutdown(0);
    timespec wait{5, 0};
    EXPECT_EQ(sigtimedwait(&term, nullptr, &wait), SIGTERM);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}
