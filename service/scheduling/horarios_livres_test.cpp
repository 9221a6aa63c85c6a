/*
 * Tests the free-slot engine THorariosLivres against FonteMemoria, an in-memory FonteAgenda that
 * serves one fixed branch and records which code lists and mechanic codes the engine asks for.
 * EngineTest builds the branch in SetUp. Each test adds appointments, sets the request fields on a
 * fresh THorariosLivres, runs one search and checks the JSON from write(JsonRetornoHorariosLivres)
 * or the engine's own lists. BoxTest adds three boxes and a helper that runs the box search for a
 * single day. All dates are in March 2021, where day 1 is a Monday, day 6 a Saturday and day 7 a
 * Sunday.
 */
#include "scheduling/horarios_livres.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>

#include "json/writer.h"

namespace korvane::scheduling {
namespace {

using platform::json::write;

// Time of day only, used for reception windows and shift limits.
DateTime Hm(int h, int n) { return DateTime::encodeTime(h, n, 0); }
// A full date and time in March 2021, so Em(1, 8, 0) is Monday 08:00.
DateTime Em(int d, int h, int n) { return DateTime::encodeDateTime(2021, 3, d, h, n, 0); }

// The schedule records of a small branch, kept in memory.
class FonteMemoria : public FonteAgenda {
public:
    // Day type by date; a day with no entry reads as an empty string.
    std::map<DateTime, std::string> calendario;
    std::map<int, ServicoLido> servicos;
    std::map<int, std::vector<ServicoLido>> kits;
    std::optional<std::string> vendedoresCanal, mecanicosCanal;
    std::map<int, PessoaCanal> consultores, mecanicos;
    std::map<int, CodigosHorario> horarioConsultor, horarioMecanico;
    std::map<int, LinhaHorarioRecepcao> recepcao;
    std::map<int, LinhaHorarioMecanico> turnos;
    std::map<int, std::vector<Agendamento>> agConsultor, agMecanico;
    std::vector<BoxLido> boxes;
    std::vector<std::vector<int>> listasPedidas;  // codes asked of Consultores/Mecanicos/Boxes
    // The mechanic code passed with every consultant appointment query, so tests can see which
    // mechanic a consultant search goes through.
    std::vector<int> mecanicoDasConsultas;

