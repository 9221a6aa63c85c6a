// End-to-end searches of the slot engine on the test database.
#include <gtest/gtest.h>

#include <functional>

#include "db/failing_connection.h"
#include "db/testing/test_database.h"
#include "json/writer.h"
#include "scheduling/horarios_livres.h"

namespace korvane::scheduling {
namespace {

using platform::db::testing::TestDatabase;
using platform::json::write;

// Day d of the fixture's month at h:n; Em(1, 0, 0) is the Monday the tests search from.
DateTime Em(int d, int h, int n) { return DateTime::encodeDateTime(2021, 3, d, h, n, 0); }

class HorariosLivresBancoTest : public ::testing::Test {
protected:
    // Built once for the suite from the fixture script; without a test database every test skips
    // in SetUp.
    static void SetUpTestSuite() {
        if (!TestDatabase::available()) return;
        db_ = TestDatabase::create("HorariosLivres", {"db/fixtures/scheduling_branch.sql"});
    }
    static void TearDownTestSuite() { db_.reset(); }

    void SetUp() override {
        if (!TestDatabase::available()) GTEST_SKIP() << TestDatabase::unavailableReason();
        conexao_ = db_->connect();
    }

    // Branch 1/1 on ORACLE, searching from day 1 at midnight; NroDias 0 means a single day.
    std::unique_ptr<THorariosLivres> Motor() {
        auto m = std::make_unique<THorariosLivres>(*conexao_);
        m->Banco = "ORACLE";
        m->Empresa = 1;
        m->Revenda = 1;
        m->DataInicialBusca = Em(1, 0, 0);
        return m;
    }

    static std::vector<std::string> Livres(const TAgendaHorarios& g) {
        std::vector<std::string> r;
        for (const auto& h : g.ListaHorarios)
            if (h.Livre) r.push_back(TextoHora(h.DataHora));
        return r;
    }

