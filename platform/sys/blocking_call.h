#pragma once
// A thread about to wait on another process (a database round trip, an outgoing request) says
// so, and on what, so that the host that runs it can let another thread take up its other work
// meanwhile, and keep the database's waits apart from those on partners.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace platform::sys {

// What the thread waits on: the database, anything else outside the process (a partner's
// web service, a library that calls one, the system's credential check), or the client of its
// own request taking its reply.
enum class Wait { Database, Outside, Client };

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// The host's hook: false only when until passed before the call's turn came.
using BlockingHook = bool (*)(void* context, Wait kind, Deadline until);

// The hook of the calling thread (nullptr: none); the host sets it on its own threads.
void setBlockingHook(BlockingHook hook, void* context);

// Called before a call that may wait long; cheap when the thread has no hook. The host may
// refuse the call by throwing: call it before anything that would need undoing. until is the
// caller's own deadline, if it has one: the host does not keep it waiting for its turn beyond
// that, and answers false, upon which the caller fails as its deadline says, without the call.
// Before a wait outside, the thread first gives up what it holds only while it works (see
// OutsideWaitRelease), whatever the host then answers.
bool aboutToBlock(Wait kind, Deadline until = std::nullopt);

// Something a thread holds only while it works and need not keep while a partner makes it
// wait: a database session outside a transaction, which would otherwise stay open on the
// server for as long as the partner takes, however many requests wait so. It is registered
// with the thread that makes this object, for as long as the object lives; that thread's
// aboutToBlock(Wait::Outside) calls release before the host's hook, and the owner takes the
// thing again at its next use.
class OutsideWaitRelease {
public:
    // release runs on the registering thread, inside aboutToBlock: it must not throw, nor make
    // or destroy another OutsideWaitRelease.
    explicit OutsideWaitRelease(std::function<void()> release);
    // May run on another thread; once it returns, release is not called any more.
    ~OutsideWaitRelease();
    OutsideWaitRelease(const OutsideWaitRelease&) = delete;
    OutsideWaitRelease& operator=(const OutsideWaitRelease&) = delete;

    struct Registry;  // one per thread, kept by its objects

private:
    std::shared_ptr<Registry> registry_;  // the registering thread's; may outlive it
    std::function<void()> release_;
};

}  // namespace platform::sys
