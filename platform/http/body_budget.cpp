/*
 * Accounts request-body bytes against a whole limit, a smaller part for large shares (the limit
 * less the reserve) and optional per-client limits, with every counter kept under one mutex.
 * charge checks every bound before it changes any counter, so a refused charge leaves nothing
 * charged. uncharge and discharge give bytes back to the same counters, held to what the share
 * holds. assign moves a share's bytes to another client.
 */
#include "http/body_budget.h"

#include <algorithm>

namespace platform::http {

void BodyBudget::announce(Share& share, unsigned long long length) {
    // A share that holds bytes turns large only through a charge, which is held to the part.
    if (length > smallShare_ && share.charged_ == 0) share.large_ = true;
}

bool BodyBudget::charge(Share& share, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    // Testing held_ > limit_ first keeps limit_ - held_ from wrapping; once bytes fits, held_ +
    // bytes below cannot overflow.
    if (held_ > limit_ || bytes > limit_ - held_) return false;
    if (Client* client = share.client_) {
        if (client->held_ > clientLimit_ || bytes > clientLimit_ - client->held_) return false;
        // Into the reserve only for a client that holds little in all.
        const bool intoReserve = held_ + bytes > largeLimit_;
        if (intoReserve && (client->held_ > clientReserve_ || bytes > clientReserve_ - client->held_)) return false;
    }
    const bool large = share.large_ || share.charged_ + bytes > smallShare_;
    if (large) {
        // A share turning large brings along what it held as a small one.
        const std::size_t before = share.large_ ? heldLarge_ : heldLarge_ + share.charged_;
        // Example: largeLimit_ 700 with 500 held large, and a small share of 50 growing by 151,
        // gives before 550 and 151 > 150, so it is refused; growing by 150 fits and heldLarge_
        // reaches 700.
        if (before > largeLimit_ || bytes > largeLimit_ - before) return false;
        heldLarge_ = before + bytes;
        share.large_ = true;
    }
    // Counters change only here, after every check has passed.
    held_ += bytes;
    share.charged_ += bytes;
    if (share.client_) share.client_->held_ += bytes;
    return true;
}

void BodyBudget::assign(Share& share, Client* client) {
    std::lock_guard lock(mutex_);
    if (share.client_) share.client_->held_ -= share.charged_;
    if (client) client->held_ += share.charged_;
    share.client_ = client;
}

bool BodyBudget::chargeUpTo(Share& share, std::size_t total) {
    return total <= share.charged_ || charge(share, total - share.charged_);
}

void BodyBudget::uncharge(Share& share, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    // Held to what this share holds, so it never gives back another share's bytes.
    bytes = std::min(bytes, share.charged_);
    held_ -= bytes;
    if (share.large_) heldLarge_ -= bytes;
    if (share.client_) share.client_->held_ -= bytes;
    share.charged_ -= bytes;
}

std::size_t BodyBudget::discharge(Share& share) {
    const std::size_t freed = share.charged_;
    // Uncharged while large_ is still set, so heldLarge_ drops along with held_.
    uncharge(share, freed);
    share.large_ = false;
    return freed;
}

std::size_t BodyBudget::room(const Share& share) const {
    std::lock_guard lock(mutex_);
    // Measured against the large part, so the reserve never counts as room.
    std::size_t room = held_ < largeLimit_ ? largeLimit_ - held_ : 0;
    if (const Client* client = share.client_)
        room = std::min(room, client->held_ < clientLimit_ ? clientLimit_ - client->held_ : 0);
    return room;
}

std::size_t BodyBudget::held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

std::size_t BodyBudget::heldByLarge() const {
    std::lock_guard lock(mutex_);
    return heldLarge_;
}

}  // namespace platform::http