    static inline std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<platform::db::Connection> conexao_;
};

TEST_F(HorariosLivresBancoTest, OneConsultantsReceptionTimes) {
    auto m = Motor();
    m->ConsultorId = 7;
    m->BuscarHorariosLivresConsultores();
    // 08:00-09:00 booked, the 10:00 break, a cancelled appointment at 09:00 ignored.
    EXPECT_EQ(write(m->JsonRetornoHorariosLivres),
              R"([{"dia":"01\/03\/21","diasemana":"Seg","horarios":["07:00","07:20","07:40","09:00","09:20","09:40",)"
              R"("10:20","10:40","11:00","11:20","11:40"]}])");
}

TEST_F(HorariosLivresBancoTest, ChannelConsultantsCombined) {
    auto m = Motor();
    m->HoraInicio = "10:00";
    m->HoraFim = "11:00";
    m->Intervalo = 20;
    // With Intervalo 20 the limits are 09:40 and 11:20, so reception takes the combined times
    // before 09:40 and delivery those after 11:20.
    m->BuscarHorariosConsultorToyota();
    const auto& c = m->Consultores().ListaConsultores;
    ASSERT_EQ(c.size(), 2u);  // 9 is inactive
    // Same start with different ends: every one blocks; 11:00 booked with mechanic 0 is
    // consultant 8's, not 7's.
    EXPECT_EQ(Livres(c.at(8).Horarios),
              (std::vector<std::string>{"08:20", "08:40", "09:00", "09:20", "09:40", "10:20", "10:40", "11:40"}));
    EXPECT_EQ(Livres(c.at(7).Horarios).back(), "11:40");
    // Consultant 7's eleven free points match its single search in OneConsultantsReceptionTimes.
    EXPECT_EQ(Livres(c.at(7).Horarios).size(), 11u);
    EXPECT_EQ(write(m->JsonRetornoHorariosLivres),
              R"([{"dia":"01\/03\/2021","horariosRecepcao":["07:00","07:20","07:40","08:20","08:40","09:00","09:20"],)"
              R"("horariosDevolucao":["11:40"]}])");
}

TEST_F(HorariosLivresBancoTest, MechanicsOfTheChannelAndTheirIntervals) {
    auto m = Motor();
    // Two days are asked for, but the holiday removes the second, as checked below.
    m->NroDias = 1;  // Tuesday is a holiday
    m->IncluirServico(100);
    m->BuscarHorariosPorMecanicos();
    const std::string r = write(m->JsonRetornoHorariosLivres);
    // Only mechanic 11: 1 is not in "11,30" and 30 is not productive.
    EXPECT_EQ(r.rfind(R"([{"codigo:":"11","usuario:":"110","nome:":"ONZE","horariosLivres:":[{"dia":"01\/03\/21",)"
                      R"("diasemana":"Seg","horarios":["09:00-10:30","09:10-10:40",)",
                      0),
              0u)
        << r;
    EXPECT_EQ(r.find("02\\/03\\/21"), std::string::npos);
    // The job without end at 13:00 takes one 10-minute point.
    EXPECT_NE(r.find(R"("13:10-14:40")"), std::string::npos);
    EXPECT_EQ(r.find(R"("13:00-14:30")"), std::string::npos);
    EXPECT_EQ(r.find(R"("12:50-)"), std::string::npos);
}

TEST_F(HorariosLivresBancoTest, BoxesWithExactChannelMembership) {
    auto m = Motor();
    m->IntervaloRecDev = 20;
    // Kit 9 sums to 1.5 + 0.7 = 2.2 h, 2 h 12 min, so the job that starts at 09:00 ends at 11:12.
    m->IncluirServicoKit(9);  // 1.5 h and 0.7 h of kind R: 02:12
    m->BuscarHorariosServicosToyota();
    const std::string r = write(m->JsonRetornoHorariosLivres);
    EXPECT_EQ(r.find("BOX UM"), std::string::npos) << "mechanic 1 is not in the list 11,30";
    EXPECT_EQ(m->Boxes().ListaBoxes.size(), 3u);
    EXPECT_NE(r.find(R"({"box":"BOX TRES Tipo: 1","codigo":"3","tipo":"1","dias":[{"dia":"01\/03\/21","diaSemana":"Seg",)"
                     R"("horarios":["09:00-11:12 08:40-11:40"]}]})"),
              std::string::npos)
        << r;
    EXPECT_NE(r.find(R"("box":"EXPRESSA Tipo: 5")"), std::string::npos);
}

// Counts the statements of five searches, adds five consultants, mechanics and boxes to the
// channel, counts again and requires equal counts. The added rows are removed before the
// expectations, so a failing count leaves the fixture as the other tests expect it.
TEST_F(HorariosLivresBancoTest, ASearchCostsTheSameRoundTripsForAnyNumberOfResources) {
    auto contaInstrucoes = [this](const std::function<void(THorariosLivres&)>& busca) {
        platform::db::FailingConnection contador(*conexao_, 0);  // never fails, only counts
        THorariosLivres m(contador);
        m.Banco = "ORACLE";
        m.Empresa = 1;
        m.Revenda = 1;
        m.DataInicialBusca = Em(1, 0, 0);
        m.NroDias = 6;
        busca(m);
        return contador.statementCount();
    };
    auto consultores = [](THorariosLivres& m) { m.BuscarHorariosConsultorToyota(); };
    auto mecanicos = [](THorariosLivres& m) {
        m.IncluirServico(100);
        m.BuscarHorariosPorMecanicos();
    };
    auto boxes = [](THorariosLivres& m) {
        m.IncluirServicoKit(9);
        m.BuscarHorariosServicosToyota();
    };
    auto todos = [](THorariosLivres& m) {
        m.ConsultorId = -1;  // every consultant's free times
        m.Buscar();
    };
    auto primeiro = [](THorariosLivres& m) {
        m.ConsultorId = 0;  // the consultant free first
        m.Buscar();
    };
    const int antes[] = {contaInstrucoes(consultores), contaInstrucoes(mecanicos), contaInstrucoes(boxes),
                         contaInstrucoes(todos), contaInstrucoes(primeiro)};

    // Five more consultants, mechanics and boxes in the channel.
    for (int i = 1; i <= 5; ++i) {
        const std::string n = std::to_string(i);
        // Codes 71-75 are made active receivers with schedules 1 and 2, as on the fixture's
        // consultants.
        conexao_->execute("INSERT INTO FAT_VENDEDOR (EMPRESA, REVENDA, VENDEDOR, NOME, USUARIO, ATIVO, RECEBE_CONTATOS, "
                          "HORARIO_RECEPCAO, HORARIO_RECEPCAO_SABADO) VALUES (1, 1, 7" + n + ", 'V" + n + "', 7" + n +
                          ", 'S', 'S', 1, 2)");
        conexao_->execute("INSERT INTO OFI_MECANICO (EMPRESA, REVENDA, MECANICO, NOME, USUARIO, PRODUTIVO, "
                          "PERMITE_AGENDAMENTO, HORARIO_OFICINA, HORARIO_OFICINA_SAB, NIVEL_HABILIDADE_TOYOTA) VALUES "
                          "(1, 1, 4" + n + ", 'M" + n + "', 4" + n + ", 'S', 'S', 10, 20, 3)");
        conexao_->execute("INSERT INTO OFI_BOX (EMPRESA, REVENDA, BOX, TIPO_BOX, MECANICO1, DESCRICAO) VALUES "
                          "(1, 1, 6" + n + ", 1, 4" + n + ", 'BOX M" + n + "')");
    }
    conexao_->execute("UPDATE GER_REVENDA SET VENDEDORES_FLYCHAT = '7, 8,9,71,72,73,74,75', "
                      "MECANICOS_FLYCHAT = '11,30,41,42,43,44,45' WHERE EMPRESA = 1 AND REVENDA = 1");
    const int depois[] = {contaInstrucoes(consultores), contaInstrucoes(mecanicos), contaInstrucoes(boxes),
                          contaInstrucoes(todos), contaInstrucoes(primeiro)};
    conexao_->execute("DELETE FROM FAT_VENDEDOR WHERE VENDEDOR BETWEEN 71 AND 75");
    conexao_->execute("DELETE FROM OFI_MECANICO WHERE MECANICO BETWEEN 41 AND 45");
    conexao_->execute("DELETE FROM OFI_BOX WHERE BOX BETWEEN 61 AND 65");
    conexao_->execute("UPDATE GER_REVENDA SET VENDEDORES_FLYCHAT = '7, 8,9', MECANICOS_FLYCHAT = '11,30' "
                      "WHERE EMPRESA = 1 AND REVENDA = 1");
    for (int k = 0; k < 5; ++k) EXPECT_EQ(depois[k], antes[k]) << "search " << k;
    // The combined consultant search needs at most 8 statements for the whole channel.
    EXPECT_LE(antes[0], 8);
}

// The first block checks a kit booking whose mechanic, boxes and consultants all fit. The cases
// below move only the end: 09:42 covers the 42 minutes from 09:00 and finds mechanic 11, while
// 09:41 is one minute short and answers -1.
TEST_F(HorariosLivresBancoTest, RequestedSlotChecks) {
    {
        auto m = Motor();
        m->DataInicialBusca = Em(1, 9, 0);
        m->NroDias = 1;
        m->IntervaloRecDev = 20;
        m->HoraInicio = "09:00";
        m->HoraFim = "11:12";
        m->HoraRecepcao = "07:20";
        m->HoraEntrega = "11:20";
        m->IncluirServicoKit(9);
        m->VerificarHorariosSolicitadosToyota();
        EXPECT_EQ(m->MecanicoId, 11);
        EXPECT_EQ(m->BoxExpressa, "N");
        EXPECT_EQ(m->ConsultorRecepcao, 7);
        EXPECT_EQ(m->ConsultorEntrega, 7);
    }
    struct {
        const char* fim;
        int mecanico;
    } casos[] = {{"09:42", 11}, {"09:41", -1}};
    for (const auto& c : casos) {
        auto m = Motor();
        m->NroDias = 1;
        m->HoraInicio = "09:00";
        m->HoraFim = c.fim;
        m->HoraRecepcao = "08:20";
        m->HoraEntrega = "13:00";
        m->IncluirServico(101);  // 0.7 h is 00:42
        m->VerificarHorariosSolicitadosPorMecanicos();
        EXPECT_EQ(m->MecanicoId, c.mecanico) << c.fim;
        EXPECT_EQ(m->ConsultorRecepcao, 8);
        EXPECT_EQ(m->ConsultorEntrega, -1);
    }
}

// Service 555 and kit 77 are absent from the fixture, so both lookups throw.
TEST_F(HorariosLivresBancoTest, ServiceLookups) {
    auto m = Motor();
    m->IncluirServicoToyota(101);
    EXPECT_EQ(m->Servicos().ListaServicos.at(0).TipoToyota, "R");
    EXPECT_EQ(m->Servicos().ListaServicos.at(0).NivelHabilidade, 2);
    EXPECT_DOUBLE_EQ(m->Servicos().ListaServicos.at(0).Tempo, 0.7);
    EXPECT_THROW(m->IncluirServico(555), ErroHorariosLivres);
    EXPECT_THROW(m->IncluirServicoKit(77), ErroHorariosLivres);
}

}  // namespace
}  // namespace korvane::scheduling
