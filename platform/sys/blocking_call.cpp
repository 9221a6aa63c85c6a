#include "sys/blocking_call.h"

#include <mutex>
#include <vector>

namespace platform::sys {

// The releases of one thread. Its lock is taken by that thread's outside waits and by the
// objects coming and going, almost always on the same thread.
struct OutsideWaitRelease::Registry {
    std::mutex mutex;
    std::vector<OutsideWaitRelease*> entries;

    void releaseAll() {
        std::lock_guard lock(mutex);
        for (OutsideWaitRelease* entry : entries) entry->release_();
    }
};

namespace {
thread_local BlockingHook currentHook = nullptr;
thread_local void* currentContext = nullptr;
thread_local std::shared_ptr<OutsideWaitRelease::Registry> currentReleases;
}  // namespace

void setBlockingHook(BlockingHook hook, void* context) {
    currentHook = hook;
    currentContext = context;
}

bool aboutToBlock(Wait kind, Deadline until) {
    if (kind == Wait::Outside && currentReleases) currentReleases->releaseAll();
    return currentHook ? currentHook(currentContext, kind, until) : true;
}

OutsideWaitRelease::OutsideWaitRelease(std::function<void()> release) : release_(std::move(release)) {
    if (!currentReleases) currentReleases = std::make_shared<Registry>();
    registry_ = currentReleases;
    std::lock_guard lock(registry_->mutex);
    registry_->entries.push_back(this);
}

OutsideWaitRelease::~OutsideWaitRelease() {
    std::lock_guard lock(registry_->mutex);
    std::erase(registry_->entries, this);
}

}  // namespace platform::sys