    std::string TipoDaData(const EscopoAgenda&, DateTime dia) override {
        auto it = calendario.find(dia);
        return it == calendario.end() ? "" : it->second;
    }
    std::optional<ServicoLido> Servico(const EscopoAgenda&, int s, bool comTipo) override {
        auto it = servicos.find(s);
        if (it == servicos.end()) return std::nullopt;
        ServicoLido r = it->second;
        // Without comTipo the type and skill level are blanked, which is why a service added by
        // IncluirServico shows an empty TipoToyota while IncluirServicoToyota keeps "R" and level
        // 2.
        if (!comTipo) r.TipoToyota.clear(), r.NivelHabilidade = 0;
        return r;
    }
    std::vector<ServicoLido> ServicosDoKit(const EscopoAgenda&, int kit) override {
        auto it = kits.find(kit);
        // An unknown kit gives an empty list, which the engine reports as a kit not found.
        return it == kits.end() ? std::vector<ServicoLido>{} : it->second;
    }
    std::optional<std::string> VendedoresCanal(const EscopoAgenda&) override { return vendedoresCanal; }
    std::optional<std::string> MecanicosCanal(const EscopoAgenda&) override { return mecanicosCanal; }
    std::vector<PessoaCanal> Consultores(const EscopoAgenda&, const std::vector<int>& c) override {
        listasPedidas.push_back(c);
        return Filtra(consultores, c);
    }
    std::vector<PessoaCanal> Mecanicos(const EscopoAgenda&, const std::vector<int>& c) override {
        listasPedidas.push_back(c);
        return Filtra(mecanicos, c);
    }
    std::optional<CodigosHorario> HorarioConsultor(const EscopoAgenda&, int c) override { return Busca(horarioConsultor, c); }
    std::optional<LinhaHorarioRecepcao> HorarioRecepcao(const EscopoAgenda&, int c) override { return Busca(recepcao, c); }
    std::optional<CodigosHorario> HorarioMecanico(const EscopoAgenda&, int m) override { return Busca(horarioMecanico, m); }
    std::optional<LinhaHorarioMecanico> TurnosMecanico(const EscopoAgenda&, int c) override { return Busca(turnos, c); }
    std::vector<Agendamento> AgendamentosConsultor(const EscopoAgenda&, int c, int m, DateTime, DateTime) override {
        mecanicoDasConsultas.push_back(m);
        // operator[] adds an empty list for an unknown consultant, and the date window is ignored,
        // so every stored appointment is returned whatever the search range.
        return agConsultor[c];
    }
    std::vector<Agendamento> AgendamentosMecanico(const EscopoAgenda&, int m, DateTime, DateTime) override {
        return agMecanico[m];
    }
    std::vector<BoxLido> Boxes(const EscopoAgenda&, const std::vector<int>& m) override {
        listasPedidas.push_back(m);
        std::vector<BoxLido> r;
        for (const auto& b : boxes)
            if (std::find(m.begin(), m.end(), b.Mecanico1) != m.end()) r.push_back(b);
        return r;
    }

private:
    template <class M>
    static std::optional<typename M::mapped_type> Busca(const M& m, int k) {
        auto it = m.find(k);
        return it == m.end() ? std::nullopt : std::optional(it->second);
    }
    static std::vector<PessoaCanal> Filtra(const std::map<int, PessoaCanal>& m, const std::vector<int>& c) {
        std::vector<PessoaCanal> r;
        for (int k : c)
            if (m.contains(k)) r.push_back(m.at(k));
        return r;
    }
};

LinhaHorarioRecepcao Recepcao(DateTime ini, DateTime fim, int minutos) {
    LinhaHorarioRecepcao l;
    l.HoraInicio = ini;
    l.HoraFim = fim;
    // The point length is given as a time of day, so 20 minutes becomes 00:20.
    l.TempoAtendimento = DateTime::encodeTime(0, minutos, 0);
    return l;
}

LinhaHorarioMecanico Turnos(DateTime i1, DateTime f1, DateTime i2, DateTime f2) {
    LinhaHorarioMecanico l;
    l.InicioTurno1 = i1;
    l.FinalTurno1 = f1;
    l.InicioTurno2 = i2;
    l.FinalTurno2 = f2;
    return l;
}

// A branch with consultants 7 and 8 (reception 07:00-12:00 on 20-minute points, Saturday
// 08:00-10:00 on 30-minute points) and mechanics 1 and 11 (08:00-12:00 and 13:00-18:00).
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Channel lists are text; the engine turns them into codes before asking for people.
        f.vendedoresCanal = "7,8";
        f.consultores[7] = {7, "ANA", "ana"};
        f.consultores[8] = {8, "BETO", "beto"};
        // The pair is the weekday and Saturday reception profile codes, as the failure messages
        // below show for codes 1 and 2.
        f.horarioConsultor[7] = {1, 2};
        f.horarioConsultor[8] = {1, 2};
        f.recepcao[1] = Recepcao(Hm(7, 0), Hm(12, 0), 20);
        f.recepcao[2] = Recepcao(Hm(8, 0), Hm(10, 0), 30);

        f.mecanicosCanal = "1,11";
        f.mecanicos[1] = {1, "CAIO", "caio"};
        f.mecanicos[11] = {11, "DUDA", "duda"};
        f.horarioMecanico[1] = {10, 20};
        f.horarioMecanico[11] = {10, 20};
        f.turnos[10] = Turnos(Hm(8, 0), Hm(12, 0), Hm(13, 0), Hm(18, 0));
        // The second shift starts and ends at 12:00, so it has no length and Saturday work is
        // 08:00-12:00 only.
        f.turnos[20] = Turnos(Hm(8, 0), Hm(12, 0), Hm(12, 0), Hm(12, 0));

