// Bookings by mechanic, by box and with a consultant on the test database: every row the
// booking writes, the refusals in order, the dry run, a failure at every statement, and
// many simultaneous bookings of one slot.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "db/failing_connection.h"
#include "db/testing/test_database.h"
#include "scheduling/agendamento_test_support.h"
#include "json/parser.h"
#include "scheduling/agendamento_agendar.h"
#include "scheduling/horarios_livres.h"

namespace korvane::scheduling {
namespace {

using platform::db::Connection;
using platform::db::testing::TestDatabase;

// Builds a moment on the one day every test books, so all expected date texts share that day and
// differ only in the hour.
DateTime Em(int h, int n) { return DateTime::encodeDateTime(2021, 3, 1, h, n, 0); }

// The slot the by-mechanic bookings ask for: service 100 (1.5 h) from 09:00, received at 08:40.
struct Pedido {
    // The box variant stays off unless a test sets it; the header's variants are consultant,
    // mechanic and box.
    bool toyota = false;
    // By-mechanic is the default, so a test that wants the consultant variant has to turn this
    // off.
    bool porMecanico = true;
    // Start and end span 1.5 h, the time of service 100 that the default element names.
    const char* inicio = "09:00";
    const char* fim = "10:30";
    // The reception comes 20 minutes before the start; the by-mechanic attendance row records this
    // hour as its DTA_AGENDAMENTO and DTA_TERMINO.
    const char* recepcao = "08:40";
    // Only the box bookings give a delivery hour; the others leave it empty.
    const char* entrega = "";
    const char* solicitacoes =
        R"([{"tipo":"solicitacao","codigo":"MEC","descricao":"Barulho na suspensao","servicoId":"100","condicao":"Frio"}])";
};

// One test database serves the whole suite. Each test gets its own connection, and the booking
// rows are removed after every test so that no test finds another's slot taken.
class AgendamentoBancoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // When no test database is reachable, db_ stays null and SetUp skips every test before db_
        // is ever used.
        if (!TestDatabase::available()) return;
        db_ = TestDatabase::create("Agendamento",
                                   {"db/fixtures/scheduling_branch.sql", "db/fixtures/booking_branch.sql"});
    }
    // Releases the suite's database once all its tests have run.
    static void TearDownTestSuite() { db_.reset(); }

    void SetUp() override {
        // The skip comes before connect, so a null db_ is never dereferenced.
        if (!TestDatabase::available()) GTEST_SKIP() << TestDatabase::unavailableReason();
        conexao_ = db_->connect();
    }
    void TearDown() override {
        // conexao_ is null for a skipped test, so cleaning happens only when a connection was
        // opened.
        if (conexao_) Limpa(*conexao_);
    }

    // Static so it can clean through any connection: the failure test and the concurrency rounds
    // also call it between runs.
    static void Limpa(Connection& c) { testkit::LimpaAgendamentos(c); }

    // Rows the bookings of the tests wrote (the fixture's own contacts are below 1000).
    long long Escritos() { return testkit::LinhasDeAgendamentos(*conexao_); }

    // Judging by the expected texts, columns come back joined by '|' and rows by ';', with NULL
    // written out.
    std::string Linhas(const std::string& sql) { return testkit::Linhas(*conexao_, sql); }

    // Takes any Connection, so a counting or failing wrapper or a connection of another kind can
    // stand in. Every booking is for customer 500 at revenda 1 unless a test overrides it.
    static std::unique_ptr<TAgendamentoAgendar> Novo(Connection& c, const Pedido& p, int revenda = 1) {
        auto a = std::make_unique<TAgendamentoAgendar>(c);
        // 1 picks Oracle in the header's scheme; BancoTexto is set to match, and one test later
        // changes only the text.
        a->BancoNumero = 1;
        a->BancoTexto = "ORACLE";
        a->SetEmpresa(1);
        a->SetRevenda(revenda);
        a->SetClienteId(500);
        a->SetKm(5000);
        a->Chassi = "9BWZZZ377VT004251";
        // The apostrophe checks text quoting: the attendance row must read the remark back
        // unchanged.
        a->Observacao = "Cliente D'Avila";
        a->Parceiro = "F";
        // The header asks for this date before the hour texts, so it precedes the four hour
        // setters below.
        a->DataHoraAgendar = Em(9, 0);
        // Each Pedido's array is parsed here, giving one request element per member.
        a->SetSolicitacoesJson(platform::json::parse(p.solicitacoes));
        a->AgendaPorMecanico = p.porMecanico;
        a->Toyota = p.toyota;
        a->AguardaNaLoja = true;
        a->SetHoraInicio(p.inicio);
        a->SetHoraFim(p.fim);
        a->SetHoraRecepcao(p.recepcao);
        a->SetHoraEntrega(p.entrega);
        // A fixed "now" makes DTA_CONTATO, DTA_INCLUSAO and DTA_PROVIDENCIA predictable in the row
        // checks.
        a->Agora = [] { return DateTime::encodeDateTime(2021, 2, 20, 10, 11, 12); };
        return a;
    }

