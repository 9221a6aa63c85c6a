#include "sys/stop_signals.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <csignal>

namespace platform::sys {
namespace {

TEST(StopSignals, AStopSentBeforeTheWaitIsHeldForIt) {
    sigset_t antes;
    pthread_sigmask(SIG_SETMASK, nullptr, &antes);
    {
        StopSignals sinais;
        // Blocked: the signal waits instead of ending the test program.
        pthread_kill(pthread_self(), SIGTERM);
        EXPECT_EQ(sinais.wait(), SIGTERM);
        pthread_kill(pthread_self(), SIGINT);
        EXPECT_EQ(sinais.wait(), SIGINT);
    }
    pthread_sigmask(SIG_SETMASK, &antes, nullptr);
}

// A signal the program handles itself is held for its wait too, and the wait goes on after it.
TEST(StopSignals, ASignalNamedBesideTheStopsIsHeldForTheWait) {
    sigset_t antes;
    pthread_sigmask(SIG_SETMASK, nullptr, &antes);
    {
        StopSignals sinais({SIGHUP});
        pthread_kill(pthread_self(), SIGHUP);
        EXPECT_EQ(sinais.wait(), SIGHUP);
        pthread_kill(pthread_self(), SIGTERM);
        EXPECT_EQ(sinais.wait(), SIGTERM);
    }
    pthread_sigmask(SIG_SETMASK, &antes, nullptr);
}

}  // namespace
}  // namespace platform::sys
