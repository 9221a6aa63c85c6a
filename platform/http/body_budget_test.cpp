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
