#pragma once
// A thread about to wait on another process (a database round trip, an outgoing request) says
// so, so that the host that runs it can let another thread take up its other work meanwhile.

namespace platform::sys {

using BlockingHook = void (*)(void* context);

// The hook of the calling thread (nullptr: none); the host sets it on its own threads.
void setBlockingHook(BlockingHook hook, void* context);

// Called before a call that may wait long; cheap when the thread has no hook. The host may
// refuse the call by throwing: call it before anything that would need undoing.
void aboutToBlock();

}  // namespace platform::sys
