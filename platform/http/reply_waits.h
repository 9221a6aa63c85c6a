#pragma once
#include <mutex>
#include <unordered_map>

namespace platform::http {

// Writers of replies whose rest neither the spool's memory nor its disk can keep (a budget
// spent, the folder unusable), so that they wait for their readers to take what waits before
// it. Each holds its request's thread, its sessions and the rows its driver read while it
// waits, so only so many wait at once, per client and in all; past that a reply is broken off.
class ReplyWaits {
public:
    // The right of one writer to wait, for as long as it lives.
    class Ticket {
    public:
        Ticket() = default;
        Ticket(Ticket&& other) noexcept : waits_(other.waits_), client_(other.client_) { other.waits_ = nullptr; }
        Ticket& operator=(Ticket&&) = delete;
        ~Ticket() {
            if (waits_) waits_->leave(client_);
        }
        explicit operator bool() const { return waits_ != nullptr; }

    private:
        friend class ReplyWaits;
        Ticket(ReplyWaits* waits, const void* client) : waits_(waits), client_(client) {}
        ReplyWaits* waits_ = nullptr;
        const void* client_ = nullptr;
    };

    ReplyWaits(int total, int perClient) : total_(total), perClient_(perClient) {}
    ReplyWaits(const ReplyWaits&) = delete;
    ReplyWaits& operator=(const ReplyWaits&) = delete;

    // A ticket for a writer of client's reply, or none when too many wait already.
    Ticket enter(const void* client);
    int waiting() const;

private:
    void leave(const void* client);

    const int total_;
    const int perClient_;
    mutable std::mutex mutex_;
    int waiting_ = 0;
    std::unordered_map<const void*, int> byClient_;
};

}  // namespace platform::http