    // Inline static: one database shared by every test of the suite.
    static inline std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<Connection> conexao_;
};

// Three elements: a request with service 102, a wash, and kit 9 with its two parts and two
// services.
TEST_F(AgendamentoBancoTest, ByMechanicWritesEveryRow) {
    Pedido p;
    p.solicitacoes =
        R"([{"tipo":"solicitacao","codigo":"MEC","descricao":"Barulho","servicoId":"102","condicao":"Frio","fator":"Rua"},)"
        R"({"tipo":"lavagem","codigo":"S","descricao":"quero lavar"},)"
        R"({"tipo":"kitrevisao","kit":"9","descricao":"Kit"}])";
    // Worked: 0.5 + 1.5 + 0.7 = 2.7 h, which is 2 h 42 min from 09:00, ending at 11:42.
    p.fim = "11:42";  // 0.5 h, then the kit's 1.5 h and 0.7 h
    auto a = Novo(*conexao_, p);
    // On commit Agendar returns the number passed in; on failure the messages are printed.
    ASSERT_EQ(a->Agendar(1001), 1001) << a->Mensagem;
    // The phrases follow write order. The wash request gets no programme phrase, and the kit
    // request gets one per service.
    EXPECT_EQ(a->Mensagem,
              "Contato inserido! Atendimento inserido! Solicitacao 1 inserida! Programação oficina inserida! "
              "Solicitacao 2 inserida! Solicitacao 3 inserida! Programação oficina inserida! Programação oficina "
              "inserida! ");
    EXPECT_EQ(a->ContatoId(), 1001);
    EXPECT_EQ(a->VendedorNome, "");  // the consultant comes from the engine
    // The mechanic and consultant chosen during validation are written back into the object.
    EXPECT_EQ(a->MecanicoId(), 11);
    EXPECT_EQ(a->ConsultorId(), 8);

    // The department, contact type, subtype, user and traffic origin must be filled from the
    // channel parameters; the refusal test shows revenda 9 lacks them.
    EXPECT_EQ(Linhas("SELECT EMPRESA, REVENDA, DTA_CONTATO, SITUACAO, DES_CONTATO, ATIVO_PASSIVO, DEPARTAMENTO, "
                     "TIPO_CONTATO, SUB_TIPO_CONTATO, USUARIO_ABRIU, USUARIO_ENCAMINHADO_ORIGINAL, USUARIO_ENCAMINHADO, "
                     "CLIENTE, FORMA_CONTATO, ORIGEM, ORIGEM_TRAFEGO FROM CAC_CONTATO WHERE CONTATO = 1001"),
              "1|1|20/02/2021 10:11:12|A|ATENDIMENTO NA OFICINA|P|3|5|6|50|50|50|500|2|O|4");
    // PROXIMA_SOLICITACAO is 4 after three requests. DTA_PREVISTA and OSS_CONSULTADAS stay NULL
    // outside the box variant.
    EXPECT_EQ(Linhas("SELECT ORIGEM, SITUACAO, KILOMETRAGEM, USUARIO, CLIENTE_EMISSAO_NF, CLIENTE_FATURAMENTO, CHASSI, "
                     "VENDEDOR, DEPARTAMENTO, MODELO, PLACA, POLITICA_PRECO, PROXIMA_SOLICITACAO, DTA_AGENDAMENTO, "
                     "DTA_TERMINO, OBSERVACAO, VENDEDOR_AGENDADO, AGENDAMENTO_FLYCHAT, CLIENTE_AGUARDA, "
                     "TRANSPORTE_ALTERNATIVO, LAVAR_CARRO, PARCEIRO_FLYCHAT, AGENDA_FORD_ENVIADA, DTA_PREVISTA, "
                     "OSS_CONSULTADAS FROM OFI_ATENDIMENTO WHERE CONTATO = 1001"),
              "O|0|12000|50|500|500|9BWZZZ377VT004251|8|3|M1|ABC1D23|1|4|01/03/2021 08:40:00|01/03/2021 "
              "08:40:00|Cliente D'Avila|8|S|S|N|N|F|N|NULL|NULL");
    // Next-piece and next-service numbers are one past the items written. Request 1 has one
    // service, so 1|2. The wash has none, so 1|1. The kit has two parts and two services, so 3|3.
    // The wash's description is replaced by a fixed text.
    EXPECT_EQ(Linhas("SELECT NRO_SOLICITACAO, SITUACAO, PROXIMA_PECA, PROXIMO_SERVICO, TIPO_SERVICO_OS, TIPO_SERVICO, "
                     "DES_SOLICITACAO, DTA_INCLUSAO, QUANDO_OCORREM, FREQ_OCORREM, ONDE_OCORREM FROM OFI_SOLICITACAO "
                     "WHERE CONTATO = 1001 ORDER BY NRO_SOLICITACAO"),
              "1|1|1|2|C|MEC|Barulho|20/02/2021 10:11:12|Frio|NULL|Rua;"
              "2|1|1|1|E|LAV|Cliente solicita lavagem|20/02/2021 10:11:12|NULL|NULL|NULL;"
              "3|1|3|3|NULL|NULL|Kit|20/02/2021 10:11:12|NULL|NULL|NULL");
    // Kit 9's two parts are numbered 1 and 2 inside request 3.
    EXPECT_EQ(Linhas("SELECT NRO_SOLICITACAO, NRO_LANCAMENTO, REVENDA_ESTOQUE, SITUACAO, KIT, ITEM_ESTOQUE, QUANTIDADE, "
                     "VAL_UNITARIO, TIPO_DESCONTO FROM OFI_PECA_SOLICITADA WHERE CONTATO = 1001 ORDER BY 1, 2"),
              "3|1|1|1|9|5001|2.0000|35.5000|N;3|2|1|1|9|5002|1.0000|12.3500|N");
    // Service 100 has no price of its own: the default policy's 150.
    EXPECT_EQ(Linhas("SELECT NRO_SOLICITACAO, NRO_LANCAMENTO, SITUACAO, MECANICO, SERVICO, QUANTIDADE, VAL_UNITARIO, "
                     "TIPO_DESCONTO, AGENDADO, MAODEOBRA_PAF, DESCRICAO, KIT FROM OFI_SERVICO_SOLICITADO WHERE CONTATO = "
                     "1001 ORDER BY 1, 2"),
              "1|1|1|11|102|0.5000|80.0000|N|S|00000000000001|TROCA DE OLEO|NULL;"
              "3|1|1|11|100|1.5000|150.0000|N|S|00000000000001|TROCA DE OLEO|NULL;"
              "3|2|1|11|101|0.7000|12.3500|N|S|00000000000002|RETIFICA|NULL");
    // The programme rows chain: 09:00–09:30, 09:30–11:00, 11:00–11:42, each starting where the
    // last ended.
    EXPECT_EQ(Linhas("SELECT MECANICO, DTA_AGENDAMENTO, DTA_ENCERRAMENTO, TEMPO, SITUACAO, TIPO, TIPO_SERVICO, "
                     "NRO_SOLICITACAO, NRO_LANCAMENTO, SECAO_OFICINA, AD_LQS, TIPO_RE, AGENDAMENTO_FLYCHAT, "
                     "PARCEIRO_FLYCHAT, MAODEOBRA, VENDEDOR, REVISAO_EXPRESSA FROM OFI_PROGRAMACAO_OFICINA WHERE "
                     "CONTATO = 1001 ORDER BY DTA_AGENDAMENTO"),
              "11|01/03/2021 09:00:00|01/03/2021 09:30:00|0.5000|A|A|MEC|1|1|2|N|N|S|F|1|8|;"
              "11|01/03/2021 09:30:00|01/03/2021 11:00:00|1.5000|A|A|NULL|3|1|2|N|N|S|F|1|8|;"
              "11|01/03/2021 11:00:00|01/03/2021 11:42:00|0.7000|A|A|NULL|3|2|2|N|N|S|F|2|8|");
    // One follow-up note per booking, taking its user from the same parameters as the contact.
    EXPECT_EQ(Linhas("SELECT PROVIDENCIA, USUARIO, FORMA_CONTATO, TIPO_PROVIDENCIA, SUB_TIPO_PROVIDENCIA, "
                     "DTA_PROVIDENCIA, DES_PROVIDENCIA, ATIVO_PASSIVO, USUARIO_ENCAMINHADO, POSSIBILIDADE_FECHAR, "
                     "TIPO_ATENDIMENTO, AGENDA_TIPO_PROV, TENTATIVA_VALIDA FROM CAC_PROVIDENCIA WHERE CONTATO = 1001"),
              "1|50|2|C|N|20/02/2021 10:11:12|CONTATO CRIADO ATRAVÉS FLYCHATS|P|50|0|0|O|N");

    // The slot just booked is no longer offered.
    THorariosLivres motor(*conexao_);
    motor.Banco = "ORACLE";
    motor.Empresa = 1;
    motor.Revenda = 1;
    motor.DataInicialBusca = Em(9, 0);
    motor.NroDias = 1;
    motor.HoraInicio = "09:00";
    motor.HoraFim = "10:30";
    motor.HoraRecepcao = "08:40";
    // The engine is asked for the same service and hours that were just booked.
    motor.IncluirServico(100);
    motor.VerificarHorariosSolicitadosPorMecanicos();
    // -1 means the engine found no free mechanic for that slot.
    EXPECT_EQ(motor.MecanicoId, -1);
}