        // Code, hours, Toyota type, skill level; 0.7 h is 42 minutes and 1.5 h is 90 minutes.
        f.servicos[100] = {100, 1.5, "", 0};
        f.servicos[101] = {101, 0.7, "R", 2};
        f.servicos[102] = {102, 0.5, "", 3};
        // Kit members keep their type and skill, so service 102 in the kit still needs level 3.
        f.kits[9] = {{100, 1.5, "", 0}, {102, 0.5, "", 3}};
    }

    FonteMemoria f;
};

TEST_F(EngineTest, ConsultantFreeTimesForADuration) {
    // Weekday points are 20 minutes, so one hour needs three points; 07:00 fits because it ends
    // exactly at 08:00, 07:20 to 08:40 would overlap the booking, and 11:00 is the last start
    // ending by 12:00.
    f.agConsultor[7] = {{Em(1, 8, 0), Em(1, 9, 0)}};
    THorariosLivres m(f);
    m.ConsultorId = 7;
    m.DataInicialBusca = Em(1, 0, 0);
    // NroDias counts days after the first, so 0 searches only the start day and 1 searches two
    // days.
    m.NroDias = 0;
    m.Tempo = "01:00";
    m.BuscarHorariosLivresConsultores();
    EXPECT_TRUE(m.TudoCorreto());
    EXPECT_EQ(write(m.JsonRetornoHorariosLivres),
              R"([{"dia":"01\/03\/21","diasemana":"Seg","horarios":["07:00","09:00","09:20","09:40","10:00","10:20","10:40","11:00"]}])");
}

TEST_F(EngineTest, SaturdayFitUsesTheSaturdayPointLength) {
    // Friday and Saturday; one hour needs three weekday points but two Saturday points.
    THorariosLivres m(f);
    m.ConsultorId = 7;
    // Saturday points are 30 minutes, so one hour is two points and 09:00 is the last start ending
    // at 10:00.
    m.DataInicialBusca = Em(5, 0, 0);
    m.NroDias = 1;
    m.Tempo = "01:00";
    m.BuscarHorariosLivresConsultores();
    const std::string r = write(m.JsonRetornoHorariosLivres);
    EXPECT_NE(r.find(R"({"dia":"06\/03\/21","diasemana":"Sab","horarios":["08:00","08:30","09:00"]})"), std::string::npos)
        << r;
    EXPECT_NE(r.find(R"("11:00"]})"), std::string::npos) << r;  // Friday's last fitting start
}

