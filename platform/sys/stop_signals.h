#pragma once
// SIGINT and SIGTERM taken out of normal delivery, so that a program waits for them on its
// main thread. Create it before any thread starts: threads inherit the blocked mask, so none
// of them is interrupted by a stop.
#include <signal.h>

namespace platform::sys {

class StopSignals {
public:
    StopSignals();
    // Waits for SIGINT or SIGTERM and returns which one came.
    int wait();

private:
    sigset_t set_;
};

}  // namespace platform::sys