// Box booking: kit 9's 1.5 h + 0.7 h = 2.2 h, which is 2 h 12 min from 09:00, ending at 11:12.
// Reception is at 07:20 and delivery at 11:20.
TEST_F(AgendamentoBancoTest, ToyotaBoxWritesEveryRow) {
    Pedido p;
    p.toyota = true;
    p.inicio = "09:00";
    p.fim = "11:12";
    p.recepcao = "07:20";
    p.entrega = "11:20";
    // The type is upper case here, lower case elsewhere, and both are accepted.
    p.solicitacoes = R"([{"tipo":"KITREVISAO","codigo":"X","kit":"9","descricao":"Revisao"}])";
    auto a = Novo(*conexao_, p);
    ASSERT_EQ(a->Agendar(1002), 1002) << a->Mensagem;
    EXPECT_EQ(a->Mensagem,
              "Contato inserido! Atendimento inserido! Solicitacao 1 inserida! Programação oficina inserida! "
              "Programação oficina inserida! ");
    // The attendance runs from reception (07:20) to the box end (11:12), and DTA_PREVISTA takes
    // the delivery hour. Consultant 7 fills both consultant columns.
    EXPECT_EQ(Linhas("SELECT VENDEDOR, VENDEDOR_AGENDADO, DTA_AGENDAMENTO, DTA_TERMINO, DTA_PREVISTA, OSS_CONSULTADAS, "
                     "PROXIMA_SOLICITACAO FROM OFI_ATENDIMENTO WHERE CONTATO = 1002"),
              "7|7|01/03/2021 07:20:00|01/03/2021 11:12:00|01/03/2021 11:20:00|Agendamento:Cliente–FlyChats|2");
    // Both kit services go to mechanic 11 back to back. The box booking still writes
    // REVISAO_EXPRESSA as N.
    EXPECT_EQ(Linhas("SELECT MECANICO, DTA_AGENDAMENTO, DTA_ENCERRAMENTO, VENDEDOR, REVISAO_EXPRESSA FROM "
                     "OFI_PROGRAMACAO_OFICINA WHERE CONTATO = 1002 ORDER BY DTA_AGENDAMENTO"),
              "11|01/03/2021 09:00:00|01/03/2021 10:30:00|7|N;11|01/03/2021 10:30:00|01/03/2021 11:12:00|7|N");
    // The kit's two parts are written in the box variant as well.
    EXPECT_EQ(Linhas("SELECT COUNT(*) FROM OFI_PECA_SOLICITADA WHERE CONTATO = 1002"), "2");

    // The box interval is gone for the next booking of the same slot.
    auto b = Novo(*conexao_, p);
    // Nothing was cleaned since the first booking, so the same slot is refused during validation
    // and nothing is written.
    EXPECT_EQ(b->Agendar(1003), -1);
    EXPECT_EQ(b->Mensagem,
              "Erro exception ao validar agendamento [Nao foi encontrado este 09:00 - 11:12 horário livre para "
              "solicitações! ]");
}

