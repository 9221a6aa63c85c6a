#pragma once
// Calls into code that may never return (a library that waits on a partner of its own), run in
// order on one thread of their own while the caller waits for each up to its deadline. A call
// not back by then is left to its thread, which ends when (if ever) it returns; the caller goes
// on. Each call first says it waits on something outside (aboutToBlock), so the host gives the
// caller's database place up for an outside one.
//
// Whatever a call reads or writes must belong to the call itself (captured by value or through
// a shared owner), never to the caller's frame: a left call may still write long after the
// caller is gone.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "sys/blocking_call.h"

namespace platform::sys {

// How many threads all the CallThreads that share it may have in calls at once, those left in
// calls that have not returned included. At the limit a new call is refused at once, so that a
// hung library holds a bounded number of threads instead of one more per request.
class CallLimit {
public:
    explicit CallLimit(int limit) : limit_(limit) {}
    int limit() const { return limit_; }
    int running() const;  // threads in a call now, left ones included
    int left() const;     // of those, the ones nobody waits for any more

private:
    friend class CallThread;
    mutable std::mutex mutex_;
    int running_ = 0;
    int left_ = 0;
    const int limit_;
};

class CallThread {
public:
    enum class Outcome {
        Returned,  // the call ran and returned (an exception it threw is rethrown instead)
        Late,      // the deadline passed: before its turn (the call never ran), or while it ran
                   // (it is left to its thread, and so is every later call of this object)
        Refused,   // not run: the calls are at their limit, or an earlier call was left
    };

    // limit is shared by every CallThread of one kind; each thread holds it while it lives.
    explicit CallThread(std::shared_ptr<CallLimit> limit);
    // Ends the thread when it is idle; a thread left in a call is not waited for.
    ~CallThread();
    CallThread(const CallThread&) = delete;
    CallThread& operator=(const CallThread&) = delete;

    // Runs call on the thread (started on the first call) and waits for it up to until (none:
    // as long as it takes). Refused at once while the left calls alone fill the limit; else it
    // waits its turn (aboutToBlock), and is refused then when the calls under way fill it. May
    // throw what aboutToBlock throws, before the call is made.
    Outcome run(std::function<void()> call, Deadline until);

    // A call was left: later calls are refused.
    bool left() const;
    // Run on the thread after a left call returns, before the thread ends (the library's own
    // finish, say); give it before the first call, so that no left call can return unseen.
    // Without a left call it is never run.
    void whenLeftReturns(std::function<void()> last);

private:
    struct State;
    static void loop(const std::shared_ptr<State>& state);
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace platform::sys
