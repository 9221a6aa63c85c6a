#pragma once
// A thread about to wait on another process (a database round trip, an outgoing request) says
// so, and on what, so that the host that runs it can let another thread take up its other work
// meanwhile, and keep the database's waits apart from those on partners.
#include <chrono>
#include <optional>

namespace platform::sys {

// What the thread waits on: the database, or anything else outside the process (a partner's
// web service, a library that calls one, the system's credential check).
enum class Wait { Database, Outside };

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// The host's hook: false only when until passed before the call's turn came.
using BlockingHook = bool (*)(void* context, Wait kind, Deadline until);

// The hook of the calling thread (nullptr: none); the host sets it on its own threads.
void setBlockingHook(BlockingHook hook, void* context);

// Called before a call that may wait long; cheap when the thread has no hook. The host may
// refuse the call by throwing: call it before anything that would need undoing. until is the
// caller's own deadline, if it has one: the host does not keep it waiting for its turn beyond
// that, and answers false, upon which the caller fails as its deadline says, without the call.
bool aboutToBlock(Wait kind, Deadline until = std::nullopt);

}  // namespace platform::sys