// Consultant variant: the kit element comes first, then a request naming service 101.
TEST_F(AgendamentoBancoTest, ConsultantBookingChecksTheConsultantWhenAsked) {
    Pedido p;
    p.porMecanico = false;
    p.solicitacoes = R"([{"tipo":"kitrevisao","kit":"9","descricao":"Kit"},{"tipo":"SOLICITACAO","codigo":"MEC","descricao":"x","servicoId":"101"}])";
    auto a = Novo(*conexao_, p);
    a->SetConsultorId(7);
    // Only with this flag is the consultant's agenda checked. The third booking below shows the
    // same slot passing without it.
    a->ValidarHorario = true;
    a->DataHoraAgendar = Em(10, 20);
    ASSERT_EQ(a->Agendar(1004), 1004) << a->Mensagem;
    // The consultant's name is loaded during validation.
    EXPECT_EQ(a->VendedorNome, "ANA");
    // The consultant's weekday attendance time (00:20) ends the attendance.
    EXPECT_EQ(Linhas("SELECT VENDEDOR, DTA_AGENDAMENTO, DTA_TERMINO FROM OFI_ATENDIMENTO WHERE CONTATO = 1004"),
              "7|01/03/2021 10:20:00|01/03/2021 10:40:00");
    // Kit services carry the kit's own prices and times; the element's service its own.
    EXPECT_EQ(Linhas("SELECT NRO_SOLICITACAO, NRO_LANCAMENTO, KIT, SERVICO, QUANTIDADE, VAL_UNITARIO, AGENDADO, "
                     "DESCRICAO FROM OFI_SERVICO_SOLICITADO WHERE CONTATO = 1004 ORDER BY 1, 2"),
              "1|1|9|100|1.5000|99.9000|N|TROCA DE OLEO;1|2|9|101|0.7000|7.0000|N|RETIFICA;"
              "2|1|NULL|101|0.7000|12.3500|N|RETIFICA");
    // The consultant variant writes no programme rows, and its services carry AGENDADO N.
    EXPECT_EQ(Linhas("SELECT COUNT(*) FROM OFI_PROGRAMACAO_OFICINA WHERE CONTATO = 1004"), "0");

    // The same consultant and time, now taken by booking 1004.
    auto b = Novo(*conexao_, p);
    b->SetConsultorId(7);
    b->ValidarHorario = true;
    b->DataHoraAgendar = Em(10, 20);
    // Refused, so contact 1005 is unused and can be given to the next booking.
    EXPECT_EQ(b->Agendar(1005), -1);
    EXPECT_EQ(b->Mensagem, "Erro horario agendamanto ocupado! ");
    auto c = Novo(*conexao_, p);
    c->SetConsultorId(7);
    c->DataHoraAgendar = Em(10, 20);
    // Without ValidarHorario, a second booking at 10:20 for consultant 7 is written.
    EXPECT_EQ(c->Agendar(1005), 1005) << "without the check the booking goes ahead: " << c->Mensagem;
}

