/*
 * Tests the per-day combination of reception times. Days enumerate in calendar order whatever
 * order they are added in, and each day's times come out sorted with one copy of a repeated time.
 * The two lookups return the nearest time at or before, or at or after, a moment within its own
 * day, and give "--:--" on a side with no such time.
 */
#include "scheduling/consultores.h"

#include <gtest/gtest.h>

namespace korvane::scheduling {
namespace {

// Builds a moment at h:n on day d of the month the tests share, so the cases differ only in day
// and time.
DateTime Em(int d, int h, int n) { return DateTime::encodeDateTime(2021, 3, d, h, n, 0); }

// The later month's day is added first and one time is added twice. The date-keyed map still lists
// the earlier day first, and that day keeps one copy of the repeated time.
TEST(TListaDiasHorarios, CombinesTimesPerDayInCalendarOrder) {
    TListaDiasHorarios l;
    l.IncluirAtualizarDia(DateTime::encodeDateTime(2021, 4, 1, 9, 0, 0));
    l.IncluirAtualizarDia(Em(31, 9, 50));
    l.IncluirAtualizarDia(Em(31, 7, 40));
    l.IncluirAtualizarDia(Em(31, 9, 50));
    std::vector<std::string> dias;
    for (const auto& [d, dh] : l.Lista) dias.push_back(dh.dia);
    EXPECT_EQ(dias, (std::vector<std::string>{"31/03/2021", "01/04/2021"}));
    EXPECT_EQ(l.Lista.begin()->second.Horarios, (std::vector<std::string>{"07:40", "09:50"}));
}

// An exact match counts for both lookups. A moment before a day's first time, or after its last,
// gets "--:--" on that side only; a day never added gets it on both.
TEST(TListaDiasHorarios, ReceptionAndDeliveryLookups) {
    TListaDiasHorarios l;
    l.IncluirAtualizarDia(Em(1, 7, 40));
    l.IncluirAtualizarDia(Em(1, 9, 50));
    l.IncluirAtualizarDia(Em(2, 10, 0));  // a day with one time
    struct {
        DateTime m;
        const char* recepcao;
        const char* devolucao;
    } casos[] = {
        {Em(1, 7, 39), "--:--", "07:40"},
        {Em(1, 7, 40), "07:40", "07:40"},
        {Em(1, 8, 0), "07:40", "09:50"},
        {Em(1, 9, 50), "09:50", "09:50"},
        {Em(1, 9, 51), "09:50", "--:--"},
        {Em(2, 10, 0), "10:00", "10:00"},
        {Em(2, 12, 0), "10:00", "--:--"},
        {Em(2, 9, 0), "--:--", "10:00"},
        {Em(3, 8, 0), "--:--", "--:--"},  // no entry for the day
    };
    // SCOPED_TRACE labels any failure with the case's day and time, because every case runs in
    // this one test.
    for (const auto& c : casos) {
        SCOPED_TRACE(platform::time::formatDateTime("dd hh:nn", c.m));
        EXPECT_EQ(l.BuscarHorarioRecepcao(c.m), c.recepcao);
        EXPECT_EQ(l.BuscarHorarioDevolucao(c.m), c.devolucao);
    }
}

}  // namespace
}  // namespace korvane::scheduling
