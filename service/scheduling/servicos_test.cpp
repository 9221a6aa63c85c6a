/*
 * Checks that service hours summed through SomaMicroHoras and rendered by DuracaoDeMicroHoras lose
 * nothing to binary fractions and drop partial minutes. It also checks that totals outside a day
 * throw ConvertError and that kind filtering and highest skill agree on a small list.
 */
#include "scheduling/servicos.h"

#include <gtest/gtest.h>

namespace korvane::scheduling {
namespace {

TEST(DuracaoDeMicroHoras, HoursBecomeWholeMinutesWithoutBinaryLoss) {
    struct {
        std::vector<double> horas;
        const char* esperado;
    } casos[] = {
        {{0.7}, "00:42"},            // 0.7 is 0.69999... in binary
        {{0.33}, "00:19"},           // 19.8 minutes: whole minutes only
        {{1.5}, "01:30"},
        {{0.1, 0.2, 0.4}, "00:42"},  // a sum of inexact parts is still 0.7 h
        {{0.35, 0.35}, "00:42"},
        {{23.99}, "23:59"},
        {{}, "00:00"},
    };
    for (const auto& c : casos) {
        TListaServicos l;
        // Service, skill and kind do not matter here, since the sum is taken over "*"; no hours at
        // all give 00:00.
        for (double h : c.horas) l.IncuirServico(1, 0, "", h);
        EXPECT_EQ(platform::time::formatDateTime("hh:nn", DuracaoDeMicroHoras(SomaMicroHoras(l, "*"))), c.esperado)
            << c.esperado;
    }
}

TEST(DuracaoDeMicroHoras, TotalsThatAreNoTimeOfDayFail) {
    // 24 h is 1440 minutes, which is hour 24; -0.5 h floors to -30 minutes; MicroHoras refuses
    // 1e300 before rounding.
    EXPECT_THROW(DuracaoDeMicroHoras(MicroHoras(24.0)), platform::time::ConvertError);
    EXPECT_THROW(DuracaoDeMicroHoras(MicroHoras(-0.5)), platform::time::ConvertError);
    EXPECT_THROW(MicroHoras(1e300), platform::time::ConvertError);
}

TEST(SomaMicroHoras, ByKindAndHighestSkill) {
    TListaServicos l;
    l.IncuirServico(1, 2, "R", 0.5);
    l.IncuirServico(2, 4, "", 1.0);
    l.IncuirServico(3, 1, "R", 0.25);
    // The total is 0.5 + 1.0 + 0.25 h for all three services, 0.5 + 0.25 h for kind "R", and
    // nothing for "L", which no service has.
    EXPECT_EQ(SomaMicroHoras(l, "*"), 1'750'000);
    EXPECT_EQ(SomaMicroHoras(l, "R"), 750'000);
    EXPECT_EQ(SomaMicroHoras(l, "L"), 0);
    EXPECT_EQ(MaiorHabilidade(l, "*"), 4);
    EXPECT_EQ(MaiorHabilidade(l, "R"), 2);
    EXPECT_EQ(MaiorHabilidade(l, "A"), 0);
}

}  // namespace
}  // namespace korvane::scheduling