// One element names both a kit and a service. The kit's services are numbered first and the
// element's service after them, with none duplicated.
TEST_F(AgendamentoBancoTest, KitAndServiceInOneElementAreWrittenOnce) {
    Pedido p;
    p.fim = "11:42";  // kit 1.5 h + 0.7 h, then service 102 of 0.5 h
    p.solicitacoes = R"([{"tipo":"KITREVISAO","kit":"9","servicoId":"102","descricao":"Kit e servico"}])";
    auto a = Novo(*conexao_, p);
    ASSERT_EQ(a->Agendar(1006), 1006) << a->Mensagem;
    EXPECT_EQ(Linhas("SELECT NRO_LANCAMENTO, SERVICO FROM OFI_SERVICO_SOLICITADO WHERE CONTATO = 1006 ORDER BY 1"),
              "1|100;2|101;3|102");
    EXPECT_EQ(Linhas("SELECT COUNT(*) FROM OFI_PROGRAMACAO_OFICINA WHERE CONTATO = 1006"), "3");
    // Two parts and three services give next piece 3 and next service 4.
    EXPECT_EQ(Linhas("SELECT PROXIMA_PECA, PROXIMO_SERVICO FROM OFI_SOLICITACAO WHERE CONTATO = 1006"), "3|4");
}

