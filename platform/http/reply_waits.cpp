/*
 * Counts the writers waiting on their readers, in all and per client, under one mutex. enter hands
 * out a Ticket only while both limits have room, and the Ticket's destructor calls leave to give
 * the place back.
 */
#include "http/reply_waits.h"

namespace platform::http {

ReplyWaits::Ticket ReplyWaits::enter(const void* client) {
    std::lock_guard lock(mutex_);
    if (waiting_ >= total_) return {};
    int& mine = byClient_[client];
    if (mine >= perClient_) {
        // operator[] above inserted a zero count for a new client. When the per-client limit is
        // zero or below, that entry is erased again, so a refused client leaves no entry behind.
        if (mine == 0) byClient_.erase(client);
        return {};
    }
    ++mine;
    ++waiting_;
    return Ticket(this, client);
}

void ReplyWaits::leave(const void* client) {
    std::lock_guard lock(mutex_);
    --waiting_;
    const auto it = byClient_.find(client);
    if (it != byClient_.end() && --it->second == 0) byClient_.erase(it);
}

int ReplyWaits::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

}  // namespace platform::http
