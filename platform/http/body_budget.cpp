#include "http/body_budget.h"

#include <algorithm>

namespace platform::http {

bool BodyBudget::charge(Share& share, std::size_t bytes) {
    std::size_t held = held_.load(std::memory_order_relaxed);
    do {
        if (held > limit_ || bytes > limit_ - held) return false;
    } while (!held_.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
    share.charged_ += bytes;
    return true;
}

bool BodyBudget::chargeUpTo(Share& share, std::size_t total) {
    return total <= share.charged_ || charge(share, total - share.charged_);
}

void BodyBudget::uncharge(Share& share, std::size_t bytes) {
    bytes = std::min(bytes, share.charged_);
    if (bytes > 0) held_.fetch_sub(bytes, std::memory_order_relaxed);
    share.charged_ -= bytes;
}

std::size_t BodyBudget::discharge(Share& share) {
    const std::size_t freed = share.charged_;
    uncharge(share, freed);
    return freed;
}

}  // namespace platform::http