TEST_F(EngineTest, ConsultantProfileFailures) {
    struct {
        const char* nome;
        std::function<void(FonteMemoria&)> prepara;
        const char* mensagem;
    } casos[] = {
        {"unknown consultant", [](FonteMemoria& x) { x.horarioConsultor.erase(7); },
         "Consultor [codigo 7] não encontrado ou inativo ou não recebe contato!"},
        {"no weekday profile", [](FonteMemoria& x) { x.recepcao.erase(1); },
         "Horario recepcao segunda a sexta do Consultor [codigo 7] nao encontrado!"},
        {"weekday length 00:00", [](FonteMemoria& x) { x.recepcao[1].TempoAtendimento = DateTime(); },
         "Tempo atendimento segunda a sexta do Consultor [codigo 7] nao encontrado!"},
        {"no Saturday profile", [](FonteMemoria& x) { x.recepcao.erase(2); },
         "Horario recepcao sabado Consultor [codigo 7] nao encontrado!"},
        {"Saturday length 00:00", [](FonteMemoria& x) { x.recepcao[2].TempoAtendimento = DateTime(); },
         "Tempo atendimento sabado Consultor [codigo 7] nao encontrado!"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // Each case alters its own copy, so the fixture stays intact for the next case.
        FonteMemoria copia = f;
        c.prepara(copia);
        THorariosLivres m(copia);
        m.ConsultorId = 7;
        m.DataInicialBusca = Em(1, 0, 0);
        try {
            m.BuscarHorariosLivresConsultores();
            ADD_FAILURE() << "no exception";
        } catch (const ErroHorariosLivres& e) {
            EXPECT_STREQ(e.what(), c.mensagem);
        }
        // A failure is both thrown and kept in the engine, readable later through TudoCorreto and
        // Mensagem.
        EXPECT_FALSE(m.TudoCorreto());
        EXPECT_EQ(m.Mensagem(), c.mensagem);
    }
}

TEST_F(EngineTest, CombinedConsultantTimesAroundARequestedSlot) {
    // With a 20-minute margin, reception must end by 09:40 and delivery start after 11:20; only
    // consultant 8 is free at 07:00, and 11:40 is the delivery point expected.
    f.agConsultor[7] = {{Em(1, 7, 0), Em(1, 12, 0)}};  // consultant 7 busy all morning
    f.agConsultor[8] = {{Em(1, 7, 20), Em(1, 11, 20)}};
    THorariosLivres m(f);
    m.DataInicialBusca = Em(1, 0, 0);
    m.HoraInicio = "10:00";
    m.HoraFim = "11:00";
    m.Intervalo = 20;
    m.BuscarHorariosConsultoresPorMecanicos();
    // Reception before 09:40, delivery after 11:20.
    EXPECT_EQ(write(m.JsonRetornoHorariosLivres),
              R"([{"dia":"01\/03\/2021","horariosRecepcao":["07:00"],"horariosDevolucao":["11:40"]}])");
    // Other consultants' appointments reach a consultant only through a real mechanic.
    for (int mec : f.mecanicoDasConsultas) EXPECT_EQ(mec, 0);
}

TEST_F(EngineTest, ChannelListsAreExactNumbers) {
    // Only whole numeric tokens become codes; the rest of the text is dropped, so exactly code 8
    // is requested.
    f.vendedoresCanal = "8, x; DROP TABLE FAT_VENDEDOR";
    THorariosLivres m(f);
    m.DataInicialBusca = Em(1, 0, 0);
    m.HoraInicio = "10:00";
    m.HoraFim = "11:00";
    m.BuscarHorariosConsultorToyota();
    ASSERT_EQ(f.listasPedidas.size(), 1u);
    EXPECT_EQ(f.listasPedidas[0], std::vector<int>{8});
    EXPECT_EQ(m.Consultores().ListaConsultores.size(), 1u);

    // Neither an empty text nor one with only separators may produce a request to the source.
    for (const char* vazia : {"", " , "}) {
        f.vendedoresCanal = vazia;
        f.mecanicosCanal = vazia;
        f.listasPedidas.clear();
        THorariosLivres n(f);
        n.DataInicialBusca = Em(1, 0, 0);
        n.HoraInicio = "10:00";
        n.HoraFim = "11:00";
        n.BuscarHorariosConsultorToyota();
        n.IncluirServico(100);
        n.BuscarHorariosPorMecanicos();
        n.BuscarHorariosServicosToyota();
        EXPECT_TRUE(f.listasPedidas.empty()) << "an empty list asks for nobody";
        // No consultants and no mechanics give an empty JSON array from every search run here.
        EXPECT_EQ(write(n.JsonRetornoHorariosLivres), "[]");
    }
}

TEST_F(EngineTest, MechanicIntervalsForTheServices) {
    // Mechanic 1 is busy 08:00-09:00, so with a 90-minute service the first interval is
    // 09:00-10:30.
    f.agMecanico[1] = {{Em(1, 8, 0), Em(1, 9, 0)}};
    THorariosLivres m(f);
    m.DataInicialBusca = Em(1, 0, 0);
    m.IncluirServico(100);  // 1.5 h
    m.BuscarHorariosPorMecanicos();
    const auto& l = m.Mecanicos().ListaMecanicos;
    ASSERT_EQ(l.size(), 2u);
    const TDia& dia = l.at(1).ListaDias.at(DateTime::encodeDate(2021, 3, 1));
    EXPECT_EQ(dia.ListaHorarios.begin()->first, "09:00");
    EXPECT_EQ(TextoHora(dia.ListaHorarios.begin()->second.HorarioFinal), "10:30");
    // 11:00 plus 90 minutes crosses the 12:00-13:00 gap between shifts.
    EXPECT_FALSE(dia.ListaHorarios.contains("11:00"));  // would run into the lunch gap
    // 16:30 plus 90 minutes ends exactly at 18:00; 16:40 would end after the shift.
    EXPECT_TRUE(dia.ListaHorarios.contains("16:30"));   // ends with the shift at 18:00
    EXPECT_FALSE(dia.ListaHorarios.contains("16:40"));
    const std::string r = write(m.JsonRetornoHorariosLivres);
    EXPECT_EQ(r.rfind(R"([{"codigo:":"1","usuario:":"caio","nome:":"CAIO","horariosLivres:":[{"dia")", 0), 0u) << r;
    EXPECT_NE(r.find(R"("horarios":["09:00-10:30",)"), std::string::npos);

    THorariosLivres semServicos(f);
    semServicos.DataInicialBusca = Em(1, 0, 0);
    // The inner catch checks the message and rethrows, so EXPECT_THROW still sees the exception
    // type.
    EXPECT_THROW(
        {
            try {
                semServicos.BuscarHorariosPorMecanicos();
            } catch (const ErroHorariosLivres& e) {
                EXPECT_STREQ(e.what(), " Tempo servicos zerado! ");
                throw;
            }
        },
        ErroHorariosLivres);
}

TEST_F(EngineTest, ServicesAndKits) {
    THorariosLivres m(f);
    // The same service added twice gives two entries, and kit 9 adds two more, four in all.
    m.IncluirServicoToyota(101);
    m.IncluirServico(101);
    m.IncluirServicoKit(9);
    const auto& s = m.Servicos().ListaServicos;
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].TipoToyota, "R");
    EXPECT_EQ(s[0].NivelHabilidade, 2);
    EXPECT_EQ(s[1].TipoToyota, "");
    EXPECT_EQ(s[3].NivelHabilidade, 3);
    try {
        m.IncluirServico(555);
        ADD_FAILURE();
    } catch (const ErroHorariosLivres& e) {
        EXPECT_STREQ(e.what(), "Serviço [555] não encontrado!");
    }
    try {
        m.IncluirServicoKit(4);
        ADD_FAILURE();
    } catch (const ErroHorariosLivres& e) {
        EXPECT_STREQ(e.what(), "Kit [4]  não encontrado!");
    }
}

