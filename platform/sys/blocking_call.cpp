#include "sys/blocking_call.h"

namespace platform::sys {

namespace {
thread_local BlockingHook currentHook = nullptr;
thread_local void* currentContext = nullptr;
}  // namespace

void setBlockingHook(BlockingHook hook, void* context) {
    currentHook = hook;
    currentContext = context;
}

bool aboutToBlock(Wait kind, Deadline until) { return currentHook ? currentHook(currentContext, kind, until) : true; }

}  // namespace platform::sys