TEST_F(AgendamentoBancoTest, RefusalsInOrderWriteNothing) {
    struct Caso {
        const char* nome;
        Pedido pedido;
        int revenda;
        const char* chassi;
        const char* mensagem;
    };
    // Revenda 9, an empty chassis, the unknown code XYZ and service 555: every problem of this
    // case is gathered into one message.
    Pedido semCanal;
    semCanal.porMecanico = false;
    semCanal.solicitacoes =
        R"([{"tipo":"SOLICITACAO","codigo":"XYZ","descricao":"a"},{"tipo":"SOLICITACAO","codigo":"MEC","descricao":"b","servicoId":"555"}])";
    // 08:00–09:30 is taken in the fixture, so the mechanic check fails.
    Pedido ocupado;
    ocupado.inicio = "08:00";
    ocupado.fim = "09:30";
    // A kit text that is no number fails the integer conversion, and the conversion's text becomes
    // the message in both variants.
    Pedido kitInvalido;
    kitInvalido.solicitacoes = R"([{"tipo":"KITREVISAO","kit":"9 or 1=1","descricao":"a"}])";
    Pedido kitInvalidoConsultor = kitInvalido;
    kitInvalidoConsultor.porMecanico = false;
    Pedido servicoInvalido;
    servicoInvalido.porMecanico = false;
    // The custom delimiter is needed because the value 1) followed by a quote would end a plain
    // raw string.
    servicoInvalido.solicitacoes = R"j([{"tipo":"SOLICITACAO","codigo":"MEC","descricao":"a","servicoId":"1)"}])j";
    // No consultant is free at 08:10, so the reception check fails although the mechanic is free.
    Pedido semConsultor;
    semConsultor.recepcao = "08:10";
    // The by-mechanic test accepts a wash with code S, but the box booking refuses it.
    Pedido lavagemToyota;
    lavagemToyota.toyota = true;
    lavagemToyota.fim = "10:30";
    lavagemToyota.recepcao = "07:20";
    lavagemToyota.entrega = "11:20";
    lavagemToyota.solicitacoes =
        R"([{"tipo":"LAVAGEM","codigo":"S","descricao":"a","servicoId":"100"}])";
    const Caso casos[] = {
        {"no vehicle, no channel parameters, unknown type and service", semCanal, 9, "",
         "Erro chassi nao encontrado e placa nao informada!"
         "Erro Usuário em branco na aba Flychats do Parâmetro de Empresa/Revenda! "
         "Erro Departamento em branco na aba Flychats do Parâmetro de Empresa/Revenda! "
         "Erro Origem Tráfego em branco na aba Flychats do Parâmetro de Empresa/Revenda! "
         "Erro Tipo Contato em branco na aba Flychats do Parâmetro de Empresa/Revenda! "
         "Erro SubTipo Contato em branco na aba Flychats do Parâmetro de Empresa/Revenda! "
         "Erro Tipo de Servico XYZ nao encontrado! Erro servicoId 555 inexistente! Erro Tipo de Servico MEC nao "
         "encontrado! "},
        {"mechanic busy", ocupado, 1, "9BWZZZ377VT004251",
         "Erro exception ao validar agendamento [Nao foi encontrado este 08:00 - 09:30 horário livre para "
         "solicitações! ]"},
        {"no consultant at the reception time", semConsultor, 1, "9BWZZZ377VT004251",
         "Erro exception ao validar agendamento [Nao foi encontrado este 08:10 horário livre para consultor "
         "recepcao! ]"},
        {"kit that is no number, by mechanic", kitInvalido, 1, "9BWZZZ377VT004251",
         "Erro exception ao validar agendamento ['9 or 1=1' is not a valid integer value]"},
        {"kit that is no number, with a consultant", kitInvalidoConsultor, 1, "9BWZZZ377VT004251",
         "Erro exception ao validar agendamento ['9 or 1=1' is not a valid integer value]"},
        {"service that is no number", servicoInvalido, 1, "9BWZZZ377VT004251",
         "Erro exception ao validar agendamento ['1)' is not a valid integer value]"},
        {"a wash in the box booking must name a service type", lavagemToyota, 1, "9BWZZZ377VT004251",
         "Erro Tipo de Servico S nao encontrado! "},
    };
    // Each case reuses contact 1010, which works only because every case writes nothing; Escritos
    // checks that.
    for (const Caso& c : casos) {
        auto a = Novo(*conexao_, c.pedido, c.revenda);
        // The case's chassis replaces the default. An empty one, with no plate set, gives the
        // vehicle message.
        a->Chassi = c.chassi;
        EXPECT_EQ(a->Agendar(1010), -1) << c.nome;
        EXPECT_EQ(a->Mensagem, c.mensagem) << c.nome;
        EXPECT_EQ(Escritos(), 0) << c.nome;
    }
}

// With TesteUnit set, the statements are collected into TesteSQL and not executed. The number and
// the messages still come back as for a written booking.
TEST_F(AgendamentoBancoTest, DryRunCollectsTheStatementsAndWritesNothing) {
    Pedido p;
    auto a = Novo(*conexao_, p);
    a->TesteUnit = true;
    ASSERT_EQ(a->Agendar(919191), 919191) << a->Mensagem;
    EXPECT_EQ(a->Mensagem,
              "Contato inserido! Atendimento inserido! Solicitacao 1 inserida! Programação oficina inserida! ");
    EXPECT_EQ(Escritos(), 0);
    const std::string& sql = a->TesteSQL;
    const std::string inclusao = "TO_DATE('01/03/2021 18:00:00','dd/mm/yyyy HH24:MI:SS')";
    // rfind at position 0 tests a prefix: the collected text starts with the contact insert,
    // followed at once by the attendance insert.
    EXPECT_EQ(sql.rfind("INSERT INTO CAC_CONTATO (EMPRESA, REVENDA, CONTATO, DTA_CONTATO, SITUACAO, DES_CONTATO, "
                        "ATIVO_PASSIVO, DEPARTAMENTO, TIPO_CONTATO, SUB_TIPO_CONTATO, USUARIO_ABRIU, "
                        "USUARIO_ENCAMINHADO_ORIGINAL, USUARIO_ENCAMINHADO, CLIENTE, FORMA_CONTATO, ORIGEM, "
                        "ORIGEM_TRAFEGO) VALUES (1, 1, 919191, " +
                            inclusao + ", 'A', 'ATENDIMENTO NA OFICINA', 'P', 3, 5, 6, 50, 50, 50, 500, 2, 'O', 4)INSERT "
                                       "INTO OFI_ATENDIMENTO",
                        0),
              0u)
        << sql;
    // Every statement, in order, with no separator.
    std::vector<std::string> ordem = {"INSERT INTO CAC_CONTATO", "INSERT INTO OFI_ATENDIMENTO",
                                      "INSERT INTO OFI_SOLICITACAO", "INSERT INTO OFI_SERVICO_SOLICITADO",
                                      "INSERT INTO OFI_PROGRAMACAO_OFICINA", " update OFI_SOLICITACAO ",
                                      " update OFI_ATENDIMENTO ", "INSERT INTO CAC_PROVIDENCIA"};
    // Each search starts after the previous match, so the list also checks the statements' order.
    std::size_t pos = 0;
    for (const std::string& s : ordem) {
        const std::size_t achado = sql.find(s, pos);
        ASSERT_NE(achado, std::string::npos) << s;
        pos = achado + s.size();
    }
    // One service in request 1 leaves next piece 1 and next service 2.
    EXPECT_NE(sql.find(" update OFI_SOLICITACAO  set PROXIMA_PECA = 1 , PROXIMO_SERVICO = 2 where EMPRESA = 1 AND "
                       "REVENDA = 1 AND CONTATO = 919191 AND NRO_SOLICITACAO = 1"),
              std::string::npos);
    EXPECT_NE(sql.find(" update OFI_ATENDIMENTO  set PROXIMA_SOLICITACAO = 2 where EMPRESA = 1 AND REVENDA = 1 AND "
                       "CONTATO = 919191"),
              std::string::npos);
    EXPECT_NE(sql.find(", 'CONTATO CRIADO ATRAVÉS FLYCHATS', 'P', 50, 0, 0, 'O', 'N')"), std::string::npos);
}

