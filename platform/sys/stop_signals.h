#pragma once
// SIGINT and SIGTERM, and any other signal the program names, taken out of normal delivery, so
// that a program waits for them on its main thread. Create it before any thread starts:
// threads inherit the blocked mask, so none of them is interrupted by a stop.
#include <signal.h>

#include <initializer_list>

namespace platform::sys {

class StopSignals {
public:
    // alsoWaitFor: signals the program handles itself rather than stop on (SIGHUP, say).
    explicit StopSignals(std::initializer_list<int> alsoWaitFor = {});
    // Waits for one of the signals and returns which one came.
    int wait();

private:
    sigset_t set_;
};

}  // namespace platform::sys