TEST_F(EngineTest, DaysAskedAreBounded) {
    // 366 days is accepted; an empty string means no error.
    EXPECT_EQ(THorariosLivres::ValidaNroDias(366), "");
    EXPECT_EQ(THorariosLivres::ValidaNroDias(367), "Número de dias acima do limite de 366.");
    THorariosLivres m(f);
    m.ConsultorId = 7;
    m.NroDias = 100000;
    EXPECT_THROW(m.BuscarHorariosLivresConsultores(), ErroHorariosLivres);
    m.IncluirServico(100);
    EXPECT_THROW(m.BuscarHorariosPorMecanicos(), ErroHorariosLivres);
    EXPECT_THROW(m.BuscarHorariosServicosToyota(), ErroHorariosLivres);
    m.ConsultorId = -1;
    // Buscar catches the failure and answers with an error object instead of throwing; non-ASCII
    // text is escaped in the JSON.
    m.Buscar();
    EXPECT_EQ(write(m.JsonRetornoHorariosLivres),
              R"([{"resposta":"erro"},{"exception":"N\u00FAmero de dias acima do limite de 366."}])");
}

// The check of a requested slot by mechanics, with services of 0.7 h (00:42).
TEST_F(EngineTest, RequestedSlotCheckByMechanics) {
    // Mechanic 11 is busy for both shifts and consultant 8 all morning, so only mechanic 1 and
    // consultant 7 can take the slot.
    f.agMecanico[11] = {{Em(1, 8, 0), Em(1, 18, 0)}};  // only mechanic 1 is free
    f.agConsultor[8] = {{Em(1, 7, 0), Em(1, 12, 0)}};
    struct {
        const char* nome;
        const char* ini;
        const char* fim;
        const char* rec;
        const char* ent;
        int mecanico, recepcao, entrega;
        DateTime data;
    } casos[] = {
        {"offered interval", "08:00", "08:42", "07:20", "09:00", 1, 7, 7, Em(1, 10, 0)},
        {"end one minute short", "09:00", "09:41", "07:20", "09:00", -1, 7, 7, Em(1, 0, 0)},
        {"inside the lunch gap", "12:10", "12:52", "07:20", "09:00", -1, 7, 7, Em(1, 0, 0)},
        {"past the end of the shift", "17:30", "18:12", "07:20", "09:00", -1, 7, 7, Em(1, 0, 0)},
        {"start not written with two digits", "8:00", "08:42", "07:20", "09:00", -1, 7, 7, Em(1, 0, 0)},
        {"reception between points", "08:00", "08:42", "07:10", "09:00", 1, -1, 7, Em(1, 0, 0)},
        {"delivery after the reception window", "08:00", "08:42", "07:20", "13:00", 1, 7, -1, Em(1, 0, 0)},
        {"booking day a Sunday", "08:00", "08:42", "08:00", "09:00", -1, -1, -1, Em(7, 0, 0)},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        THorariosLivres m(f);
        m.DataInicialBusca = c.data;
        m.NroDias = 1;
        m.HoraInicio = c.ini;
        m.HoraFim = c.fim;
        m.HoraRecepcao = c.rec;
        m.HoraEntrega = c.ent;
        m.IncluirServico(101);
        m.VerificarHorariosSolicitadosPorMecanicos();
        EXPECT_EQ(m.MecanicoId, c.mecanico);
        EXPECT_EQ(m.ConsultorRecepcao, c.recepcao);
        EXPECT_EQ(m.ConsultorEntrega, c.entrega);
    }
}

