#include "http/body_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using platform::http::BodyBudget;

// Shares add up to the limit and no further; what is given back is taken again.
TEST(BodyBudget, SharesTogetherStayWithinTheLimit) {
    BodyBudget budget(1000);
    BodyBudget::Share a, b;
    EXPECT_TRUE(budget.charge(a, 600));
    EXPECT_FALSE(budget.charge(b, 401));  // refused whole: nothing of it charged
    EXPECT_EQ(b.held(), 0u);
    EXPECT_TRUE(budget.charge(b, 400));
    EXPECT_FALSE(budget.charge(a, 1));
    EXPECT_EQ(budget.held(), 1000u);

    budget.uncharge(a, 100);
    EXPECT_EQ(a.held(), 500u);
    EXPECT_TRUE(budget.charge(b, 100));
    EXPECT_EQ(budget.discharge(b), 500u);
    EXPECT_EQ(b.held(), 0u);
    EXPECT_EQ(budget.held(), 500u);
}

// Giving back more than a share holds gives back the share, not another's bytes; a charge
// larger than the whole limit never wraps around.
TEST(BodyBudget, NoShareGivesBackMoreThanItHolds) {
    BodyBudget budget(1000);
    BodyBudget::Share a, b;
    ASSERT_TRUE(budget.charge(a, 300));
    ASSERT_TRUE(budget.charge(b, 300));
    budget.uncharge(a, 5000);
    EXPECT_EQ(budget.held(), 300u);
    EXPECT_EQ(budget.discharge(a), 0u);
    EXPECT_FALSE(budget.charge(a, static_cast<std::size_t>(-1)));
    EXPECT_EQ(budget.held(), 300u);
}

// A buffer that grows is charged what it grew by; one that did not grow costs nothing more.
TEST(BodyBudget, ChargeUpToChargesOnlyTheGrowth) {
    BodyBudget budget(1000);
    BodyBudget::Share a;
    EXPECT_TRUE(budget.chargeUpTo(a, 400));
    EXPECT_TRUE(budget.chargeUpTo(a, 300));
    EXPECT_EQ(a.held(), 400u);
    EXPECT_TRUE(budget.chargeUpTo(a, 1000));
    EXPECT_EQ(budget.held(), 1000u);
    EXPECT_FALSE(budget.chargeUpTo(a, 1001));
    EXPECT_EQ(a.held(), 1000u);
}

// Many connections charging and giving back at once never pass the limit together and leave
// nothing held when all are done.
TEST(BodyBudget, ConcurrentChargesNeverPassTheLimit) {
    BodyBudget budget(10000);
    std::vector<std::thread> threads;
    std::atomic<bool> over{false};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            BodyBudget::Share share;
            for (int i = 0; i < 20000; ++i) {
                if (budget.charge(share, 1500) && budget.held() > budget.limit()) over = true;
                if (i % 3 == 0) budget.discharge(share);
            }
            budget.discharge(share);
        });
    for (auto& t : threads) t.join();
    EXPECT_FALSE(over.load());
    EXPECT_EQ(budget.held(), 0u);
}

// Large shares (announced or grown past the small size) hold together at most the limit less
// the reserve; small ones may take the rest, so that whatever large ones hold, small ones find
// the reserve.
TEST(BodyBudget, LargeSharesLeaveTheReserveToSmallOnes) {
    BodyBudget budget(1000, 300, 50);
    EXPECT_EQ(budget.largeLimit(), 700u);
    BodyBudget::Share large1, large2, small1, small2;
    budget.announce(large1, 400);
    budget.announce(large2, 400);
    EXPECT_TRUE(large1.large());
    EXPECT_TRUE(budget.charge(large1, 400));
    EXPECT_TRUE(budget.charge(large2, 300));
    EXPECT_FALSE(budget.charge(large2, 1));  // the large part is full, though 300 are left
    EXPECT_EQ(budget.heldByLarge(), 700u);
    for (int i = 0; i < 6; ++i) {
        BodyBudget::Share s;
        EXPECT_TRUE(budget.charge(s, 50)) << i;  // small: from the reserve
        budget.discharge(s);
    }
    EXPECT_TRUE(budget.charge(small1, 50));
    EXPECT_FALSE(budget.chargeUpTo(small1, 51));  // past the small size it would be large
    EXPECT_FALSE(small1.large());
    EXPECT_EQ(small1.held(), 50u);

    // Giving back large bytes makes room for large ones again, and never for more than the part.
    budget.uncharge(large1, 200);
    EXPECT_FALSE(budget.chargeUpTo(small1, 201));  // 500 large, its 50 and 151 more: past 700
    EXPECT_TRUE(budget.chargeUpTo(small1, 200));   // grown past the small size: large now
    EXPECT_TRUE(small1.large());
    EXPECT_EQ(budget.heldByLarge(), 700u);
    EXPECT_FALSE(budget.charge(large2, 1));
    EXPECT_EQ(budget.held(), 700u);
    EXPECT_EQ(budget.discharge(small1), 200u);
    EXPECT_FALSE(small1.large());
    EXPECT_EQ(budget.heldByLarge(), 500u);
}