// Texts with a quote and a backslash on a connection of each kind: the look-ups run on the
// test server, which reads a backslash inside a literal as itself as SQL Server does, and
// the collected statements quote for the connection's kind.
TEST_F(AgendamentoBancoTest, DryRunQuotesTextsForTheConnectionKind) {
    // A service type whose code holds a quote and a backslash, so the code look-up in the booking
    // finds the request's type.
    conexao_->execute("INSERT INTO OFI_TIPO_SERVICO (EMPRESA, REVENDA, TIPO_SERVICO, TIPO_SERVICO_OS) VALUES "
                      "(1, 1, 'M''\\C', 'O')");
    struct Caso {
        const char* banco;
        std::vector<std::string> textos;  // the code, the remark, the description, the condition
    };
    // Oracle doubles quotes and splices each backslash in as CHR(92). SQL Server doubles quotes
    // only and leaves the backslash in the literal.
    const Caso casos[] = {
        {"ORACLE",
         {"('M'''||CHR(92)||'C')", "('Cliente D''Avila '||CHR(92)||' C:'||CHR(92))",
          "('Barulho '||CHR(92)||' D''agua')", "('Frio'||CHR(92))"}},
        {"SQLSERVER", {"'M''\\C'", "'Cliente D''Avila \\ C:\\'", "'Barulho \\ D''agua'", "'Frio\\'"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.banco);
        platform::db::ConnectionSettings s = db_->settings();
        // The same database, opened as a connection that reports the case's kind.
        s.kind = c.banco;
        auto con = platform::db::odbcFactory().open(s);
        Pedido p;
        // In JSON the doubled backslash decodes to one, so the code is M'\C and the condition is
        // Frio\.
        p.solicitacoes = R"([{"tipo":"solicitacao","codigo":"M'\\C","descricao":"Barulho \\ D'agua","servicoId":"100",)"
                         R"("condicao":"Frio\\"}])";
        auto a = Novo(*con, p);
        // Row locks and dates stay Oracle's, which the test server reads; texts follow the
        // connection.
        a->BancoTexto = c.banco;
        a->Observacao = "Cliente D'Avila \\ C:\\";
        a->TesteUnit = true;
        ASSERT_EQ(a->Agendar(919191), 919191) << a->Mensagem;
        for (const std::string& t : c.textos) EXPECT_NE(a->TesteSQL.find(t), std::string::npos) << t << "\n" << a->TesteSQL;
        // Each kind's text must not hold the other kind's form of the backslash.
        EXPECT_EQ(a->TesteSQL.find(std::string(c.banco) == "SQLSERVER" ? "CHR(92)" : "\\"), std::string::npos)
            << a->TesteSQL;
    }
    // The added type is removed so later tests see only the fixture's types.
    conexao_->execute("DELETE FROM OFI_TIPO_SERVICO WHERE TIPO_SERVICO = 'M''\\C'");
    EXPECT_EQ(Escritos(), 0);
}

// An empty array still writes the contact, the attendance and the note. PROXIMA_SOLICITACAO stays
// 1.
TEST_F(AgendamentoBancoTest, NoElementsWritesContactAttendanceAndNote) {
    Pedido p;
    p.porMecanico = false;
    p.solicitacoes = "[]";
    auto a = Novo(*conexao_, p);
    ASSERT_EQ(a->Agendar(1020), 1020) << a->Mensagem;
    EXPECT_EQ(Linhas("SELECT PROXIMA_SOLICITACAO FROM OFI_ATENDIMENTO WHERE CONTATO = 1020"), "1");
    EXPECT_EQ(Linhas("SELECT COUNT(*) FROM CAC_PROVIDENCIA WHERE CONTATO = 1020"), "1");
    EXPECT_EQ(Linhas("SELECT COUNT(*) FROM OFI_SOLICITACAO WHERE CONTATO = 1020"), "0");
}

TEST_F(AgendamentoBancoTest, AFailureAtAnyStatementLeavesNothing) {
    Pedido p;
    p.solicitacoes = R"([{"tipo":"KITREVISAO","kit":"9","servicoId":"102","descricao":"Kit"}])";
    p.fim = "11:42";
    int total = 0;
    {
        // A limit no booking reaches, so this run succeeds and only counts its statements,
        // validation queries included.
        platform::db::FailingConnection contador(*conexao_, 1'000'000);
        auto a = Novo(contador, p);
        ASSERT_EQ(a->Agendar(1030), 1030) << a->Mensagem;
        total = contador.statementCount();
        // Removes the counted booking so each failing run starts from the fixture alone.
        Limpa(*conexao_);
    }
    // More than ten statements means the loop covers both validation queries and writes.
    ASSERT_GT(total, 10);
    for (int n = 1; n <= total; ++n) {
        platform::db::FailingConnection falha(*conexao_, n);
        auto a = Novo(falha, p);
        // Failing the n-th statement, whichever one it is, must give -1. The message then comes
        // from either the validation or the writing phase.
        EXPECT_EQ(a->Agendar(1030), -1) << "statement " << n;
        EXPECT_TRUE(a->Mensagem.rfind("Exception ao gravar agendamento [", 0) == 0 ||
                    a->Mensagem.rfind("Erro exception ao validar agendamento [", 0) == 0)
            << n << ": " << a->Mensagem;
        EXPECT_EQ(Escritos(), 0) << "statement " << n;
        // The rollback must leave the shared connection with no open transaction.
        EXPECT_FALSE(conexao_->inTransaction());
    }
}

// Fifty partners ask for the one free slot of mechanic 11 at the same moment: one booking,
// forty-nine refusals, and the mechanic's programme holds the slot once. Twenty rounds.
TEST_F(AgendamentoBancoTest, SimultaneousBookingsOfOneSlotGiveExactlyOne) {
    constexpr int kPedidos = 50;
    std::vector<std::unique_ptr<Connection>> conexoes;
    // One connection each, so every booking runs in its own session and transaction.
    for (int i = 0; i < kPedidos; ++i) conexoes.push_back(db_->connect());
    const std::string kSemMecanico =
        "Erro exception ao validar agendamento [Nao foi encontrado este 09:00 - 10:30 horário livre para solicitações! ]";
    const std::string kSemConsultor =
        "Erro exception ao validar agendamento [Nao foi encontrado este 08:40 horário livre para consultor recepcao! ]";
    Pedido p;
    for (int rodada = 0; rodada < 20; ++rodada) {
        // Each thread builds its booking, then spins until all fifty have, so the Agendar calls
        // start together.
        std::atomic<int> prontos{0};
        std::vector<int> resultados(kPedidos, 0);
        std::vector<std::string> mensagens(kPedidos);
        std::vector<std::thread> threads;
        for (int i = 0; i < kPedidos; ++i) {
            threads.emplace_back([&, i] {
                auto a = Novo(*conexoes[i], p);
                ++prontos;
                while (prontos.load() < kPedidos) std::this_thread::yield();
                // Numbers never collide: round 3, thread 7 gives 2307, and i stays below 100.
                resultados[i] = a->Agendar(2000 + rodada * 100 + i);
                mensagens[i] = a->Mensagem;
            });
        }
        for (auto& t : threads) t.join();
        int ganhos = 0;
        for (int i = 0; i < kPedidos; ++i) {
            if (resultados[i] > 0) {
                ++ganhos;
                continue;
            }
            // A refusal read while the winner committed may find the mechanic still free and
            // the consultant already taken: either way the slot is taken.
            EXPECT_TRUE(mensagens[i] == kSemMecanico || mensagens[i] == kSemConsultor)
                << "round " << rodada << ": " << mensagens[i];
        }
        // Exactly one booking wins each round.
        EXPECT_EQ(ganhos, 1) << "round " << rodada;
        // The mechanic's programme holds the slot once; a second row would mean two winners.
        EXPECT_EQ(Linhas("SELECT COUNT(*) FROM OFI_PROGRAMACAO_OFICINA WHERE MECANICO = 11 AND CONTATO >= 1000"), "1");
        EXPECT_EQ(Linhas("SELECT COUNT(*) FROM OFI_ATENDIMENTO WHERE CONTATO >= 1000"), "1");
        // Cleaned so that the next round finds the slot free again.
        Limpa(*conexao_);
    }
}

}  // namespace
}  // namespace korvane::scheduling
