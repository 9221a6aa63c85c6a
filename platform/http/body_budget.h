#pragma once
#include <atomic>
#include <cstddef>

namespace platform::http {

// The memory that request bodies may hold at once, all connections together. Each connection
// keeps its part in a Share: what it was charged and has not given back.
class BodyBudget {
public:
    class Share {
    public:
        std::size_t held() const { return charged_; }

    private:
        friend class BodyBudget;
        std::size_t charged_ = 0;
    };

    explicit BodyBudget(std::size_t limit) : limit_(limit) {}

    // Adds bytes to the share when they fit in what is left; false (nothing charged) otherwise.
    bool charge(Share& share, std::size_t bytes);
    // Charges the share up to total when it holds less (a buffer that grew); true when it
    // holds that much already.
    bool chargeUpTo(Share& share, std::size_t total);
    // Gives back part of the share: memory its body no longer holds.
    void uncharge(Share& share, std::size_t bytes);
    // Gives the whole share back; returns what it held.
    std::size_t discharge(Share& share);

    std::size_t held() const { return held_.load(std::memory_order_relaxed); }
    std::size_t limit() const { return limit_; }

private:
    const std::size_t limit_;
    std::atomic<std::size_t> held_{0};
};

}  // namespace platform::http