// A long body announced and begun is large from its first byte: many of them, each left after
// a few bytes, cannot take the reserve between them. A share with bytes is not made large by
// an announcement, only by a charge held to the large part.
TEST(BodyBudget, AnnouncedLargeSharesTakeNothingOfTheReserve) {
    BodyBudget budget(1000, 300, 50);
    std::vector<BodyBudget::Share> begun(20);
    int admitted = 0;
    for (auto& share : begun) {
        budget.announce(share, 1u << 20);
        admitted += budget.charge(share, 40) ? 1 : 0;
    }
    EXPECT_EQ(admitted, 17);  // 17 x 40 = 680 of the 700
    EXPECT_EQ(budget.heldByLarge(), 680u);
    BodyBudget::Share small;
    EXPECT_TRUE(budget.charge(small, 50));
    BodyBudget::Share announcedSmall;
    budget.announce(announcedSmall, 50);
    EXPECT_FALSE(announcedSmall.large());

    BodyBudget::Share holding;
    ASSERT_TRUE(budget.charge(holding, 30));
    budget.announce(holding, 5000);
    EXPECT_FALSE(holding.large());
    EXPECT_EQ(budget.heldByLarge(), 680u);
}

// Without a reserve a large share may take the whole limit, as every share could before.
TEST(BodyBudget, WithoutAReserveLargeSharesTakeTheWholeLimit) {
    BodyBudget budget(1000, 0, 50);
    BodyBudget::Share share;
    budget.announce(share, 1000);
    EXPECT_TRUE(budget.charge(share, 1000));
    EXPECT_EQ(budget.heldByLarge(), 1000u);
}

// Small and large shares charging and giving back at once: the whole never passes the limit,
// the large ones never their part, and nothing stays held.
TEST(BodyBudget, ConcurrentSmallAndLargeSharesKeepTheirBounds) {
    BodyBudget budget(10000, 2000, 100);
    std::atomic<bool> over{false};
    std::atomic<int> smallRefused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            const bool large = t % 2 == 0;
            BodyBudget::Share share;
            for (int i = 0; i < 20000; ++i) {
                if (large) {
                    budget.announce(share, 5000);
                    budget.charge(share, 1500);
                } else if (!budget.charge(share, 100)) {
                    ++smallRefused;
                }
                if (budget.held() > budget.limit() || budget.heldByLarge() > budget.largeLimit()) over = true;
                if (!large || i % 3 == 0) budget.discharge(share);
            }
            budget.discharge(share);
        });
    for (auto& t : threads) t.join();
    EXPECT_FALSE(over.load());
    EXPECT_EQ(smallRefused.load(), 0);  // four small shares of 100 always fit the reserve
    EXPECT_EQ(budget.held(), 0u);
    EXPECT_EQ(budget.heldByLarge(), 0u);
}

// The shares of one client hold at most its limit together, and take from the reserve only
// while that client holds less than its part of the reserve: one client holding what it can
// leaves the reserve to the others.
TEST(BodyBudget, OneClientHoldsNoMoreThanItsShareOfTheBudgetAndOfTheReserve) {
    // 1000 in all, 200 of it kept for small shares (up to 100 each); a client holds 500 at
    // most, and takes of the reserve only up to 50 in all.
    BodyBudget budget(1000, 200, 100, 500, 50);
    BodyBudget::Client flood, other, third;
    std::vector<BodyBudget::Share> shares(20);
    for (auto& s : shares) budget.assign(s, &flood);
    std::size_t held = 0;
    for (auto& s : shares)
        if (budget.charge(s, 100)) held += 100;
    EXPECT_EQ(held, 500u);
    EXPECT_EQ(flood.held(), 500u);

    // Another fills what is left but the reserve; of the reserve, a client takes up to 50 in all.
    BodyBudget::Share big, small, smallest;
    budget.assign(big, &other);
    budget.assign(small, &third);
    budget.assign(smallest, &flood);
    budget.announce(big, 300);
    EXPECT_TRUE(budget.charge(big, 300));
    EXPECT_EQ(budget.held(), 800u);
    EXPECT_FALSE(budget.charge(smallest, 1)) << "the flood is at its limit";
    EXPECT_TRUE(budget.charge(small, 50)) << "another client takes from the reserve";
    EXPECT_EQ(third.held(), 50u);
    EXPECT_FALSE(budget.charge(small, 1)) << "no more than its part of the reserve";

    // Below its limit again, the flood takes what is left above the reserve, none of it.
    budget.uncharge(shares[0], shares[0].held());
    EXPECT_EQ(flood.held(), 400u);
    EXPECT_FALSE(budget.charge(smallest, 51)) << "it holds more than 50: none of the reserve";
    EXPECT_TRUE(budget.charge(smallest, 50));
    EXPECT_EQ(budget.held(), 800u);
}

// A share passing to another client takes what it holds along; given back, it leaves both.
TEST(BodyBudget, AShareCarriesWhatItHoldsToItsNewClient) {
    BodyBudget budget(1000, 0, 0, 300);
    BodyBudget::Client proxy, client;
    BodyBudget::Share s;
    budget.assign(s, &proxy);
    ASSERT_TRUE(budget.charge(s, 250));
    budget.assign(s, &client);
    EXPECT_EQ(proxy.held(), 0u);
    EXPECT_EQ(client.held(), 250u);
    EXPECT_FALSE(budget.charge(s, 51));
    EXPECT_TRUE(budget.charge(s, 50));
    EXPECT_EQ(budget.discharge(s), 300u);
    EXPECT_EQ(client.held(), 0u);
    EXPECT_EQ(budget.held(), 0u);
}