// Boxes: general box 1 (mechanic 1), express box 5 (mechanic 11), special box 2 of type 2
// (mechanic 30, who is not in the channel at first).
class BoxTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Fields are code, type, first mechanic, description and skill level; box 2 belongs to
        // mechanic 30, who is outside the default channel.
        f.boxes = {{1, 1, 1, "BOX 1", 3}, {5, 5, 11, "EXPRESSA", 0}, {2, 2, 30, "RETIFICA", 2}};
        f.horarioMecanico[30] = {10, 20};
        f.mecanicos[30] = {30, "ENZO", "enzo"};
    }
    THorariosLivres& Busca(THorariosLivres& m, std::vector<int> servicos) {
        m.DataInicialBusca = Em(1, 0, 0);
        m.NroDias = 0;
        // A 20-minute margin between reception or delivery and the work interval.
        m.IntervaloRecDev = 20;
        // Services are added with their type and skill, which the box search needs for pruning.
        for (int s : servicos) m.IncluirServicoToyota(s);
        m.BuscarHorariosServicosToyota();
        return m;
    }
};

TEST_F(BoxTest, GeneralAndExpressBoxesWithReceptionAndDelivery) {
    THorariosLivres m(f);
    Busca(m, {100});
    const std::string r = write(m.JsonRetornoHorariosLivres);
    // Mechanic 30 is not in the channel, so the special box never appears.
    EXPECT_EQ(r.find("RETIFICA"), std::string::npos);
    EXPECT_NE(r.find(R"("box":"BOX 1 Tipo: 1","codigo":"1","tipo":"1")"), std::string::npos);
    EXPECT_NE(r.find(R"("box":"EXPRESSA Tipo: 5","codigo":"5","tipo":"5")"), std::string::npos);
    // Reception 20 minutes before 08:00 is 07:40; delivery after 09:50 is 10:00.
    EXPECT_NE(r.find(R"("08:00-09:30 07:40-10:00")"), std::string::npos) << r;
    // The box search leaves Tempo and Intervalo at the values set for the per-mechanic grids.
    EXPECT_EQ(m.Tempo, "00:00");
    EXPECT_EQ(m.Intervalo, 10);
}

TEST_F(BoxTest, ExactChannelMembershipOfTheFirstMechanic) {
    // Mechanic 30 is not in "1,11"; a text test would not have mattered here, but 1 must
    // not match 11 either: box 5 belongs to mechanic 11 only.
    f.mecanicosCanal = "11";
    THorariosLivres m(f);
    Busca(m, {100});
    // With the list "11", only 11 is requested, and box 1, whose mechanic is 1, is not returned.
    EXPECT_EQ(f.listasPedidas.front(), std::vector<int>{11});
    EXPECT_EQ(m.Boxes().ListaBoxes.size(), 1u);
    EXPECT_TRUE(m.Boxes().ListaBoxes.contains(5));
}

