#pragma once
#include <cstddef>
#include <mutex>

namespace platform::http {

// The memory that request bodies may hold at once, all connections together. Each connection
// keeps its part in a Share: what it was charged and has not given back.
//
// Part of the limit is a reserve for small bodies: a share announced larger than smallShare,
// or charged past it, is large, and large shares together never hold more than the limit less
// the reserve. So however much large bodies hold, small ones (every real JSON request) still
// find at least the reserve.
//
// A share may belong to a client (its address): the shares of one client together hold at
// most clientLimit, and take from the reserve only while they hold less than clientReserve in
// all. So no one client holds the budget, nor more than clientReserve of the reserve.
class BodyBudget {
public:
    // What the shares of one client hold; kept under the budget's lock.
    class Client {
    public:
        std::size_t held() const { return held_; }

    private:
        friend class BodyBudget;
        std::size_t held_ = 0;
    };

    class Share {
    public:
        std::size_t held() const { return charged_; }
        bool large() const { return large_; }
        Client* client() const { return client_; }

    private:
        friend class BodyBudget;
        std::size_t charged_ = 0;
        bool large_ = false;
        Client* client_ = nullptr;
    };

    static constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

    // Without a reserve every share may take the whole limit; without client limits, every
    // client too.
    explicit BodyBudget(std::size_t limit, std::size_t reserve = 0, std::size_t smallShare = 0,
                        std::size_t clientLimit = kNoLimit, std::size_t clientReserve = kNoLimit)
        : limit_(limit),
          largeLimit_(reserve < limit ? limit - reserve : 0),
          smallShare_(smallShare),
          clientLimit_(clientLimit),
          clientReserve_(clientReserve) {}

    // The share's client from now on, what it holds going along (the client's limit is not
    // asked: the bytes are here already, and its next charge finds it full).
    void assign(Share& share, Client* client);

    // The length an empty share's body announces: one longer than a small share is large from
    // its first byte, so that many long bodies begun and left cannot take the reserve a little
    // each.
    void announce(Share& share, unsigned long long length);
    // Adds bytes to the share when they fit in what is left; false (nothing charged) otherwise.
    bool charge(Share& share, std::size_t bytes);
    // Charges the share up to total when it holds less (a buffer that grew); true when it
    // holds that much already.
    bool chargeUpTo(Share& share, std::size_t total);
    // Gives back part of the share: memory its body no longer holds.
    void uncharge(Share& share, std::size_t bytes);
    // Gives the whole share back, small again; returns what it held.
    std::size_t discharge(Share& share);

    // What the share could still take now, its client's limit included (the reserve left out).
    std::size_t room(const Share& share) const;

    std::size_t held() const;
    std::size_t heldByLarge() const;
    std::size_t limit() const { return limit_; }
    // What large shares may hold together.
    std::size_t largeLimit() const { return largeLimit_; }

private:
    const std::size_t limit_;
    const std::size_t largeLimit_;
    const std::size_t smallShare_;
    const std::size_t clientLimit_;
    const std::size_t clientReserve_;
    mutable std::mutex mutex_;
    std::size_t held_ = 0;       // by every share
    std::size_t heldLarge_ = 0;  // by the large ones
};

}  // namespace platform::http
