/*
 * Tests the scheduling sweep from window to answer: which days of a search window are working
 * days, whether a point lies in a break or meets an appointment, how one pass over sorted
 * appointments marks the busy points of each day's grid, and how a duration is fitted into runs of
 * free points per day and written as JSON. Small helpers build dates, profiles and grids from
 * compact strings. Two randomized tests use a fixed-seed generator, so a failure repeats exactly.
 * They compare the one-pass sweep and the per-day fit against the single-point tests.
 */
#include "scheduling/sweep.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "json/writer.h"

namespace korvane::scheduling {
namespace {

DateTime Dia(int y, int m, int d) { return DateTime::encodeDate(y, m, d); }
// Seconds and milliseconds default to zero, so Em(2021, 3, 1, 11, 59, 59, 500) is half a second
// before noon.
DateTime Em(int y, int m, int d, int h, int n, int s = 0, int ms = 0) {
    return DateTime::encodeDateTime(y, m, d, h, n, s, ms);
}
// A time of day with no date part, used both as profile hours and as point lengths.
DateTime Hm(int h, int n) { return DateTime::encodeTime(h, n, 0); }

// The point length is carried as a time value of minutos minutes. The breaks fill p.Pausas from
// index 0, and the slots left over keep their default value.
PerfilTrabalho Perfil(DateTime ini, DateTime fim, int minutos, std::vector<Pausa> pausas = {}) {
    PerfilTrabalho p;
    p.Inicio = ini;
    p.Fim = fim;
    p.Tempo = DateTime::encodeTime(0, minutos, 0);
    for (std::size_t k = 0; k < pausas.size(); ++k) p.Pausas[k] = pausas[k];
    return p;
}

// The same profile for both members, so these tests need not care which profile a day picks.
PerfisSemana Iguais(const PerfilTrabalho& p) { return {p, p}; }

// "hh:mm" of the busy points of one grid.
std::vector<std::string> Ocupados(const TAgendaHorarios& g) {
    std::vector<std::string> r;
    for (const auto& h : g.ListaHorarios)
        if (!h.Livre) r.push_back(TextoHora(h.DataHora));
    return r;
}

std::vector<std::string> Textos(const std::vector<DateTime>& dias) {
    std::vector<std::string> r;
    for (DateTime d : dias) r.push_back(TextoDia(d));
    return r;
}

// --- working days of the window ------------------------------------------------------

struct CasoJanela {
    // Zero means the window is the start day alone.
    const char* nome;
    DateTime inicio;
    int nroDias;
    // Days for which the calendar callback below reports a holiday.
    std::set<std::string> feriados;  // "dd/mm/yy"
    // Working days in date order, as "dd/mm/yy".
    std::vector<std::string> esperado;
};

TEST(DiasUteisDaJanela, SkipsSundaysAndHolidaysAndKeepsDateOrder) {
    // A window covers a fixed number of calendar days: from Friday 05/03 with 3 more days it spans
    // 05 to 08. Sunday 07 is dropped and the window is not stretched to 09 to make up for it.
    const std::vector<CasoJanela> casos = {
        {"one day", Dia(2021, 3, 1), 0, {}, {"01/03/21"}},
        {"time of day ignored", Em(2021, 3, 1, 15, 30), 0, {}, {"01/03/21"}},
        {"only day a Sunday", Dia(2021, 3, 7), 0, {}, {}},
        {"only day a holiday", Dia(2021, 3, 1), 0, {"01/03/21"}, {}},
        {"Sunday skipped not replaced", Dia(2021, 3, 5), 3, {}, {"05/03/21", "06/03/21", "08/03/21"}},
        {"day after a holiday works", Dia(2021, 3, 1), 1, {"01/03/21"}, {"02/03/21"}},
        {"month end in date order", Dia(2021, 3, 29), 4, {}, {"29/03/21", "30/03/21", "31/03/21", "01/04/21", "02/04/21"}},
        {"year end", Dia(2021, 12, 30), 3, {"31/12/21"}, {"30/12/21", "01/01/22"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // Any non-empty answer from the callback marks the day as a holiday; an empty string keeps
        // it as a working day.
        const auto dias = DiasUteisDaJanela(CalculaJanela(c.inicio, c.nroDias), [&](DateTime d) {
            return c.feriados.contains(TextoDia(d)) ? std::string("F") : std::string();
        });
        EXPECT_EQ(Textos(dias), c.esperado);
    }
}

TEST(DiasUteisDaJanela, AsksNoCalendarForSundaysNorBeyondTheWindow) {
    std::vector<std::string> consultados;
    DiasUteisDaJanela(CalculaJanela(Dia(2021, 3, 5), 3), [&](DateTime d) {
        consultados.push_back(TextoDia(d));
        return std::string();
    });
    // The calendar is asked about Friday, Saturday and Monday only: neither Sunday 07 nor any day
    // past 08.
    EXPECT_EQ(consultados, (std::vector<std::string>{"05/03/21", "06/03/21", "08/03/21"}));
}

TEST(CalculaJanela, EndsAtTheLastSecondOfTheLastDay) {
    // The time of day is discarded. The window runs from midnight of the start day to 23:59:59 of
    // start plus nroDias: 01/03 10:00 with 2 gives 03/03 23:59:59.
    const JanelaBusca j = CalculaJanela(Em(2021, 3, 1, 10, 0), 2);
    EXPECT_EQ(j.Inicio, Dia(2021, 3, 1));
    EXPECT_EQ(j.Fim, Em(2021, 3, 3, 23, 59, 59));
}

// --- point tests -----------------------------------------------------------------------

TEST(DentroDaPausa, BoundsOfABreak) {
    const Pausa almoco{Em(2021, 3, 1, 12, 0), Em(2021, 3, 1, 13, 0)};
    // A zero-length break must contain no instant at all, not even its own start.
    const Pausa vazia{Dia(2021, 3, 1), Dia(2021, 3, 1)};
    struct {
        DateTime t;
        bool dentro;
    } casos[] = {
        {Em(2021, 3, 1, 12, 0), true},             // at the start
        {Em(2021, 3, 1, 11, 59, 59, 500), true},   // less than a second before
        {Em(2021, 3, 1, 11, 59, 59), false},       // exactly one second before
        {Em(2021, 3, 1, 12, 30), true},
        {Em(2021, 3, 1, 13, 0), false},            // at the end
    };
    for (const auto& c : casos) {
        // Milliseconds are traced so that the half-second case can be told apart from the
        // whole-second one.
        SCOPED_TRACE(platform::time::formatDateTime("hh:nn:ss.zzz", c.t));
        EXPECT_EQ(DentroDaPausa(c.t, almoco), c.dentro);
    }
    EXPECT_FALSE(DentroDaPausa(Dia(2021, 3, 1), vazia));
    EXPECT_FALSE(DentroDaPausa(Em(2021, 3, 1, 8, 0), vazia));
}

// A point t is busy when its slot [t, t+20min) overlaps the appointment. 08:40 ends exactly at
// 09:00, and 10:00 starts exactly at the end, so neither is busy.
TEST(EncontraAgendamento, NineToTenOnTwentyMinutePoints) {
    const DateTime s = Hm(0, 20);
    const DateTime ini = Em(2021, 3, 1, 9, 0), fim = Em(2021, 3, 1, 10, 0);
    struct {
        int h, m;
        bool ocupado;
    } casos[] = {{8, 40, false}, {9, 0, true}, {9, 20, true}, {9, 40, true}, {10, 0, false}};
    for (const auto& c : casos) {
        SCOPED_TRACE(std::to_string(c.h) + ":" + std::to_string(c.m));
        EXPECT_EQ(EncontraAgendamento(Em(2021, 3, 1, c.h, c.m), s, ini, fim), c.ocupado);
    }
    // A zero-length appointment occupies the slot it starts in and the one ending there.
    EXPECT_TRUE(EncontraAgendamento(Em(2021, 3, 1, 9, 0), s, ini, ini));
    EXPECT_TRUE(EncontraAgendamento(Em(2021, 3, 1, 8, 40), s, ini, ini));
    EXPECT_FALSE(EncontraAgendamento(Em(2021, 3, 1, 9, 20), s, ini, ini));
}

// --- the sweep -------------------------------------------------------------------------

struct CasoVarredura {
    const char* nome;
    std::vector<Agendamento> agendamentos;
    // Busy points of the Monday grid as "hh:mm", in grid order.
    std::vector<std::string> ocupados;
};

TEST(VarreAgenda, EveryAppointmentBlocksItsPoints) {
    // Monday 08:00-11:00 on 20-minute points.
    const PerfisSemana perfis = Iguais(Perfil(Hm(8, 0), Hm(11, 0), 20));
    auto m = [](int h, int n) { return Em(2021, 3, 1, h, n); };
    const std::vector<CasoVarredura> casos = {
        {"none", {}, {}},
        {"nine to ten", {{m(9, 0), m(10, 0)}}, {"09:00", "09:20", "09:40"}},
        {"no end: one point length", {{m(9, 0), std::nullopt}}, {"09:00"}},
        {"ends on a point", {{m(8, 0), m(9, 0)}}, {"08:00", "08:20", "08:40"}},
        {"same start, short one first",
         {{m(9, 0), m(9, 20)}, {m(9, 0), m(10, 40)}},
         {"09:00", "09:20", "09:40", "10:00", "10:20"}},
        {"same start, long one first",
         {{m(9, 0), m(10, 40)}, {m(9, 0), m(9, 20)}},
         {"09:00", "09:20", "09:40", "10:00", "10:20"}},
        {"zero length", {{m(9, 0), m(9, 0)}}, {"08:40", "09:00"}},
        {"zero length between points", {{m(9, 10), m(9, 10)}}, {"09:00"}},
        {"short consecutive ones",
         {{m(8, 0), m(8, 5)}, {m(8, 5), m(8, 10)}, {m(8, 10), m(8, 15)}, {m(8, 40), m(8, 45)}, {m(9, 20), m(9, 25)}},
         {"08:00", "08:40", "09:20"}},
        {"contained in a longer one", {{m(8, 0), m(10, 0)}, {m(8, 20), m(8, 30)}}, {"08:00", "08:20", "08:40", "09:00", "09:20", "09:40"}},
        {"unsorted", {{m(10, 0), m(10, 20)}, {m(8, 20), m(8, 40)}}, {"08:20", "10:00"}},
        {"end before start occupies its start", {{m(9, 0), m(8, 0)}}, {"08:40", "09:00"}},
        {"before the window", {{m(7, 0), m(8, 0)}}, {}},
        {"over the window end", {{m(10, 50), m(12, 0)}}, {"10:40"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        TAgendaHorarios g;
        VarreAgenda({Dia(2021, 3, 1)}, perfis, c.agendamentos, g);
        // Appointments never add or remove points; they only change Livre.
        ASSERT_EQ(g.ListaHorarios.size(), 9u);
        EXPECT_EQ(Ocupados(g), c.ocupados);
    }
}

TEST(VarreAgenda, AgreesWithTheSlotTestAgainstEveryAppointment) {
    // Random loads on a mixed grid; the one-pass sweep must mark exactly the points whose
    // slot meets some appointment (or lies in a break).
    PerfisSemana perfis;
    perfis.SegSex = Perfil(Hm(8, 0), Hm(12, 0), 20, {{Hm(10, 0), Hm(10, 30)}});
    perfis.Sab = Perfil(Hm(8, 0), Hm(10, 0), 15);
    const std::vector<DateTime> dias = {Dia(2021, 3, 5), Dia(2021, 3, 6), Dia(2021, 3, 8)};
    std::uint32_t semente = 12345;
    // A linear congruential step; the low 8 bits are dropped before the modulo because they repeat
    // with a short period.
    auto sorteia = [&](std::uint32_t n) {
        semente = semente * 1103515245u + 12345u;
        return (semente >> 8) % n;
    };
    for (int rodada = 0; rodada < 200; ++rodada) {
        std::vector<Agendamento> ags;
        const std::uint32_t quantos = sorteia(12);
        for (std::uint32_t a = 0; a < quantos; ++a) {
            // Mostly inside working hours and on the 5-minute marks, so that starts and
            // ends fall on points as often as between them.
            const DateTime ini = Dia(2021, 3, 5).addDays(sorteia(4)).addMinutes(7 * 60 + sorteia(6 * 12) * 5);
            Agendamento ag{ini, std::nullopt};
            // The end kinds are: none, zero length, 5 to 60 minutes, up to 599*5 = 2995 minutes
            // across days, and 5 minutes before the start.
            switch (sorteia(5)) {
                case 0: break;  // no end
                case 1: ag.Fim = ini; break;
                case 2: ag.Fim = ini.addMinutes(5 + sorteia(12) * 5); break;
                case 3: ag.Fim = ini.addMinutes(sorteia(600) * 5); break;
                default: ag.Fim = ini.addMinutes(-5); break;
            }
            ags.push_back(ag);
        }
        TAgendaHorarios g;
        VarreAgenda(dias, perfis, ags, g);
        for (const auto& h : g.ListaHorarios) {
            // The reference: each point is judged alone against its day's breaks and every
            // appointment.
            const JanelaDoDia j = PreparaJanelaDoDia(h.DataHora, perfis);
            bool ocupado = false;
            for (const Pausa& p : j.Pausas) ocupado = ocupado || DentroDaPausa(h.DataHora, p);
            for (const auto& a : ags) {
                // Without an end, the appointment lasts the point length of its own start day,
                // which may differ from the length of the day being checked.
                const DateTime fim = a.Fim ? *a.Fim : a.Inicio.addMs(perfis.DoDia(a.Inicio).Tempo.ms());
                // Clamping the end to the start makes an end before the start count as zero
                // length, as in the sweep.
                ocupado = ocupado || EncontraAgendamento(h.DataHora, j.Tempo, a.Inicio, std::max(fim, a.Inicio));
            }
            // ASSERT stops the round at the first mismatch, reporting the round number and the
            // point.
            ASSERT_EQ(h.Livre, !ocupado) << "round " << rodada << " at "
                                         << platform::time::formatDateTime("dd hh:nn", h.DataHora);
        }
    }
}

TEST(VarreAgenda, LeftoversOfClosedDaysAndLongAppointmentsAcrossDays) {
    // Each day has 3 points, 08:00, 08:20 and 08:40.
    const PerfisSemana perfis = Iguais(Perfil(Hm(8, 0), Hm(9, 0), 20));
    // Friday and Monday swept; Saturday is a holiday, Sunday is closed.
    const std::vector<DateTime> dias = {Dia(2021, 3, 5), Dia(2021, 3, 8)};
    struct {
        const char* nome;
        std::vector<Agendamento> ags;
        std::vector<std::string> ocupados;  // "dd hh:mm"
    } casos[] = {
        {"several on closed days, then Monday 08:00",
         {{Em(2021, 3, 6, 10, 0), Em(2021, 3, 6, 10, 5)},
          {Em(2021, 3, 6, 11, 0), Em(2021, 3, 6, 11, 5)},
          {Em(2021, 3, 7, 9, 0), Em(2021, 3, 7, 9, 5)},
          {Em(2021, 3, 8, 8, 0), Em(2021, 3, 8, 8, 20)}},
         {"08 08:00"}},
        {"Friday afternoon to Monday 08:30",
         {{Em(2021, 3, 5, 17, 0), Em(2021, 3, 8, 8, 30)}},
         {"08 08:00", "08 08:20"}},
        {"Friday morning on a busy Friday",
         {{Em(2021, 3, 5, 8, 0), Em(2021, 3, 5, 8, 20)}, {Em(2021, 3, 5, 8, 20), Em(2021, 3, 5, 8, 40)}},
         {"05 08:00", "05 08:20"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        TAgendaHorarios g;
        VarreAgenda(dias, perfis, c.ags, g);
        std::vector<std::string> ocupados;
        for (const auto& h : g.ListaHorarios)
            if (!h.Livre) ocupados.push_back(platform::time::formatDateTime("dd hh:nn", h.DataHora));
        EXPECT_EQ(ocupados, c.ocupados);
    }
}

TEST(VarreAgenda, BreaksSaturdayProfileAndLastPoint) {
    PerfisSemana perfis;
    // Two shifts 08:00-12:00 and 13:00-18:00 as a mechanic profile lays them: the gap is
    // the third break.
    perfis.SegSex = Perfil(Hm(8, 0), Hm(18, 0), 10, {{Hm(10, 0), Hm(10, 10)}, {}, {Hm(12, 0), Hm(13, 0)}});
    perfis.Sab = Perfil(Hm(8, 0), Hm(9, 0), 30);
    TAgendaHorarios g;
    VarreAgenda({Dia(2021, 3, 5), Dia(2021, 3, 6)}, perfis, {}, g);

    std::vector<std::string> sexta, sabado;
    for (const auto& h : g.ListaHorarios) {
        const std::string t = TextoHora(h.DataHora) + (h.Livre ? "" : "*");
        (h.DataHora.dayOfWeek() == 7 ? sabado : sexta).push_back(t);
    }
    // From 08:00 to 18:00 on 10-minute points gives 60 points. The last one is 17:50, whose slot
    // ends at the window end.
    ASSERT_EQ(sexta.size(), 60u);
    EXPECT_EQ(sexta.front(), "08:00");
    EXPECT_EQ(sexta.back(), "17:50");
    // Index 12 is 12 steps of 10 minutes after 08:00, which is 10:00.
    EXPECT_EQ(sexta[12], "10:00*");
    EXPECT_EQ(sexta[13], "10:10");
    for (int k = 24; k < 30; ++k) EXPECT_EQ(sexta[k].back(), '*') << sexta[k];  // 12:00..12:50
    EXPECT_EQ(sexta[30], "13:00");
    EXPECT_EQ(sabado, (std::vector<std::string>{"08:00", "08:30"}));
}

TEST(VarreAgenda, RefusesAZeroPointLength) {
    TAgendaHorarios g;
    // A zero point length would never advance the grid, so it throws instead.
    EXPECT_THROW(VarreAgenda({Dia(2021, 3, 1)}, Iguais(Perfil(Hm(8, 0), Hm(9, 0), 0)), {}, g), std::invalid_argument);
}

// --- the fit ---------------------------------------------------------------------------

TEST(PontosNecessarios, DurationOverPointLength) {
    struct {
        DateTime d;
        int passo;
        int n;
    } casos[] = {
        {Hm(1, 0), 20, 3},  {Hm(0, 50), 20, 3}, {Hm(0, 40), 20, 2}, {Hm(0, 41), 20, 3},
        {Hm(0, 0), 20, 0},  {Hm(1, 30), 10, 9}, {Hm(0, 5), 10, 1},
        // Less than 0.00001 above a whole number is not rounded up.
        {DateTime::fromMs(3 * 600'000 + 1), 10, 3},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.d.ms());
        EXPECT_EQ(PontosNecessarios(c.d, DateTime::encodeTime(0, c.passo, 0)), c.n);
    }
}

// One point per character, minutos apart; '.' is free and any other character is busy.
std::vector<TAgendaHorario> Lista(DateTime inicio, int minutos, const std::string& livres) {
    std::vector<TAgendaHorario> l;
    for (std::size_t k = 0; k < livres.size(); ++k)
        l.push_back({inicio.addMinutes(static_cast<std::int64_t>(k) * minutos), livres[k] == '.'});
    return l;
}

// A start fits when the points it needs, counted from index i, are all free, all on the same day,
// and all inside the list.
TEST(CabeTempoNoHorario, NeedsEnoughFreePointsOfTheSameDay) {
    // Monday 08:00.. 08:40 and Tuesday 08:00.. on 20-minute points ('.' free, 'x' busy).
    auto l = Lista(Em(2021, 3, 1, 8, 0), 20, "..x...");
    const auto terca = Lista(Em(2021, 3, 2, 8, 0), 20, "...");
    l.insert(l.end(), terca.begin(), terca.end());
    const DateTime umaHora = Hm(1, 0), s = Hm(0, 20);
    struct {
        std::size_t i;
        DateTime d;
        bool cabe;
    } casos[] = {
        {0, umaHora, false},  // meets the busy point
        {3, umaHora, true},
        {4, umaHora, false},  // would run into Tuesday
        {6, umaHora, true},
        {7, umaHora, false},  // runs past the end of the list
        {2, Hm(0, 0), false}, // no duration: the point itself must be free
        {1, Hm(0, 0), true},
        {0, Hm(0, 40), true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.i);
        EXPECT_EQ(CabeTempoNoHorario(l, c.i, c.d, s), c.cabe);
    }
}

TEST(MontaRetornoHorarios, EachDayUsesItsOwnPointLength) {
    // Friday on 20-minute points, Saturday on 30-minute points, all free; one hour needs
    // three points on Friday but two on Saturday.
    auto l = Lista(Em(2021, 3, 5, 8, 0), 20, "....");
    const auto sabado = Lista(Em(2021, 3, 6, 8, 0), 30, "...");
    l.insert(l.end(), sabado.begin(), sabado.end());
    auto tempoDoDia = [](DateTime d) { return d.dayOfWeek() == 7 ? Hm(0, 30) : Hm(0, 20); };
    // The JSON writer escapes each slash of the date as "\/".
    EXPECT_EQ(platform::json::write(MontaRetornoHorarios(l, Hm(1, 0), tempoDoDia)),
              R"([{"dia":"05\/03\/21","diasemana":"Sex","horarios":["08:00","08:20"]},)"
              R"({"dia":"06\/03\/21","diasemana":"Sab","horarios":["08:00","08:30"]}])");
    // No duration keeps every free point; a day with none still appears.
    const auto ocupado = Lista(Em(2021, 3, 8, 8, 0), 20, "x.x");
    EXPECT_EQ(platform::json::write(MontaRetornoHorarios(ocupado, Hm(0, 0), tempoDoDia)),
              R"([{"dia":"08\/03\/21","diasemana":"Seg","horarios":["08:20"]}])");
    EXPECT_EQ(platform::json::write(MontaRetornoHorarios({}, Hm(1, 0), tempoDoDia)), "[]");
}

TEST(IntervalosLivresPorDia, EveryFitTestIsAnnounced) {
    // The debug dump hangs on this: one call per point tested, busy points included.
    auto l = Lista(Em(2021, 3, 5, 8, 0), 10, "..x..");
    const auto sabado = Lista(Em(2021, 3, 6, 8, 0), 10, "...");
    l.insert(l.end(), sabado.begin(), sabado.end());
    int testes = 0;
    // 5 Friday points plus 3 Saturday ones give 8 tests; the busy 08:20 is tested too.
    IntervalosLivresPorDia(l, Hm(0, 20), Hm(0, 10), [&] { ++testes; });
    EXPECT_EQ(testes, 8);
    testes = 0;
    MontaRetornoHorarios(l, Hm(0, 20), [](DateTime) { return Hm(0, 10); }, [&] { ++testes; });
    EXPECT_EQ(testes, 8);
}

TEST(IntervalosLivresPorDia, AgreesWithTheFitTestAtEveryStart) {
    // Random grids over three days (busy points, a day with a short list); both per-day
    // answers must offer exactly the starts that the single-start fit test accepts.
    std::uint32_t semente = 777;
    auto sorteia = [&](std::uint32_t n) {
        semente = semente * 1103515245u + 12345u;
        return (semente >> 8) % n;
    };
    const DateTime passo = Hm(0, 10);
    for (int rodada = 0; rodada < 200; ++rodada) {
        std::vector<TAgendaHorario> l;
        for (int d = 1; d <= 3; ++d) {
            // Up to 14 points per day; a day may get none and is then absent from the list.
            std::string livres(sorteia(15), '.');
            for (char& c : livres)
                if (sorteia(4) == 0) c = 'x';
            const auto dia = Lista(Em(2021, 3, d, 8, 0), 10, livres);
            l.insert(l.end(), dia.begin(), dia.end());
        }
        // The duration runs from 0 to 59 minutes, so it falls on whole points and between them
        // alike.
        const DateTime duracao = Hm(0, static_cast<int>(sorteia(60)));
        const MapaDias dias = IntervalosLivresPorDia(l, duracao, passo);
        const std::string json =
            platform::json::write(MontaRetornoHorarios(l, duracao, [&](DateTime) { return passo; }));
        for (std::size_t i = 0; i < l.size(); ++i) {
            const DateTime t = l[i].DataHora;
            const bool cabe = CabeTempoNoHorario(l, i, duracao, passo);
            // at() throws if a day that has points is missing from the map, even a day where
            // nothing fits.
            const auto& horarios = dias.at(t.datePart()).ListaHorarios;
            ASSERT_EQ(horarios.contains(TextoHora(t)), cabe)
                << "round " << rodada << " at " << platform::time::formatDateTime("dd hh:nn", t);
            if (cabe) {
                // The end is the start plus the duration, not rounded up to whole points.
                EXPECT_EQ(horarios.at(TextoHora(t)).HorarioFinal, t.addMs(duracao.ms()));
            }
        }
        // The JSON answer lists the same starts, day by day.
        std::string esperado = "[";
        // The expected JSON follows the map's own iteration order of days and of starts.
        for (const auto& [data, dia] : dias) {
            if (esperado.size() > 1) esperado += ",";
            std::string dataJson = TextoDia(data);
            // The later slash, at index 5, is escaped first, so the insert at index 2 does not
            // shift it.
            dataJson.insert(5, 1, '\\');  // the writer escapes the slashes
            dataJson.insert(2, 1, '\\');
            esperado += R"({"dia":")" + dataJson +
                        R"(","diasemana":")" + dia.DiaSemana + R"(","horarios":[)";
            bool primeiro = true;
            for (const auto& [hora, iv] : dia.ListaHorarios) {
                esperado += (primeiro ? "\"" : ",\"") + hora + "\"";
                primeiro = false;
            }
            esperado += "]}";
        }
        esperado += "]";
        ASSERT_EQ(json, esperado) << "round " << rodada;
    }
}

TEST(IntervalosLivresPorDia, StartsWhereTheDurationFits) {
    auto l = Lista(Em(2021, 3, 1, 8, 0), 10, "............");  // 08:00..09:50
    const auto terca = Lista(Em(2021, 3, 2, 8, 0), 10, "x.x");
    l.insert(l.end(), terca.begin(), terca.end());
    // 1h30 on 10-minute points needs 9 points, so only indices 0 to 3 fit among the 12 free ones.
    const MapaDias dias = IntervalosLivresPorDia(l, Hm(1, 30), Hm(0, 10));
    ASSERT_EQ(dias.size(), 2u);
    std::vector<std::string> segunda;
    for (const auto& [hora, iv] : dias.at(Dia(2021, 3, 1)).ListaHorarios)
        segunda.push_back(hora + "-" + TextoHora(iv.HorarioFinal));
    // 08:30 ends at 10:00, past the last point at 09:50, because the end is start plus duration.
    EXPECT_EQ(segunda, (std::vector<std::string>{"08:00-09:30", "08:10-09:40", "08:20-09:50", "08:30-10:00"}));
    EXPECT_EQ(dias.at(Dia(2021, 3, 2)).DiaSemana, "Ter");
    // Tuesday's free 08:10 cannot hold 9 points, but the day still appears, with its weekday name.
    EXPECT_TRUE(dias.at(Dia(2021, 3, 2)).ListaHorarios.empty());
}

}  // namespace
}  // namespace korvane::scheduling
