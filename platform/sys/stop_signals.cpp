/*
 * Blocks SIGINT, SIGTERM and the given extra signals in the constructing thread, so that wait()
 * takes one with sigwait and returns its number.
 */
#include "sys/stop_signals.h"

#include <pthread.h>

namespace platform::sys {

StopSignals::StopSignals(std::initializer_list<int> alsoWaitFor) {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    for (int signal : alsoWaitFor) sigaddset(&set_, signal);
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
}

int StopSignals::wait() {
    int sinal = 0;
    sigwait(&set_, &sinal);
    return sinal;
}

}  // namespace platform::sys
