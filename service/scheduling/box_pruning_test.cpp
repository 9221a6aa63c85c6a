#include "scheduling/box_pruning.h"

#include <gtest/gtest.h>

#include "json/writer.h"
#include "scheduling/sweep.h"

namespace korvane::scheduling {
namespace {

DateTime Dia(int m, int d) { return DateTime::encodeDate(2021, m, d); }
DateTime Hm(int h, int n) { return DateTime::encodeTime(h, n, 0); }

// A box whose grid is laid from 08:00 on 10-minute points per day: '.' free, 'x' busy.
TBox Box(int codigo, int tipo, std::vector<std::pair<DateTime, std::string>> dias, std::string descricao = "") {
    TBox b;
    b.Box = codigo;
    b.Tipo = tipo;
    b.Descricao = descricao.empty() ? "BOX " + std::to_string(codigo) : descricao;
    for (const auto& [dia, livres] : dias)
        for (std::size_t k = 0; k < livres.size(); ++k)
            b.Horarios.IncuirHorarios(dia.addMinutes(8 * 60 + 10 * static_cast<std::int64_t>(k)), livres[k] == '.');
    return b;
}

std::vector<std::string> Intervalos(const TToyotaPesquisa& p, int id, DateTime dia) {
    std::vector<std::string> r;
    const TDia* d = p.BuscaBox(id)->BuscaDia(dia);
    if (!d) return {"sem dia"};
    for (const auto& [hora, iv] : d->ListaHorarios) r.push_back(hora + "-" + TextoHora(iv.HorarioFinal));
    return r;
}

const DateTime kPasso = Hm(0, 10);

TEST(MontaHorariosBox, FreeIntervalsPerDay) {
    const TBox b = Box(3, 1, {{Dia(3, 1), "..........x."}, {Dia(3, 2), "xxx"}});
    auto r = MontaHorariosBox(b, Hm(1, 30), kPasso);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Descricao, "BOX 3 Tipo: 1");
    EXPECT_EQ(r->Id, 3);
    TToyotaPesquisa p;
    p.IncluirBox(std::move(*r));
    EXPECT_EQ(Intervalos(p, 3, Dia(3, 1)), (std::vector<std::string>{"08:00-09:30", "08:10-09:40"}));
    EXPECT_TRUE(Intervalos(p, 3, Dia(3, 2)).empty());  // the day stays, with no intervals
    EXPECT_FALSE(MontaHorariosBox(Box(4, 1, {}), Hm(1, 0), kPasso));
}

TEST(TToyotaPesquisa, RefusesABoxTwice) {
    TToyotaPesquisa p;
    p.IncluirBox(*MontaHorariosBox(Box(1, 1, {{Dia(3, 1), "."}}), Hm(0, 10), kPasso));
    EXPECT_THROW(p.IncluirBox(*MontaHorariosBox(Box(1, 1, {{Dia(3, 1), "."}}), Hm(0, 10), kPasso)),
                 std::runtime_error);
}

struct CasoPoda {
    const char* nome;
    std::vector<TBox> especiais;
    std::vector<std::string> ficam;  // intervals of the general box on 1 March that stay
};

TEST(RemoveHorariosSemBoxEspecial, AGeneralIntervalNeedsOneSpecialBoxThatTakesTheService) {
    // General box free 08:00-09:30 with services of one hour: intervals 08:00-09:00 ..
    // 08:30-09:30. The special service takes 30 minutes (3 points).
    const TBox geral = Box(1, 1, {{Dia(3, 1), "........."}});
    const std::vector<CasoPoda> casos = {
        {"special box free all morning", {Box(20, 2, {{Dia(3, 1), "........."}})},
         {"08:00-09:00", "08:10-09:10", "08:20-09:20", "08:30-09:30"}},
        // Free only 08:50-09:20: the special service fits from 08:50, inside intervals
        // that start at 08:20 or later and end at 09:20 or later.
        {"special box free late", {Box(20, 2, {{Dia(3, 1), "xxxxx...x"}})}, {"08:20-09:20", "08:30-09:30"}},
        {"special box busy", {Box(20, 2, {{Dia(3, 1), "x.x.x.x.x"}})}, {}},
        {"one of two special boxes is enough",
         {Box(20, 2, {{Dia(3, 1), "xxxxxxxxx"}}), Box(21, 2, {{Dia(3, 1), "...xxxxxx"}})},
         {"08:00-09:00"}},
        // Nothing is held against an interval on a day the special box lacks, nor without a
        // special-box result at all.
        {"special box not staffed that day", {Box(20, 2, {{Dia(3, 2), "........."}})},
         {"08:00-09:00", "08:10-09:10", "08:20-09:20", "08:30-09:30"}},
        {"one special box busy, the other without the day",
         {Box(20, 2, {{Dia(3, 1), "xxxxxxxxx"}}), Box(21, 2, {{Dia(3, 2), "........."}})},
         {"08:00-09:00", "08:10-09:10", "08:20-09:20", "08:30-09:30"}},
        {"no special box could be built", {}, {"08:00-09:00", "08:10-09:10", "08:20-09:20", "08:30-09:30"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        TToyotaPesquisa p;
        p.IncluirBox(*MontaHorariosBox(geral, Hm(1, 0), kPasso));
        std::vector<int> ids;
        for (const TBox& e : c.especiais) {
            p.IncluirBox(*MontaHorariosBox(e, Hm(0, 30), kPasso));
            ids.push_back(e.Box);
        }
        RemoveHorariosSemBoxEspecial(p, ids, Hm(0, 30), kPasso);
        EXPECT_EQ(Intervalos(p, 1, Dia(3, 1)), c.ficam);
        for (const TBox& e : c.especiais)  // special boxes themselves are never pruned
            EXPECT_EQ(p.BuscaBox(e.Box)->ListaDias.size(), e.Horarios.ListaHorarios.empty() ? 0u : 1u);
    }
}

TEST(RemoveHorariosSemBoxEspecial, ExpressBoxesAreNeverPruned) {
    TToyotaPesquisa p;
    p.IncluirBox(*MontaHorariosBox(Box(5, kBoxExpressa, {{Dia(3, 1), "......"}}), Hm(0, 30), kPasso));
    RemoveHorariosSemBoxEspecial(p, {}, Hm(0, 30), kPasso);
    EXPECT_EQ(Intervalos(p, 5, Dia(3, 1)).size(), 4u);
}

TEST(MontaRetornoBoxesToyota, OffersIntervalsWithReceptionAndDelivery) {
    // BOX 3 free 08:00-09:20 (nine points): one start for services of 1.5 hours.
    TToyotaPesquisa p;
    p.IncluirBox(*MontaHorariosBox(Box(3, 1, {{Dia(3, 1), "........."}}), Hm(1, 30), kPasso));
    TListaDiasHorarios consultores;
    consultores.IncluirAtualizarDia(Dia(3, 1).addMinutes(7 * 60 + 40));
    consultores.IncluirAtualizarDia(Dia(3, 1).addMinutes(9 * 60 + 50));
    EXPECT_EQ(platform::json::write(MontaRetornoBoxesToyota(p, consultores, 20)),
              R"([{"box":"BOX 3 Tipo: 1","codigo":"3","tipo":"1","dias":[{"dia":"01\/03\/21","diaSemana":"Seg",)"
              R"("horarios":["08:00-09:30 07:40-09:50"]}]}])");
    // Without consultant times the interval is left out and the day stays.
    EXPECT_EQ(platform::json::write(MontaRetornoBoxesToyota(p, TListaDiasHorarios{}, 20)),
              R"([{"box":"BOX 3 Tipo: 1","codigo":"3","tipo":"1","dias":[{"dia":"01\/03\/21","diaSemana":"Seg",)"
              R"("horarios":[]}]}])");
    // A reception 20 minutes before 08:00 is needed: 07:50 is too late.
    TListaDiasHorarios tarde;
    tarde.IncluirAtualizarDia(Dia(3, 1).addMinutes(7 * 60 + 50));
    tarde.IncluirAtualizarDia(Dia(3, 1).addMinutes(9 * 60 + 50));
    EXPECT_NE(platform::json::write(MontaRetornoBoxesToyota(p, tarde, 20)).find("\"horarios\":[]"), std::string::npos);
}

TEST(MontaRetornoBoxesToyota, GeneralAndExpressBoxesByCodeDaysByDate) {
    TToyotaPesquisa p;
    p.IncluirBox(*MontaHorariosBox(Box(9, 1, {{Dia(3, 31), "."}, {Dia(4, 1), "."}}), Hm(0, 0), kPasso));
    p.IncluirBox(*MontaHorariosBox(Box(2, kBoxExpressa, {{Dia(3, 31), "."}}), Hm(0, 0), kPasso));
    p.IncluirBox(*MontaHorariosBox(Box(1, 2, {{Dia(3, 31), "."}}), Hm(0, 0), kPasso));
    const std::string r = platform::json::write(MontaRetornoBoxesToyota(p, TListaDiasHorarios{}, 20));
    EXPECT_LT(r.find("\"codigo\":\"2\""), r.find("\"codigo\":\"9\""));
    EXPECT_EQ(r.find("\"codigo\":\"1\""), std::string::npos);  // special boxes only prune
    EXPECT_LT(r.find("31\\/03\\/21"), r.find("01\\/04\\/21"));
}

}  // namespace
}  // namespace korvane::scheduling