TEST_F(BoxTest, SkillLevelsAndSpecialBoxPruning) {
    struct {
        const char* nome;
        std::string canal;
        std::vector<int> servicos;
        std::vector<Agendamento> especialOcupado;
        bool geralOferecido;   // box 1 has some interval on the day
        bool box1NoResultado;
    } casos[] = {
        {"skill 3 needed, box 1 has 3", "1,11", {100, 102}, {}, true, true},
        {"special kind without its box type does not prune", "1,11", {100, 101}, {}, true, true},
        {"special box free", "1,11,30", {100, 101}, {}, true, true},
        {"special box busy all day", "1,11,30", {100, 101}, {{Em(1, 0, 0), Em(2, 0, 0)}}, false, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        FonteMemoria copia = f;
        copia.mecanicosCanal = c.canal;
        // An empty list leaves mechanic 30 free; one booking from midnight to midnight fills the
        // whole day.
        copia.agMecanico[30] = c.especialOcupado;
        THorariosLivres m(copia);
        Busca(m, c.servicos);
        const TToyotaBox* b1 = m.PesquisaBoxesToyota().BuscaBox(1);
        ASSERT_EQ(b1 != nullptr, c.box1NoResultado);
        const TDia* dia = b1->BuscaDia(Em(1, 0, 0));
        ASSERT_TRUE(dia);
        // When a service needs the special type and its box is busy all day, box 1 keeps the day
        // but offers no interval.
        EXPECT_EQ(!dia->ListaHorarios.empty(), c.geralOferecido);
        if (const TToyotaBox* e = m.PesquisaBoxesToyota().BuscaBox(5)) {  // express never pruned
            EXPECT_FALSE(e->BuscaDia(Em(1, 0, 0))->ListaHorarios.empty());
        }
    }
    // Skill 3 needed and box 1 has only 2: not offered.
    f.boxes[0].NivelHabilidade = 2;
    THorariosLivres m(f);
    Busca(m, {100, 102});
    EXPECT_EQ(m.PesquisaBoxesToyota().BuscaBox(1), nullptr);
}

TEST_F(BoxTest, RequestedSlotCheckByBox) {
    struct {
        const char* nome;
        const char* ini;
        const char* fim;
        int mecanico;
        const char* expressa;
    } casos[] = {
        {"general box interval", "08:00", "09:30", 1, "N"},
        {"end one minute off", "08:00", "09:31", -1, ""},
        {"inside the lunch gap", "12:00", "13:30", -1, ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        THorariosLivres m(f);
        // The search starts at 09:00 on the day, yet the 08:00 interval is still accepted.
        m.DataInicialBusca = Em(1, 9, 0);
        m.NroDias = 1;
        m.IntervaloRecDev = 20;
        m.HoraInicio = c.ini;
        m.HoraFim = c.fim;
        m.HoraRecepcao = "07:40";
        m.HoraEntrega = "10:00";
        m.IncluirServicoToyota(100);
        m.VerificarHorariosSolicitadosToyota();
        EXPECT_EQ(m.MecanicoId, c.mecanico);
        // "N" marks the general box; an empty value goes with no mechanic found.
        EXPECT_EQ(m.BoxExpressa, c.expressa);
        EXPECT_EQ(m.ConsultorRecepcao, 8);  // the last of 7 and 8 by code
        EXPECT_EQ(m.ConsultorEntrega, 8);
    }
}

TEST_F(BoxTest, DebugDumpsGoToTheLogFolderAndNeverFailTheSearch) {
    namespace fs = std::filesystem;
    // One folder per process, so parallel runs do not share dump files.
    const fs::path pasta = fs::temp_directory_path() / ("slot_engine_dump_" + std::to_string(::getpid()));
    fs::create_directories(pasta);
    // The description becomes part of a file name; the expected names below replace the slash and
    // the space with underscores, so the file is written inside the folder.
    f.boxes[0].Descricao = "../BOX 1";
    {
        THorariosLivres m(f);
        m.ModoDebug = true;
        m.PastaLog = pasta.string();
        Busca(m, {100});
    }
    EXPECT_TRUE(fs::exists(pasta / "ListaHorarios.txt"));
    EXPECT_TRUE(fs::exists(pasta / "ValidaLivre.txt"));
    EXPECT_TRUE(fs::exists(pasta / "ANA-Pesq.txt"));
    EXPECT_TRUE(fs::exists(pasta / "_.._BOX_1-Pesq.txt"));
    EXPECT_TRUE(fs::exists(pasta / "_.._BOX_1.txt"));
    // This dump is not written by the box search.
    EXPECT_FALSE(fs::exists(pasta / "LivreRetorno.txt"));
    fs::remove_all(pasta);

    std::vector<std::string> logs;
    THorariosLivres m(f);
    m.ModoDebug = true;
    // The folder was removed above, so every dump write fails.
    m.PastaLog = (pasta / "sumiu").string();
    m.Log = [&](const std::string& l) { logs.push_back(l); };
    // Dump failures go to the Log callback and the search still returns its result.
    EXPECT_NO_THROW(Busca(m, {100}));
    EXPECT_FALSE(logs.empty());
    EXPECT_NE(write(m.JsonRetornoHorariosLivres), "[]");
}

TEST_F(EngineTest, FirstFreeTimeAmongConsultants) {
    // Consultant 7 is busy 07:00-08:00, so consultant 8 comes first with a free time on Monday.
    f.agConsultor[7] = {{Em(1, 7, 0), Em(1, 8, 0)}};
    THorariosLivres m(f);
    m.ConsultorId = 0;
    m.DataInicialBusca = Em(1, 0, 0);
    m.Buscar();
    const std::string r = write(m.JsonRetornoHorariosLivres);
    EXPECT_EQ(r.rfind(R"([{"consultorId":"8"},{"horarios":[{"dia":"01\/03\/21")", 0), 0u) << r;

    // Both consultants are busy all Monday, so Buscar answers that no time was found.
    f.agConsultor[8] = f.agConsultor[7] = {{Em(1, 0, 0), Em(2, 0, 0)}};
    THorariosLivres n(f);
    n.ConsultorId = 0;
    n.DataInicialBusca = Em(1, 0, 0);
    n.Buscar();
    EXPECT_EQ(write(n.JsonRetornoHorariosLivres), R"([{"resposta":"Nenhum horario encontrado!"}])");
}

TEST_F(EngineTest, AllConsultantsPerCalendarDay) {
    THorariosLivres m(f);
    m.ConsultorId = -1;
    // Three days from Saturday; Sunday has no reception profile, so it appears with an empty
    // consultant list.
    m.DataInicialBusca = Em(6, 0, 0);  // Saturday, Sunday, Monday
    m.NroDias = 2;
    m.Tempo = "00:00";
    m.Buscar();
    const std::string r = write(m.JsonRetornoHorariosLivres);
    EXPECT_NE(r.find(R"({"dia":"07\/03\/21","consultores":[]})"), std::string::npos) << r;
    // With Tempo 00:00 every 30-minute Saturday point from 08:00 to 09:30 is listed.
    EXPECT_NE(r.find(R"({"dia":"06\/03\/21","consultores":[{"consultorId":"7","horarios":["08:00","08:30","09:00","09:30"]})"),
              std::string::npos)
        << r;
}

TEST_F(EngineTest, AllConsultantsOfABranchWithoutRowOrWithoutConsultants) {
    struct {
        const char* nome;
        std::optional<std::string> canal;
        const char* esperado;
    } casos[] = {
        {"no branch row: empty answer", std::nullopt, "[]"},
        {"empty list: days without consultants", "",
         R"([{"dia":"01\/03\/21","consultores":[]},{"dia":"02\/03\/21","consultores":[]}])"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        f.vendedoresCanal = c.canal;
        THorariosLivres m(f);
        m.ConsultorId = -1;
        m.DataInicialBusca = Em(1, 0, 0);
        m.NroDias = 1;
        m.Buscar();
        EXPECT_EQ(write(m.JsonRetornoHorariosLivres), c.esperado);
    }
}

}  // namespace
}  // namespace korvane::scheduling
