/*
 * Checks that the bar lands exactly on 100 at its last step despite floating-point rounding and
 * stays there, and that setting a new step size keeps the current position.
 */
#include "progress.h"

#include <gtest/gtest.h>

namespace korvane::configurador {
namespace {

TEST(ProgressTest, ReachesExactlyOneHundredAtTheLastStepAndStaysThere) {
    for (const int passos : {3, 9, 27}) {
        Progresso p;
        p.DefinePasso(100.0 / passos);
        for (int i = 1; i < passos; ++i) EXPECT_LT(p.Avanca(), 100.0) << passos << " " << i;
        EXPECT_EQ(p.Avanca(), 100.0) << passos;
        EXPECT_EQ(p.Avanca(), 100.0) << passos;
    }
}

TEST(ProgressTest, ANewRunGoesOnFromWhereTheLastOneStopped) {
    Progresso p;
    p.DefinePasso(10);
    p.Avanca();
    p.Avanca();
    p.DefinePasso(25);
    // 10 + 10 + 25 = 45.
    EXPECT_EQ(p.Avanca(), 45.0);
}

}  // namespace
}  // namespace korvane::configurador
