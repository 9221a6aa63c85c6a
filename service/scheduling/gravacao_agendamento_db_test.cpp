// Consultant bookings through "/postAgendamentoOficina" and the pre-service order through
// "/postAberturaPreOS" on the test database: every row written, the customer registered only
// with the booking (through the record class for a booking, by the writer's own statements
// for a pre-service order), every refusal of the booking paths with its exact text, a failure
// at any statement, the dry run, many simultaneous requests for one consultant's moment, the
// seconds of a requested time and a time of day inside "data" on every booking path and its
// cancellation, and a commit that loses its session.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "json/parser.h"
#include "json/writer.h"
#include "gm_oss_standin.h"
#include "httpc/testing/loopback_server.h"
#include "records/records_test_support.h"
#include "scheduling/agendamento_test_support.h"
#include "scheduling/contexto_do_modulo.h"
#include "scheduling/gravacao_agendamento.h"
#include "text/encoding.h"
#include "time/clock.h"

namespace korvane {
namespace {

using platform::db::testing::TestDatabase;

// Builds the text repeated `vezes` times; zero or a negative count gives an empty string. The
// over-limit cases use it: 100 copies of an element followed by one more element give an array of
// 101 items.
std::string Repete(const std::string& texto, int vezes) {
    std::string r;
    for (int i = 0; i < vezes; ++i) r += texto;
    return r;
}

// Base booking request that most tests alter through Pedido: branch "1.1", consultant 7, a chassis
// known to the fixtures, 2021-03-01 at 10:20, and customer 500's document. Its four request
// elements (wash, revision, kit 9, a MEC request on service 102) become requests 1 to 4. The
// revision element's TIPO_SERVICO member must be ignored, because the written row takes that code
// from the DMS.
const std::string kPedido =
    R"({"empresaRevenda":"1.1","parceiro":"reweb","consultorId":"7","veiculo":{"chassi":"9BWZZZ377VT004251"},)"
    R"("data":"2021-03-01","hora":"10:20","cliente":{"documento":"12345678909"},"observacao":"Vou esperar",)"
    R"("aguardaNaLoja":true,"solicitacoes":[{"tipo":"lavagem","codigo":"S"},)"
    R"({"tipo":"revisao","codigo":"10","descricao":"Revisao dos 10 mil","TIPO_SERVICO":"X'); DELETE FROM CAC_CONTATO; --"},)"
    R"({"tipo":"kitrevisao","codigo":"9","kit":"9"},)"
    R"({"tipo":"solicitacao","codigo":"MEC","descricao":"Ruído no freio","servicoId":"102","servicoQtd":"0.5",)"
    R"("servicoValUnit":"80","servicoDescricao":"Freio","servicoMOPAF":"123"}]})";

// A pre-service order of customer 500 with a revision kit and a wash.
const std::string kPreOS =
    R"({"empresaRevenda":"1.1","clienteId":"500","placa":"ABC1D23","data":"2021-03-01","hora":"14:00",)"
    R"("consultorId":"7","parceiro":"FLYCHAT","tipoServ":["R","P"],"servico":["9","Lav"]})";

// Chooses which entry point of the module Executa calls: the booking request or the pre-service
// order opening.
enum class Operacao { Agendamento, PreOS };

// Shares one test database across the suite. Each test gets its own connection and a clock fixed
// at 20/02/2021 10:00:00, so every "past moment" refusal and every contact date is the same on
// each run.
class GravacaoBancoTest : public ::testing::Test {
protected:
    // When no test database is available, db_ stays null and each test is skipped in SetUp before
    // anything touches it.
    static void SetUpTestSuite() {
        if (!TestDatabase::available()) return;
        db_ = TestDatabase::create("GravacaoAgendamento",
                                   {"db/fixtures/scheduling_branch.sql", "db/fixtures/booking_branch.sql",
                                    "db/fixtures/booking_request.sql"});
    }
    // Runs once after the last test, so each test's Limpa has already removed its own rows by
    // then.
    static void TearDownTestSuite() { db_.reset(); }

    // The skip must come first, because connect() on a null db_ would crash. Installing relogio_
    // makes "now" 20/02/2021 10:00:00, the instant the refusal texts quote.
    void SetUp() override {
        if (!TestDatabase::available()) GTEST_SKIP() << TestDatabase::unavailableReason();
        conexao_ = db_->connect();
        platform::time::setCurrentClock(&relogio_);
    }
    // Puts the real clock back before cleaning. A skipped test never opened conexao_, so it has
    // nothing to clean.
    void TearDown() override {
        platform::time::setCurrentClock(nullptr);
        if (!conexao_) return;
        Limpa();
    }

    // Removes every booking row, then every customer numbered 900 or above, which are the ones the
    // tests register. The person rows go before the FAT_CLIENTE rows they name. Fixture customer
    // 500 sits below that bound and survives.
    void Limpa() {
        scheduling::testkit::LimpaAgendamentos(*conexao_);
        conexao_->execute("DELETE FROM FAT_PESSOA_FISICA WHERE CLIENTE >= 900");
        conexao_->execute("DELETE FROM FAT_PESSOA_JURIDICA WHERE CLIENTE >= 900");
        conexao_->execute("DELETE FROM FAT_CLIENTE WHERE CLIENTE >= 900");
    }

    // Totals the booking rows and the customers registered from 900 up. Zero after a refused or
    // failed request shows it left nothing behind, neither a booking nor a customer.
    long long Escritos() {
        return scheduling::testkit::LinhasDeAgendamentos(*conexao_) + conexao_->query("SELECT COUNT(*) FROM FAT_CLIENTE WHERE CLIENTE >= 900").asInteger(0);
    }

    // Answers the rows of a query in one string, columns joined by '|' and rows by ';' (as the
    // expected values show); no rows give "".
    std::string Linhas(const std::string& sql) { return scheduling::testkit::Linhas(*conexao_, sql); }

    using Trocas = std::vector<std::pair<std::string, std::string>>;

    // The request with members replaced or added ("-" removes one); without changes, the
    // request text as a partner sends it (UTF-8, no escapes).
    static std::string Com(const std::string& base, const Trocas& trocas) {
        // With no changes the base text is returned untouched, so the request keeps its raw UTF-8
        // as a partner sends it; a parse and write would escape accented letters. Example:
        // {"hora","-"} removes "hora", and {"hora","\"11:00\""} replaces it.
        if (trocas.empty()) return base;
        platform::json::Value v = platform::json::parse(base);
        for (const auto& [nome, json] : trocas) {
            // Removing before adding keeps a replaced member from appearing twice. A "-" value
            // stops after the removal.
            v.remove(nome);
            if (json != "-") v.add(nome, platform::json::parse(json));
        }
        return platform::json::write(v);
    }
    static std::string Pedido(const Trocas& trocas = {}) { return Com(kPedido, trocas); }
    static std::string PreOS(const Trocas& trocas = {}) { return Com(kPreOS, trocas); }

    // Runs one request on the given module and returns its reply text. Exceptions are not caught
    // here, so a conversion error reaches the test.
    static std::string Executa(TdmVeltraKorvane& dm, Operacao op, const std::string& corpo) {
        return op == Operacao::Agendamento ? dm.CriaAgendamentoOficinaNovo(corpo) : dm.AberturaPreOScomPacote(corpo);
    }
    // Builds a fresh module on the test database for each call, with optional configuration lines
    // such as "ModoDebug=1\n", and drops it when the call returns.
    std::string Executa(Operacao op, const std::string& corpo, const std::string& extra = {}) {
        testkit::ModuloNoBanco m(*db_, extra);
        return Executa(m.dm, op, corpo);
    }

    // n requests sent at the same moment, each on its own module; their replies in order.
    std::vector<std::string> AgendaJuntos(int n, const std::function<std::string(int)>& corpo,
                                          Operacao op = Operacao::Agendamento) {
        // All modules are built before any thread starts, so slow construction cannot spread out
        // the start times.
        std::vector<std::unique_ptr<testkit::ModuloNoBanco>> modulos;
        for (int i = 0; i < n; ++i) modulos.push_back(std::make_unique<testkit::ModuloNoBanco>(*db_));
        std::vector<std::string> respostas(n);
        // Each thread builds its body, counts itself ready, then spins until all n are ready. The
        // n calls therefore begin as close together as the threads allow.
        std::atomic<int> prontos{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < n; ++i)
            threads.emplace_back([&, i] {
                const std::string texto = corpo(i);
                ++prontos;
                while (prontos.load() < n) std::this_thread::yield();
                // Each thread writes only its own slot of respostas, so no lock is needed. The
                // join below makes the writes visible before the vector is returned.
                respostas[i] = Executa(modulos[i]->dm, op, texto);
            });
        for (auto& t : threads) t.join();
        return respostas;
    }

    // Books through the booking request path. `extra` carries module configuration for this call
    // only.
    std::string Agenda(const std::string& corpo, const std::string& extra = {}) {
        return Executa(Operacao::Agendamento, corpo, extra);
    }

    // The contact number of a reply ("agendamento" or "idPre"), as text.
    static std::string Contato(const std::string& resposta) {
        // Looks for "agendamento" first and then "idPre". A reply with neither comes back as
        // "none: " plus the reply, so a test checks success with rfind("none", 0) != 0 and can
        // print the whole reply on failure.
        const platform::json::Value v = platform::json::parse(resposta);
        for (const char* nome : {"agendamento", "idPre"})
            if (const platform::json::Value* n = v.find(nome)) return n->text();
        return "none: " + resposta;
    }

    // The request of each booking path for one minute, its times with the seconds given ("" for
    // none): a consultant's 15:00 with the check on, a pre-service order's likewise, a mechanic's
    // 09:00-10:30 slot received at 08:40, a box's 09:00-11:12 slot received at 07:20 and delivered
    // at 11:20; and the refusal of a second booking of that minute.
    struct CaminhoDoMinuto {
        // Label that tests use to find a path with find_if; it must match their case names
        // exactly.
        const char* nome;
        Operacao op;
        // Builds the request for this path from the seconds suffix to append to every time, for
        // example ":30".
        std::function<std::string(const std::string&)> corpo;
        // The exact "resposta" text that a second booking of the same minute must receive.
        std::string recusa;
    };

    // Each path carries validaHorario, agendaPorMecanico or agendaToyota, so a repeated minute is
    // refused by that path's own slot check.
    static std::vector<CaminhoDoMinuto> CaminhosDoMinuto() {
        // Example: texto("15:00", ":30") gives "\"15:00:30\"", and texto("15:00", "") gives
        // "\"15:00\"".
        const auto texto = [](const char* hora, const std::string& s) { return "\"" + std::string(hora) + s + "\""; };
        return {
            {"consultant", Operacao::Agendamento,
             [=](const std::string& s) {
                 // validaHorario is sent as the string "true" here and "TRUE" on the pre-service
                 // order; both must switch the consultant check on.
                 return Pedido({{"validaHorario", R"("true")"}, {"hora", texto("15:00", s)}});
             },
             "Erro horario agendamanto ocupado! "},
            {"pre-service order", Operacao::PreOS,
             [=](const std::string& s) {
                 return PreOS({{"validaHorario", R"("TRUE")"}, {"hora", texto("15:00", s)}});
             },
             "Erro horario agendamanto ocupado! "},
            {"by mechanic", Operacao::Agendamento,
             [=](const std::string& s) {
                 // A mechanic's slot 09:00 to 10:30 for one MEC request on service 100, with the
                 // customer received at 08:40, so the attendance is written at the reception time.
                 return Pedido(
                     {{"agendaPorMecanico", "true"}, {"hora", texto("09:00", s)}, {"horaInicio", texto("09:00", s)},
                      {"horaFim", texto("10:30", s)}, {"horaRecepcao", texto("08:40", s)},
                      {"solicitacoes", R"([{"tipo":"solicitacao","codigo":"MEC","descricao":"a","servicoId":"100"}])"}});
             },
             "Erro exception ao validar agendamento [Nao foi encontrado este 09:00 - 10:30 horário livre para "
             "solicitações! ]"},
            {"box", Operacao::Agendamento,
             [=](const std::string& s) {
                 // A box slot 09:00 to 11:12 for kit 9, received at 07:20 and delivered at 11:20.
                 // Both the reception and the delivery need a free consultant.
                 return Pedido(
                     {{"agendaToyota", "true"}, {"hora", texto("09:00", s)}, {"horaInicio", texto("09:00", s)},
                      {"horaFim", texto("11:12", s)}, {"horaRecepcao", texto("07:20", s)},
                      {"horaEntrega", texto("11:20", s)},
                      {"solicitacoes", R"([{"tipo":"KITREVISAO","codigo":"X","kit":"9","descricao":"Revisao"}])"}});
             },
             "Erro exception ao validar agendamento [Nao foi encontrado este 09:00 - 11:12 horário livre para "
             "solicitações! ]"},
        };
    }

    // Inline static, so one database serves every test of the suite. It is null when the server is
    // unavailable.
    static inline std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<platform::db::Connection> conexao_;
    // The fixed "now" of every test: 20 February 2021 at 10:00:00.
    platform::time::FixedClock relogio_{platform::time::DateTime::encodeDateTime(2021, 2, 20, 10, 0, 0)};
};

TEST_F(GravacaoBancoTest, ConsultantBookingWritesEveryRow) {
    // The request exactly as kPedido holds it.
    const std::string r = Agenda(Pedido());
    const std::string c = Contato(r);
    // The reply reports one progress message per step written, in order: contact, attendance, then
    // requests 1 to 4.
    EXPECT_EQ(r, R"({"agendamento":)" + c +
                     R"(,"consultor":"ANA","resposta":"Contato inserido! Atendimento inserido! )"
                     R"(Solicitacao 1 inserida! Solicitacao 2 inserida! Solicitacao 3 inserida! Solicitacao 4 inserida! "})");
    // DTA_CONTATO is the fixed clock rather than the appointment, so the contact records when the
    // booking was made. Customer 500 is found by the request's document.
    EXPECT_EQ(Linhas("SELECT DTA_CONTATO, DEPARTAMENTO, TIPO_CONTATO, SUB_TIPO_CONTATO, USUARIO_ABRIU, CLIENTE, "
                     "FORMA_CONTATO, ORIGEM, ORIGEM_TRAFEGO FROM CAC_CONTATO WHERE CONTATO = " + c),
              "20/02/2021 10:00:00|3|5|6|50|500|2|O|4");
    // DTA_AGENDAMENTO is 01/03/2021 10:20:00, taken from "data" and "hora". PROXIMA_SOLICITACAO is
    // 5, one past the four requests written. CLIENTE_AGUARDA is 'S' from "aguardaNaLoja".
    EXPECT_EQ(Linhas("SELECT KILOMETRAGEM, CLIENTE_EMISSAO_NF, CHASSI, VENDEDOR, MODELO, PLACA, POLITICA_PRECO, "
                     "PROXIMA_SOLICITACAO, DTA_AGENDAMENTO, DTA_TERMINO, OBSERVACAO, VENDEDOR_AGENDADO, CLIENTE_AGUARDA, "
                     "TRANSPORTE_ALTERNATIVO, PARCEIRO_FLYCHAT, ORIGEM, AGENDAMENTO_FLYCHAT FROM OFI_ATENDIMENTO "
                     "WHERE CONTATO = " + c),
              "12000|500|9BWZZZ377VT004251|7|M1|ABC1D23|1|5|01/03/2021 10:20:00|01/03/2021 10:40:00|Vou "
              "esperar|7|S|N|R|O|S");
    // Computed codes come from the DMS, never from the request's members of the same name;
    // the accented letter arrives as its base letter.
    EXPECT_EQ(Linhas("SELECT NRO_SOLICITACAO, TIPO_SERVICO_OS, TIPO_SERVICO, DES_SOLICITACAO, ID_VWB_COR_SERVICO, "
                     "CATEGORIA_SERVICO, POLITICA_PRECO_PECA, PROXIMA_PECA, PROXIMO_SERVICO FROM OFI_SOLICITACAO "
                     "WHERE CONTATO = " + c + " ORDER BY 1"),
              "1|E|LAV|Cliente solicita lavagem|NULL|NULL|1|1|1;"
              "2|P|REV|Revisao dos 10 mil|NULL|6|1|1|1;"
              "3|NULL|NULL|Cliente solicita kit revisão código 9|NULL|NULL|1|3|3;"
              "4|C|MEC|Ruido no freio|NULL|NULL|1|3|4");
    // Part and service counters run over the whole booking.
    EXPECT_EQ(Linhas("SELECT NRO_SOLICITACAO, NRO_LANCAMENTO, KIT, ITEM_ESTOQUE, QUANTIDADE, VAL_UNITARIO FROM "
                     "OFI_PECA_SOLICITADA WHERE CONTATO = " + c + " ORDER BY 2"),
              "3|1|9|5001|2.0000|35.5000;3|2|9|5002|1.0000|12.3460");
    // The kit's two services get launch numbers 1 and 2 with no mechanic and AGENDADO 'N'. Request
    // 4's service continues at 3 with quantity 0.5 and unit value 80 from servicoQtd and
    // servicoValUnit, and MAODEOBRA_PAF 123 from servicoMOPAF.
    EXPECT_EQ(Linhas("SELECT NRO_SOLICITACAO, NRO_LANCAMENTO, KIT, MECANICO, SERVICO, QUANTIDADE, VAL_UNITARIO, "
                     "AGENDADO, MAODEOBRA_PAF, DESCRICAO FROM OFI_SERVICO_SOLICITADO WHERE CONTATO = " + c + " ORDER BY 2"),
              "3|1|9|NULL|100|1.5000|99.9000|N|NULL|TROCA DE OLEO;3|2|9|NULL|101|0.7000|7.0000|N|NULL|RETIFICA;"
              "4|3|NULL|0|102|0.5000|80.0000|S|123|Freio");
    // The follow-up note is written once per booking. Its text names the moment, plate, chassis,
    // model code and the consultant's name and code.
    EXPECT_EQ(Linhas("SELECT PROVIDENCIA, AGENDA_TIPO_PROV, DES_PROVIDENCIA FROM CAC_PROVIDENCIA WHERE CONTATO = " + c),
              "1|A|CONTATO CRIADO ATRAVÉS FLYCHATS. AGENDADO PARA 01-03-2021 10:20  PLACA [ABC1D23]  CHASSI "
              "[9BWZZZ377VT004251]  MODELO CODIGO [M1]  VENDEDOR [ANA] CóDIGO [7] ");
    // A booking for an existing customer also records that customer's consent to be contacted
    // through the channel.
    EXPECT_EQ(Linhas("SELECT ACEITA_CONTATO_FLYCHAT FROM FAT_CLIENTE WHERE CLIENTE = 500"), "S");
    // Exactly one contact, so nothing was written twice.
    EXPECT_EQ(Linhas("SELECT COUNT(*) FROM CAC_CONTATO WHERE CONTATO >= 1000"), "1");
}

// The customer named only by a document unknown to the fixtures is registered inside the booking's
// own transaction. It is never registered ahead of the booking, and never a second time.
TEST_F(GravacaoBancoTest, NewCustomerIsRegisteredOnlyWithTheBooking) {
    const std::string novo = R"({"documento":"11144477735","nome":"João Novo","dddCelular":"19","celular":"99887766"})";
    // A refused booking leaves no customer behind.
    const std::string recusado = Agenda(Pedido({{"cliente", novo}, {"solicitacoes", R"([{"tipo":"solicitacao","codigo":"XYZ","descricao":"a"}])"}}));
    EXPECT_EQ(recusado, R"({"resposta":"Erro Tipo de Servico XYZ nao encontrado! "})");
    EXPECT_EQ(Escritos(), 0);

    // Registered through the customer record class, which reports no progress of its own.
    const std::string r = Agenda(Pedido({{"cliente", novo}}));
    EXPECT_EQ(r, R"({"agendamento":)" + Contato(r) +
                     R"(,"consultor":"ANA","resposta":"Contato inserido! Atendimento inserido! )"
                     R"(Solicitacao 1 inserida! Solicitacao 2 inserida! Solicitacao 3 inserida! Solicitacao 4 inserida! "})");
    EXPECT_EQ(Linhas("SELECT C.CLIENTE, C.NOME, C.TIPOCLI, C.ACEITA_CONTATO_FLYCHAT, P.CPF FROM FAT_CLIENTE C JOIN "
                     "FAT_PESSOA_FISICA P ON P.CLIENTE = C.CLIENTE WHERE C.CLIENTE >= 900"),
              "900|João Novo|N|S|11144477735");
    EXPECT_EQ(Linhas("SELECT CLIENTE FROM CAC_CONTATO WHERE CONTATO >= 1000"), "900");

    // The same request again, another moment: the customer registered before is found.
    const std::string de_novo = Agenda(Pedido({{"cliente", novo}, {"hora", "\"11:00\""}}));
    EXPECT_EQ(de_novo.find("Cliente inserido"), std::string::npos) << de_novo;
    EXPECT_EQ(Linhas("SELECT COUNT(*) FROM FAT_CLIENTE WHERE CLIENTE >= 900"), "1");
    EXPECT_EQ(Linhas("SELECT CLIENTE FROM CAC_CONTATO WHERE CONTATO >= 1000 ORDER BY CONTATO"), "900;900");
}

// The two registrations of a new customer: a booking's through the customer record class
// (type and credit block required, consent given), a pre-service order's by the writer's own
// statements (no consent column, the type left empty when the branch has none). Telephones
// keep their digits and lose their formatting in both.
TEST_F(GravacaoBancoTest, NewCustomersOfABookingAndOfAPreServiceOrder) {
    // One registration scenario: the path taken, the reply it must give, and the customer row it
    // must leave, optionally in a branch altered for that case.
    struct Caso {
        const char* nome;
        Operacao op;
        std::string corpo;
        const char* consultor;  // the consultant's name a written booking answers
        const char* progresso;  // the messages a booking answers
        const char* cliente;    // the customer row written, "" for none
        const char* antes = "";  // the branch changed before the request, and put back after
        const char* depois = "";
    };
    // Formatted telephones: "(19)", "3234-5678", " 19 " and "+9 8888.7777" must come out as 19,
    // 32345678, 19 and 988887777.
    const std::string novo =
        R"J({"documento":"11144477735","nome":"Novo","dddTelefone":"(19)","telefone":"3234-5678","dddCelular":" 19 ",)J"
        R"("celular":"+9 8888.7777"})";
    // The mechanic path registers the same customer through the record class, just as the
    // consultant booking does.
    const Trocas porMecanico = {{"cliente", novo},
                                {"agendaPorMecanico", "true"},
                                {"hora", R"("09:00")"},
                                {"horaInicio", R"("09:00")"},
                                {"horaFim", R"("10:30")"},
                                {"horaRecepcao", R"("08:40")"},
                                {"solicitacoes", R"([{"tipo":"solicitacao","codigo":"MEC","descricao":"a","servicoId":"100"}])"}};
    // The pre-service order names its customer with flat members (nomeCliente, cpf, telephones)
    // instead of a "cliente" object, and clienteId is removed so a new customer is needed.
    const std::string preOS = PreOS({{"clienteId", "-"},
                                     {"nomeCliente", R"("Novo")"},
                                     {"cpf", R"("11144477735")"},
                                     {"dddTelefone", R"J("(19)")J"},
                                     {"telefone", R"("3234-5678")"},
                                     {"dddCelular", R"("19")"},
                                     {"celular", R"("9 8888-7777")"}});
    // Removing the branch's CAC_PARAMETRO row takes away its customer type; tipoDeVolta puts the
    // row back with type 'N'.
    const char* const semTipo = "DELETE FROM CAC_PARAMETRO WHERE EMPRESA = 1 AND REVENDA = 1";
    const char* const tipoDeVolta = "INSERT INTO CAC_PARAMETRO (EMPRESA, REVENDA, TIPO_CLIENTE) VALUES (1, 1, 'N')";
    const Caso casos[] = {
        {"booking with a consultant", Operacao::Agendamento, Pedido({{"cliente", novo}}), "ANA",
         "Contato inserido! Atendimento inserido! Solicitacao 1 inserida! Solicitacao 2 inserida! Solicitacao 3 "
         "inserida! Solicitacao 4 inserida! ",
         "Novo|F|N|N|19|32345678|19|988887777|S|11144477735"},
        {"booking by mechanic", Operacao::Agendamento, Pedido(porMecanico), "",
         "Contato inserido! Atendimento inserido! Solicitacao 1 inserida! Programação oficina inserida! ",
         "Novo|F|N|N|19|32345678|19|988887777|S|11144477735"},
        {"pre-service order", Operacao::PreOS, preOS, "ANA", "", "Novo|F|N|N|19|32345678|19|988887777|NULL|11144477735"},
        {"pre-service order in a branch without customer type", Operacao::PreOS, preOS, "ANA", "",
         "Novo|F||N|19|32345678|19|988887777|NULL|11144477735", semTipo, tipoDeVolta},
        {"pre-service order in a branch with an empty customer type", Operacao::PreOS, preOS, "ANA", "",
         "Novo|F||N|19|32345678|19|988887777|NULL|11144477735",
         "UPDATE CAC_PARAMETRO SET TIPO_CLIENTE = NULL WHERE EMPRESA = 1 AND REVENDA = 1",
         "UPDATE CAC_PARAMETRO SET TIPO_CLIENTE = 'N' WHERE EMPRESA = 1 AND REVENDA = 1"},
        {"booking in a branch without customer type", Operacao::Agendamento, Pedido({{"cliente", novo}}), "",
         " Parametro Tipo Cliente (em CAC_PARAMETRO) não localizado!", "", semTipo, tipoDeVolta},
    };
    // The branch is restored right after the request, before any expectation can fail, so a failed
    // case cannot leave the next case in the altered branch.
    for (const Caso& c : casos) {
        if (*c.antes) conexao_->execute(c.antes);
        const std::string r = Executa(c.op, c.corpo);
        if (*c.depois) conexao_->execute(c.depois);
        // The expected reply is built per path: a refusal has only "resposta", a pre-service order
        // answers valid, idPre and the consultant's name under "consultorId", and a booking
        // answers contact, consultant and progress.
        platform::json::Value esperado = platform::json::Value::object();
        if (!*c.cliente) {
            esperado.add("resposta", c.progresso);
        } else if (c.op == Operacao::PreOS) {
            esperado.add("valid", "true");
            esperado.add("idPre", platform::json::parse(Contato(r)));
            esperado.add("consultorId", c.consultor);
        } else {
            esperado.add("agendamento", platform::json::parse(Contato(r)));
            esperado.add("consultor", c.consultor);
            esperado.add("resposta", c.progresso);
        }
        EXPECT_EQ(r, platform::json::write(esperado)) << c.nome;
        // Consent is 'S' through the record class and NULL from the writer's own statements. A
        // missing or NULL customer type leaves TIPOCLI empty only on the pre-service order; the
        // booking is refused instead.
        EXPECT_EQ(Linhas("SELECT C.NOME, C.FISJUR, C.TIPOCLI, C.BLOQUEIO_CREDITO, C.DDD_TELEFONE, C.TELEFONE, "
                         "C.DDD_CELULAR, C.CELULAR, C.ACEITA_CONTATO_FLYCHAT, P.CPF FROM FAT_CLIENTE C JOIN "
                         "FAT_PESSOA_FISICA P ON P.CLIENTE = C.CLIENTE WHERE C.CLIENTE >= 900"),
                  c.cliente)
            << c.nome;
        // When a customer was written, exactly one contact must name it, so the contact uses the
        // new number.
        if (*c.cliente) {
            EXPECT_EQ(Linhas("SELECT COUNT(*) FROM CAC_CONTATO C JOIN FAT_CLIENTE F ON F.CLIENTE = C.CLIENTE WHERE "
                             "C.CONTATO >= 1000 AND F.CLIENTE >= 900"),
                      "1")
                << c.nome;
        }
        // Cleaning after every case lets the next case register number 900 again.
        Limpa();
    }
}

// The writer's own customer statements, as a dry run of a pre-service order collects them:
// the telephone quoted where the statement quotes it, its digits only, NULL when empty.
TEST_F(GravacaoBancoTest, PreServiceOrderCustomerStatements) {
    // A dry run calls the writer directly through the module's context, with a customer number
    // below 1 and a new customer, so the writer's own registration statements are collected.
    testkit::ModuloNoBanco m(*db_, "ModoDebug=1\n");
    scheduling::DadosAgendamentoOficina d;
    d.empresa = 1;
    d.revenda = 1;
    // The empty third value gives a NULL area code in the statement. "(19) 3234-5678" keeps only
    // its digits, 1932345678, unquoted. The quote in D'Avila is doubled, and the cellular is
    // quoted as '988887777'.
    d.novoCliente = {"11144477735", "D'Avila", "", "(19) 3234-5678", "d@example.com", "19", "9 8888-7777"};
    d.placa = "ABC1D23";
    d.dataHora = platform::time::DateTime::encodeDateTime(2021, 3, 1, 14, 0, 0);
    const scheduling::ResultadoGravacao r = scheduling::GravaAgendamentoOficina(scheduling::ContextoDoModulo(m.dm), d);
    EXPECT_EQ(r.contato, 919191) << r.mensagens;
    // The customer's progress message comes before the contact's, matching the order of the
    // statements.
    EXPECT_EQ(r.mensagens.rfind("Cliente inserido! Contato inserido! ", 0), 0u) << r.mensagens;
    // The statements start with the customer and person rows and are followed directly by the
    // contact insert.
    EXPECT_EQ(r.testeSQL.rfind(
                  " INSERT INTO FAT_CLIENTE ( CLIENTE, NOME, FISJUR, CLIFOR, SITUACAO_CREDITO,  TIPOCLI, BLOQUEIO_CREDITO, "
                  "COBRA_TAXA, EMPRESA_ORIGEM, REVENDA_ORIGEM, DDD_TELEFONE,  TELEFONE, E_MAIL_CASA , DDD_CELULAR, "
                  "CELULAR )  VALUES ( 909090, 'D''Avila', 'F', 'C', '0' , 'N', 'N', 'N', 1 , 1, NULL, 1932345678, "
                  "'d@example.com', '19', '988887777' ) insert into FAT_PESSOA_FISICA (CLIENTE, CPF, CONTADOR) values "
                  "( 909090, 11144477735, 0 ) INSERT INTO CAC_CONTATO",
                  0),
              0u)
        << r.testeSQL;
    // A dry run writes neither booking rows nor customers.
    EXPECT_EQ(Escritos(), 0);
}

// A request element without a description writes nothing, so nothing of it is refused;
// one that is written still needs numbers where its statement writes them unquoted.
TEST_F(GravacaoBancoTest, OnlyWrittenElementsHaveTheirValuesChecked) {
    // A recall element with no "descricao" and non-numeric kit, service, quantity and value
    // fields. It is skipped whole, so none of those values is converted or refused.
    const char* const pulado =
        R"({"tipo":"recall","codigo":"R1","kit":"9 OR 1=1","servicoId":"x","servicoQtd":"abc","servicoValUnit":"1,5,0"})";
    const std::string r =
        Agenda(Pedido({{"solicitacoes", std::string("[") + pulado + R"(,{"tipo":"lavagem","codigo":"S"}])"}}));
    const std::string c = Contato(r);
    EXPECT_EQ(r, R"({"agendamento":)" + c +
                     R"(,"consultor":"ANA","resposta":"Contato inserido! Atendimento inserido! Solicitacao 1 inserida! "})");
    EXPECT_EQ(Linhas("SELECT DES_SOLICITACAO FROM OFI_SOLICITACAO WHERE CONTATO = " + c), "Cliente solicita lavagem");
    // The skipped element added no service rows.
    EXPECT_EQ(Linhas("SELECT COUNT(*) FROM OFI_SERVICO_SOLICITADO WHERE CONTATO = " + c), "0");
    Limpa();

    // The same bad values inside written elements: each booking is refused with the conversion
    // message, quoting the value, and writes nothing.
    const struct {
        const char* elemento;
        const char* mensagem;
    } escritos[] = {
        {R"({"tipo":"recall","descricao":"Recall","servicoId":"102","servicoQtd":"abc","servicoValUnit":"1"})",
         "Erro exception ao validar agendamento ['abc' is not a valid floating point value]"},
        {R"({"tipo":"recall","descricao":"Recall","servicoId":"102","servicoQtd":"1","servicoValUnit":"1,5,0"})",
         "Erro exception ao validar agendamento ['1,5,0' is not a valid floating point value]"},
        {R"({"tipo":"kitrevisao","codigo":"9","kit":"9 OR 1=1"})",
         "Erro exception ao validar agendamento ['9 OR 1=1' is not a valid integer value]"},
    };
    for (const auto& e : escritos) {
        platform::json::Value esperado = platform::json::Value::object();
        esperado.add("resposta", e.mensagem);
        // Each element is sent alone, so its message is the whole reply.
        EXPECT_EQ(Agenda(Pedido({{"solicitacoes", std::string("[") + e.elemento + "]"}})), platform::json::write(esperado))
            << e.elemento;
        EXPECT_EQ(Escritos(), 0) << e.elemento;
    }
}

// Every refusal the booking request and the pre-service order can reach, with its text as
// the system words it, each one writing nothing.
TEST_F(GravacaoBancoTest, EveryRefusalOfTheBookingPathsWritesNothing) {
    // One refusal case. `texto` is the whole "resposta", or only its start when `prefixo` is set.
    struct Caso {
        const char* nome;
        Operacao op;
        std::string corpo;
        std::string texto;
        bool doGravador = false;  // a pre-service order the writer refused: "valid":"false" first
        bool prefixo = false;     // the text starts the reply's, which holds a database message
    };
    const std::string novo = R"({"documento":"11144477735","nome":"Novo","dddCelular":"19","celular":"99887766"})";
    // Builds a new customer object with a document and a name plus the given members, so one
    // telephone field at a time can be made invalid.
    const auto cliente = [](const char* membros) {
        return std::string(R"({"documento":"11144477735","nome":"Novo",)") + membros + "}";
    };
    const Trocas porMecanico = {{"agendaPorMecanico", "true"}, {"hora", R"("09:00")"}, {"horaInicio", R"("09:00")"},
                                {"horaFim", R"("10:30")"}, {"horaRecepcao", R"("08:40")"},
                                {"solicitacoes", R"([{"tipo":"solicitacao","codigo":"MEC","descricao":"a","servicoId":"100"}])"}};
    // Appends extra changes after the mechanic path's. Com applies them in order, so a later
    // change of the same member wins.
    const auto mecanico = [&](const Trocas& mais) {
        Trocas t = porMecanico;
        t.insert(t.end(), mais.begin(), mais.end());
        return Pedido(t);
    };
    const Trocas box = {{"agendaToyota", "true"}, {"hora", R"("09:00")"}, {"horaInicio", R"("09:00")"},
                        {"horaFim", R"("11:12")"}, {"horaRecepcao", R"("07:20")"}, {"horaEntrega", R"("11:20")"},
                        {"solicitacoes", R"([{"tipo":"KITREVISAO","codigo":"X","kit":"9","descricao":"Revisao"}])"}};
    const auto toyota = [&](const Trocas& mais) {
        Trocas t = box;
        t.insert(t.end(), mais.begin(), mais.end());
        return Pedido(t);
    };
    // The pre-service order's new customer: clienteId removed, with name, telephone and CPF given.
    const Trocas clienteNovo = {{"clienteId", "-"}, {"nomeCliente", R"("Maria Nova")"}, {"telefone", R"("32345678")"},
                                {"cpf", R"("11144477735")"}};
    const auto preOSNovo = [&](const Trocas& mais) {
        Trocas t = clienteNovo;
        t.insert(t.end(), mais.begin(), mais.end());
        return PreOS(t);
    };
    // Branch 1.9 lacks all its channel parameters, so six messages come back in one reply. The
    // channel checks collect their messages instead of stopping at the first.
    const std::string semCanal =
        "Erro Usuário em branco na aba Flychats do Parâmetro de Empresa/Revenda! "
        "Erro Departamento em branco na aba Flychats do Parâmetro de Empresa/Revenda! "
        "Erro Origem Tráfego em branco na aba Flychats do Parâmetro de Empresa/Revenda! "
        "Erro Tipo Contato em branco na aba Flychats do Parâmetro de Empresa/Revenda! "
        "Erro SubTipo Contato em branco na aba Flychats do Parâmetro de Empresa/Revenda! "
        "Erro Marca em branco Empresa/Revenda! ";
    const Operacao A = Operacao::Agendamento;
    const Operacao P = Operacao::PreOS;
    const Caso casos[] = {
        // The booking request's own checks, in the order of its steps.
        {"empty request", A, "{}",
         "Placa ou chassi necessarios! Necessario data e hora agendamento! Solicitacoes inexistente! "
         "Cliente nao cadastrado, necessario documento. Cliente nao cadastrado, necessario nome. Cliente nao "
         "cadastrado, necessario dddTelefone ou dddCelular. Cliente nao cadastrado, necessario telefone ou  celular.! "},
        {"past moment", A, Pedido({{"data", R"("2021-02-19")"}, {"hora", R"("10:00")"}}),
         "Data agendamento(19/02/2021 10:00:00) menor que data atual20/02/2021 10:00:00)! "},
        // What the reader cannot read is 1980-01-01, long past; a moment that cannot exist
        // leaves the operation (below).
        {"unreadable date", A, Pedido({{"data", R"("amanha")"}}),
         "Data agendamento(01/01/1980) menor que data atual20/02/2021 10:00:00)! "},
        {"unreadable time", A, Pedido({{"hora", R"("10h20")"}}),
         "Data agendamento(01/01/1980) menor que data atual20/02/2021 10:00:00)! "},
        {"too many requests", A, Pedido({{"solicitacoes", "[" + Repete(R"({"tipo":"lavagem","codigo":"S"},)", 100) + "{}]"}}),
         "Número de itens em \"solicitacoes\" acima do limite de 100."},
        {"date without time", A, Pedido({{"hora", "-"}}), "Necessario data e hora agendamento! "},
        {"requests not an array", A, Pedido({{"solicitacoes", "{}"}}), "Solicitacoes inexistente! "},
        {"no vehicle", A, Pedido({{"veiculo", "-"}}), "Placa ou chassi necessarios! "},
        {"new customer with a document only", A, Pedido({{"cliente", R"({"documento":"11144477735"})"}}),
         "Cliente nao cadastrado, necessario nome. Cliente nao cadastrado, necessario dddTelefone ou dddCelular. "
         "Cliente nao cadastrado, necessario telefone ou  celular.! "},
        {"new customer without a document", A,
         Pedido({{"cliente", R"({"nome":"Novo","dddTelefone":"19","telefone":"32345678"})"}}),
         "Cliente nao cadastrado, necessario documento. "},
        // The customer record class's refusals of a new customer.
        {"branch without customer parameters", A, Pedido({{"empresaRevenda", R"("1.3")"}, {"cliente", novo}}),
         " Parametro Tipo Cliente (em CAC_PARAMETRO) não localizado! Parametro Bloqueio Credito (em FAT_PARAMETRO) "
         "não localizado!"},
        {"branch with empty customer parameters", A, Pedido({{"empresaRevenda", R"("1.4")"}, {"cliente", novo}}),
         " Parametro Tipo Cliente (em CAC_PARAMETRO) não configurado! Parametro Bloqueio Credito (em FAT_PARAMETRO) "
         "não configurado!"},
        {"document that is no number", A,
         Pedido({{"cliente", R"({"documento":"1) OR (1=1","nome":"Novo","dddCelular":"19","celular":"99887766"})"}}),
         " Documento do cliente inválido!"},
        {"telephone that is no number", A,
         Pedido({{"cliente", cliente(R"("dddTelefone":"19","telefone":"33330000 OR 1=1")")}}),
         " Telefone do cliente inválido (telefone)!"},
        {"area code that is no number", A, Pedido({{"cliente", cliente(R"("dddCelular":"19a","celular":"99887766")")}}),
         " Telefone do cliente inválido (dddCelular)!"},
        // The appointment writer's, through the booking request.
        {"vehicle unknown and no plate", A, Pedido({{"veiculo", R"({"chassi":"9BWZZZ377VT999999"})"}}),
         "Erro chassi nao encontrado e placa nao informada!"},
        {"branch without brand", A, Pedido({{"empresaRevenda", R"("1.3")"}}),
         "Erro Marca em branco Empresa/Revenda! Erro Tipo de Servico MEC nao encontrado! "},
        {"branch without channel parameters", A, Pedido({{"empresaRevenda", R"("1.9")"}}),
         semCanal + "Erro Tipo de Servico MEC nao encontrado! "},
        {"unknown service type", A, Pedido({{"solicitacoes", R"([{"tipo":"solicitacao","codigo":"XYZ","descricao":"a"}])"}}),
         "Erro Tipo de Servico XYZ nao encontrado! "},
        {"quantity that is no number", A,
         Pedido({{"solicitacoes",
                  R"([{"tipo":"solicitacao","codigo":"MEC","descricao":"a","servicoId":"102","servicoQtd":"1); DELETE FROM X","servicoValUnit":"1"}])"}}),
         "Erro exception ao validar agendamento ['1); DELETE FROM X' is not a valid floating point value]"},
        {"kit that is no number", A, Pedido({{"solicitacoes", R"([{"tipo":"kitrevisao","codigo":"9","kit":"9 OR 1=1"}])"}}),
         "Erro exception ao validar agendamento ['9 OR 1=1' is not a valid integer value]"},
        {"consultant busy", A, Pedido({{"validaHorario", "true"}, {"data", R"("2021-03-01")"}, {"hora", R"("08:00")"}}),
         "Erro horario agendamanto ocupado! "},
        {"a value the attendance cannot hold", A,
         Pedido({{"veiculo", R"({"chassi":"9BWZZZ377VT999999","placa":"ABCDEFGHIJK"})"}}),
         "Exception ao gravar agendamento [", false, true},
        // The booking class's, through the booking request by mechanic or by box.
        {"mechanic busy", A, mecanico({{"horaInicio", R"("08:00")"}, {"horaFim", R"("09:30")"}}),
         "Erro exception ao validar agendamento [Nao foi encontrado este 08:00 - 09:30 horário livre para "
         "solicitações! ]"},
        {"no consultant at the reception time", A, mecanico({{"horaRecepcao", R"("08:10")"}}),
         "Erro exception ao validar agendamento [Nao foi encontrado este 08:10 horário livre para consultor "
         "recepcao! ]"},
        {"no consultant at the delivery time", A, toyota({{"horaEntrega", R"("08:00")"}}),
         "Erro exception ao validar agendamento [Nao foi encontrado este 08:00 horário livre para consultor "
         "entrega! ]"},
        // The free-slot engine looks the service up first, so the booking class's own
        // "Erro servicoId ... inexistente! " is never reached from a request.
        {"unknown service", A,
         mecanico({{"solicitacoes", R"([{"tipo":"solicitacao","codigo":"MEC","descricao":"a","servicoId":"555"}])"}}),
         "Erro exception ao validar agendamento [Serviço [555] não encontrado!]"},
        {"a wash in the box booking must name a service type", A,
         toyota({{"horaFim", R"("10:30")"},
                 {"solicitacoes", R"([{"tipo":"LAVAGEM","codigo":"S","descricao":"a","servicoId":"100"}])"}}),
         "Erro Tipo de Servico S nao encontrado! "},
        // The pre-service order's own checks.
        {"everything missing", P, "{}",
         "Cliente nao cadastrado, necessario nome e telefone! Necessario placa ou chassi! Necessario data e hora "
         "agendamento! Necessario serviços para agendamento! "},
        {"arrays of different sizes", P, PreOS({{"tipoServ", R"(["R","P"])"}, {"servico", R"(["9"])"}}),
         "Atributos TipoServ e/ou Serviços invalidos! "},
        {"empty arrays", P, PreOS({{"tipoServ", "[]"}, {"servico", "[]"}}), "Atributos TipoServ e/ou Serviços invalidos! "},
        {"services not an array", P, PreOS({{"servico", R"("9")"}}), "Necessario serviços para agendamento! "},
        // The appointment writer's, through the pre-service order.
        {"new customer in a branch without credit block", P, preOSNovo({{"empresaRevenda", R"("1.3")"}}),
         "Erro Situação de Crédito em branco no Parâmetro de Faturamento do sistema! Erro Marca em branco "
         "Empresa/Revenda! ",
         true},
        {"new customer whose document is no number", P, preOSNovo({{"cpf", R"("1) OR (1=1")"}}),
         "Erro Documento do cliente inválido! ", true},
        {"new customer whose telephones are no numbers", P,
         preOSNovo({{"telefone", R"("3333 OR 1")"}, {"celular", R"("9888;7777")"}}),
         "Erro telefone do cliente inválido (telefone)! Erro telefone do cliente inválido (celular)! ", true},
        {"pre-order vehicle unknown", P, PreOS({{"placa", "-"}, {"chassi", R"("9BWZZZ377VT999999")"}}),
         "Erro chassi nao encontrado e placa nao informada!", true},
        {"pre-order branch without channel parameters", P, PreOS({{"empresaRevenda", R"("1.9")"}}), semCanal, true},
        {"pre-order consultant busy", P, PreOS({{"validaHorario", R"("TRUE")"}, {"hora", R"("08:00")"}}),
         "Erro horario agendamanto ocupado! ", true},
    };
    for (const auto& c : casos) {
        const std::string r = Executa(c.op, c.corpo);
        if (c.prefixo) {
            const platform::json::Value v = platform::json::parse(r);
            const std::string texto = v.find("resposta") ? v.find("resposta")->text() : std::string();
            // A prefix case also requires the text to end with ']' and the reply to hold no member
            // other than "resposta".
            EXPECT_TRUE(texto.rfind(c.texto, 0) == 0 && texto.back() == ']' && v.size() == 1) << c.nome << ": " << r;
        } else {
            platform::json::Value esperado = platform::json::Value::object();
            if (c.doGravador) esperado.add("valid", "false");
            esperado.add("resposta", c.texto);
            EXPECT_EQ(r, platform::json::write(esperado)) << c.nome;
        }
        // Whatever the refusal, no booking row and no customer remain.
        EXPECT_EQ(Escritos(), 0) << c.nome;
    }
}

// A date or time that cannot exist leaves the operation with the conversion error, which the
// web action answers with its status reply.
TEST_F(GravacaoBancoTest, ImpossibleMomentLeavesTheBookingWithTheConversionError) {
    // Dates and times that cannot exist (30 February, month 13, hour 25, minute 60, second 61) are
    // not refused in a reply. The encoding error leaves CriaAgendamentoOficinaNovo as
    // ConvertError.
    const struct {
        const char* data;
        const char* hora;
        const char* mensagem;
    } casos[] = {
        {"2021-02-30", "10:20", "Invalid argument to date encode"},
        {"2021-13-01", "10:20", "Invalid argument to date encode"},
        {"2021-03-01", "25:00", "Invalid argument to time encode"},
        {"2021-03-01", "10:60", "Invalid argument to time encode"},
        {"2021-03-01", "10:20:61", "Invalid argument to time encode"},
    };
    for (const auto& c : casos) {
        const std::string corpo = Pedido({{"data", std::string("\"") + c.data + "\""}, {"hora", std::string("\"") + c.hora + "\""}});
        try {
            const std::string r = Agenda(corpo);
            // Reaching this line means the booking answered instead of throwing, which is a
            // failure for every case.
            ADD_FAILURE() << c.data << " " << c.hora << " answered " << r;
        } catch (const platform::time::ConvertError& e) {
            EXPECT_STREQ(e.what(), c.mensagem) << c.data << " " << c.hora;
        }
        // The error leaves before anything is written.
        EXPECT_EQ(Escritos(), 0) << c.data << " " << c.hora;
    }
}

TEST_F(GravacaoBancoTest, DryRunCollectsTheStatementsAndWritesNothing) {
    const std::string novo = R"({"documento":"11144477735","nome":"Seco","dddCelular":"19","celular":"99887766"})";
    // Reads the next customer number before the run. The record class draws exactly this number,
    // and it must appear in the collected person and contact statements.
    const std::string numero = Linhas("SELECT PROXIMO_NUMERO FROM GER_NUMERADOR WHERE TABELA = 'FAT_CLIENTE'");
    const std::string r = Agenda(Pedido({{"cliente", novo}}), "ModoDebug=1\n");
    // A dry-run booking answers contact number 919191 with its usual progress messages.
    EXPECT_EQ(r.rfind(R"({"agendamento":919191,"consultor":"ANA","resposta":"Contato inserido! )", 0), 0u) << r;
    // The record class's statements first, under the number it drew, then the booking's.
    EXPECT_NE(r.find(R"("SQL":" Insere FAT_CLIENTE: INSERT INTO FAT_CLIENTE ( CLIENTE, NOME)"), std::string::npos) << r;
    EXPECT_NE(r.find(R"( Insere FAT_PESSOA_FISICA: INSERT INTO FAT_PESSOA_FISICA (CLIENTE, CPF, CONTADOR) VALUES ()" +
                     numero + ", 11144477735, 0)INSERT INTO CAC_CONTATO"),
              std::string::npos)
        << r;
    // The contact statement carries the channel values seen in the written row (3, 5, 6, user 50)
    // and the customer number drawn above. Slashes appear escaped as the reply's JSON writes them.
    EXPECT_NE(r.find("VALUES (1, 1, 919191, TO_DATE('01\\/03\\/2021 18:00:00','dd\\/mm\\/yyyy HH24:MI:SS'), 'A', "
                     "'ATENDIMENTO NA OFICINA', 'P', 3, 5, 6, 50, 50, 50, " + numero + ", 2, 'O', 4)"),
              std::string::npos)
        << r;
    EXPECT_NE(r.find(R"(INSERT INTO CAC_CONTATO (EMPRESA, REVENDA, CONTATO, DTA_CONTATO)"), std::string::npos);
    EXPECT_NE(r.find(R"(VALUES (1, 1, 919191, TO_DATE('01\/03\/2021 18:00:00')"), std::string::npos) << r;
    // The last statement moves PROXIMA_SOLICITACAO to 5 after four requests, on the dry run's
    // contact.
    EXPECT_NE(r.find("update OFI_ATENDIMENTO  set PROXIMA_SOLICITACAO = 5 where EMPRESA = 1 AND REVENDA = 1 AND CONTATO = 919191"),
              std::string::npos);
    EXPECT_EQ(Escritos(), 0);
}

// A dry run on a connection of each kind with texts holding a quote and a backslash: the
// look-ups run on the test server, which reads a backslash inside a literal as itself as
// SQL Server does, and the collected statements quote for the connection's kind.
TEST_F(GravacaoBancoTest, DryRunQuotesTextsForTheConnectionKind) {
    // For each connection kind, the texts as they must appear. On Oracle a backslash becomes
    // '||CHR(92)||' inside the literal. SQL Server keeps it as is. Both double the single quote.
    const std::pair<std::string, std::vector<std::string>> casos[] = {
        {"ORACLE", {"('Vou '||CHR(92)||' esperar D''A')", "('Ru'||CHR(92)||'do')", "('Freio'||CHR(92))"}},
        {"SQLSERVER", {"'Vou \\ esperar D''A'", "'Ru\\do'", "'Freio\\'"}},
    };
    for (const auto& [banco, textos] : casos) {
        SCOPED_TRACE(banco);
        testkit::ServidorDeTeste servidor;
        testkit::FactoryScope escopo(servidor);
        // The connection kind is given to the module as its third argument.
        testkit::ModuloNoBanco m(*db_, "ModoDebug=1\n", banco);
        const std::string r = m.dm.CriaAgendamentoOficinaNovo(
            Pedido({{"observacao", R"("Vou \\ esperar D'A")"},
                    {"solicitacoes", R"([{"tipo":"solicitacao","codigo":"MEC","descricao":"Ru\\do","servicoId":"102",)"
                                     R"("servicoQtd":"0.5","servicoValUnit":"80","servicoDescricao":"Freio\\"}])"}}));
        const platform::json::Value resposta = platform::json::parse(r);
        // Stops this case if no contact came back, since there would be no "SQL" member to read.
        ASSERT_EQ(Contato(r), "919191") << r;
        const std::string sql = resposta.find("SQL")->text();
        for (const std::string& t : textos) EXPECT_NE(sql.find(t), std::string::npos) << t << "\n" << sql;
        // Each kind uses only its own form: no CHR(92) on SQL Server and no raw backslash on
        // Oracle.
        EXPECT_EQ(sql.find(banco == "SQLSERVER" ? "CHR(92)" : "\\"), std::string::npos) << sql;
    }
    EXPECT_EQ(Escritos(), 0);
}

TEST_F(GravacaoBancoTest, AFailureAtAnyStatementLeavesNothing) {
    const std::string novo = R"({"documento":"11144477735","nome":"Falha","dddCelular":"19","celular":"99887766"})";
    const std::string corpo = Pedido({{"cliente", novo}});
    // FailingFactory(n) makes the nth statement fail. The loop tries n = 1, 2, … until a booking
    // goes through, so each statement the booking runs is failed once.
    for (int n = 1;; ++n) {
        testkit::FailingFactory falha(n);
        testkit::FactoryScope escopo(falha);
        std::string r;
        try {
            r = Agenda(corpo);
        } catch (const std::exception& e) {
            // The module raised instead of answering; its message stands in for the reply.
            r = e.what();  // the web action's 298 reply
        }
        if (r.find("\"agendamento\"") != std::string::npos) {
            // Success means n is one past the last statement. More than 20 shows that at least 20
            // statements were each failed and rolled back.
            EXPECT_GT(n, 20) << r;  // no failure left to inject: the booking went through
            break;
        }
        // A failure at statement n must leave no booking and no customer.
        EXPECT_EQ(Escritos(), 0) << "statement " << n << ": " << r;
        // Bounds the loop in case a booking never succeeds.
        ASSERT_LT(n, 200);
    }
}

TEST_F(GravacaoBancoTest, PreServiceOrderWithPackages) {
    testkit::ModuloNoBanco m(*db_);
    // The pairs are read by position: R with 9, P with Lav, RC with RC77, X with x. Only the first
    // two write requests (kit 9 and a wash), as the rows below show.
    const std::string r = m.dm.AberturaPreOScomPacote(
        R"({"empresaRevenda":"1.1","clienteId":"500","placa":"ABC1D23","data":"2021-03-01","hora":"14:00",)"
        R"("consultorId":"7","parceiro":"FLYCHAT","tipoServ":["R","P","RC","X"],"servico":["9","Lav","RC77","x"]})");
    const std::string c = Contato(r);
    EXPECT_EQ(r, R"({"valid":"true","idPre":)" + c + R"(,"consultorId":"ANA"})");
    EXPECT_EQ(Linhas("SELECT NRO_SOLICITACAO, DES_SOLICITACAO, TIPO_SERVICO FROM OFI_SOLICITACAO WHERE CONTATO = " + c +
                     " ORDER BY 1"),
              "1|Cliente solicita kit revisão código 9|NULL;2|Cliente solicita lavagem|LAV");
    // DTA_TERMINO is 14:20, twenty minutes after the requested 14:00.
    EXPECT_EQ(Linhas("SELECT PARCEIRO_FLYCHAT, DTA_TERMINO FROM OFI_ATENDIMENTO WHERE CONTATO = " + c),
              "FLYCHAT|01/03/2021 14:20:00");

    const struct {
        const char* nome;
        const char* corpo;
        const char* resposta;
    } casos[] = {
        {"everything missing", "{}",
         R"({"resposta":"Cliente nao cadastrado, necessario nome e telefone! Necessario placa ou chassi! Necessario )"
         R"(data e hora agendamento! Necessario servi\u00E7os para agendamento! "})"},
        {"arrays of different sizes",
         R"({"clienteId":"500","placa":"X","data":"2021-03-01","hora":"14:00","tipoServ":["R","P"],"servico":["9"]})",
         R"({"resposta":"Atributos TipoServ e\/ou Servi\u00E7os invalidos! "})"},
        {"impossible time",
         R"({"clienteId":"500","placa":"X","data":"2021-03-01","hora":"24:10","tipoServ":["R"],"servico":["9"]})",
         R"({"valid":"false","resposta":"erro","exception":"Invalid argument to time encode"})"},
        {"impossible date",
         R"({"clienteId":"500","placa":"X","data":"2021-13-01","hora":"10:10","tipoServ":["R"],"servico":["9"]})",
         R"({"valid":"false","resposta":"erro","exception":"Invalid argument to date encode"})"},
        // Never booked at the 1980-01-01 the reader gives it.
        {"unreadable moment",
         R"({"clienteId":"500","placa":"X","data":"amanha","hora":"10:10","tipoServ":["R"],"servico":["9"]})",
         R"({"resposta":"Necessario data e hora agendamento! "})"},
    };
    // The pre-service order above stays written, so later refusals are measured against this count
    // rather than zero.
    const long long escritos = Escritos();
    for (const auto& c : casos) EXPECT_EQ(m.dm.AberturaPreOScomPacote(c.corpo), c.resposta) << c.nome;
    // 101 items in each array. The limit message names "tipoServ", the first array checked.
    const std::string muitos = R"({"clienteId":"500","placa":"X","data":"2021-03-01","hora":"14:00","tipoServ":[)" +
                               Repete(R"("P",)", 100) + R"("P"],"servico":[)" + Repete(R"("Lav",)", 100) + R"("Lav"]})";
    EXPECT_EQ(m.dm.AberturaPreOScomPacote(muitos),
              R"({"resposta":"N\u00FAmero de itens em \"tipoServ\" acima do limite de 100."})");
    EXPECT_EQ(Escritos(), escritos);
}

// Document 12345678909 belongs to customer 500, the customer kPedido books. So although a name and
// a telephone are given, the order uses customer 500 and registers no one.
TEST_F(GravacaoBancoTest, PreServiceOrderFindsTheCustomerByDocumentFirst) {
    testkit::ModuloNoBanco m(*db_);
    const std::string r = m.dm.AberturaPreOScomPacote(
        R"({"empresaRevenda":"1.1","nomeCliente":"Maria","telefone":"32345678","cpf":"12345678909","placa":"ABC1D23",)"
        R"("data":"2021-03-01","hora":"14:00","consultorId":"7","tipoServ":["P"],"servico":["Lav"]})");
    const std::string c = Contato(r);
    EXPECT_EQ(r, R"({"valid":"true","idPre":)" + c + R"(,"consultorId":"ANA"})");
    EXPECT_EQ(Linhas("SELECT CLIENTE FROM CAC_CONTATO WHERE CONTATO = " + c), "500");
    EXPECT_EQ(Linhas("SELECT COUNT(*) FROM FAT_CLIENTE WHERE CLIENTE >= 900"), "0");
}

// A GM dealership: the notice reaches the loopback stand-in after the commit (the
// appointment is already visible to another session when it arrives); an unreachable
// service leaves the booking standing and says so; a dry run sends nothing.
TEST_F(GravacaoBancoTest, GmNoticeAfterTheCommit) {
    // The server's callback runs on its own thread, so the notices and counts it records are
    // guarded by `trava`.
    std::vector<std::string> avisos;
    std::vector<std::string> visiveis;
    std::mutex trava;
    // A second session, separate from the module's, counts the attendance row when the notice
    // arrives. A count of 1 proves the commit came before the notice.
    auto outra = db_->connect();
    platform::httpc::testing::LoopbackServer servidor(standin::gm::AtendeRegistrando(
        [&](const std::string& operacao, const std::string& parametros, const std::string&) {
            const std::string contato = Contato(R"({"agendamento":)" + platform::json::parse(parametros).find("contato")->text() + "}");
            std::lock_guard<std::mutex> g(trava);
            avisos.push_back(operacao + " " + parametros);
            visiveis.push_back(scheduling::testkit::Linhas(*outra, "SELECT COUNT(*) FROM OFI_ATENDIMENTO WHERE CONTATO = " + contato));
        }));
    // Brand 'GM' and a notice address on this branch turn the notice on.
    conexao_->execute("UPDATE GER_REVENDA SET MARCA = 'GM' WHERE EMPRESA = 1 AND REVENDA = 1");
    conexao_->execute("INSERT INTO GMC_PARAMETRO (EMPRESA, REVENDA, URL_OSS_ZEPHRA) VALUES (1, 1, '" + servidor.baseUrl() +
                      "/soap/IVeltraOssGM')");
    const std::string r = Agenda(Pedido());
    const std::string c = Contato(r);
    ASSERT_EQ(avisos.size(), 1u) << r;
    // One notice per booking: operation EnviaAgendamento with the contact, branch and action "I".
    EXPECT_EQ(avisos[0], R"(EnviaAgendamento {"contato":)" + c + R"(,"empresa":1,"revenda":1,"acao":"I"})");
    EXPECT_EQ(visiveis[0], "1");
    EXPECT_EQ(r.find("Falha"), std::string::npos) << r;

    // A dry run writes nothing and sends nothing.
    Agenda(Pedido({{"hora", R"("11:00")"}}), "ModoDebug=1\n");
    EXPECT_EQ(avisos.size(), 1u) << "no notice in a dry run";

    // Nothing answers on port 9 of the local host. The booking still commits, and the failure is
    // appended after the last progress message.
    conexao_->execute("UPDATE GMC_PARAMETRO SET URL_OSS_ZEPHRA = 'http://127.0.0.1:9/soap/IVeltraOssGM'");
    const std::string semServico = Agenda(Pedido({{"hora", R"("11:20")"}}));
    const std::string c2 = Contato(semServico);
    EXPECT_NE(semServico.find("Solicitacao 4 inserida! Falha ao notificar OSS GM ["), std::string::npos) << semServico;
    EXPECT_EQ(Linhas("SELECT COUNT(*) FROM OFI_ATENDIMENTO WHERE CONTATO = " + c2), "1");

    // A failing service whose address carries a login and a key: the reply names the address
    // without them.
    platform::httpc::testing::LoopbackServer foraDoAr([](const platform::httpc::testing::Received&,
                                                         platform::httpc::testing::Reply& out) { out.status = 503; });
    const std::string hospedeiro = "127.0.0.1:" + std::to_string(foraDoAr.port());
    conexao_->execute("UPDATE GMC_PARAMETRO SET URL_OSS_ZEPHRA = 'http://gmuser:Gm-Pa55word@" + hospedeiro +
                      "/soap/IVeltraOssGM?apikey=K3Y'");
    const std::string recusado = Agenda(Pedido({{"hora", R"("11:40")"}}));
    // Slashes as the reply's JSON writes them.
    EXPECT_NE(recusado.find(platform::text::replaceAll("Falha ao notificar OSS GM [HTTP 503 Service Unavailable de http://***@" +
                                                           hospedeiro + "/soap/IVeltraOssGM?***]! ",
                                                       "/", "\\/")),
              std::string::npos)
        << recusado;
    // Neither the password nor the key may appear anywhere in the reply.
    EXPECT_EQ(recusado.find("Pa55word"), std::string::npos) << recusado;
    EXPECT_EQ(recusado.find("K3Y"), std::string::npos) << recusado;

    // Puts the branch back to brand 'TY' and removes the notice address, for later tests.
    conexao_->execute("DELETE FROM GMC_PARAMETRO");
    conexao_->execute("UPDATE GER_REVENDA SET MARCA = 'TY' WHERE EMPRESA = 1 AND REVENDA = 1");
}

// A VW dealership using the portal: a revision element carries the portal's packages from
// the stand-in library, and their parts known to the stock are written with the booking.
TEST_F(GravacaoBancoTest, PortalPackagesOfARevision) {
    // A brand 'VW' branch that uses the portal, a pending periodic record for revision 10 of the
    // chassis, and two stock items keyed by their public codes.
    conexao_->execute("UPDATE GER_REVENDA SET MARCA = 'VW' WHERE EMPRESA = 1 AND REVENDA = 1");
    conexao_->execute("INSERT INTO GER_PARAMETRO_SARV (EMPRESA, REVENDA, UTILIZA_SARV, USA_PRECO_SITE_SARVO) VALUES (1, 1, 'S', 'N')");
    conexao_->execute("INSERT INTO OFI_FICHA_PERIODICOS (CHASSI, TIPO_REVISAO, STATUS) VALUES ('9BWZZZ377VT004251', 10, 'P')");
    conexao_->execute("INSERT INTO PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB) VALUES (1, 7701, 'G052195M4')");
    conexao_->execute("INSERT INTO PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB) VALUES (1, 7702, '5Z0129620')");
    const std::string corpo = Pedido({{"solicitacoes", R"([{"tipo":"revisao","codigo":"10","descricao":"Revisao"}])"}});
    // The portal library named in the module's configuration supplies the packages for this
    // booking.
    const std::string r = Agenda(corpo, "BibliotecaPortal=" KORVANE_PORTAL_STANDIN "\n");
    const std::string c = Contato(r);
    // The revision's ID_VWB_COR_SERVICO and CATEGORIA_SERVICO come from the portal's packages.
    EXPECT_EQ(Linhas("SELECT ID_VWB_COR_SERVICO, CATEGORIA_SERVICO FROM OFI_SOLICITACAO WHERE CONTATO = " + c), "31|6");
    // Only parts known to PEC_ITEM_ESTOQUE are written, numbered 1 and 2 with no kit. PROXIMA_PECA
    // is then 3.
    EXPECT_EQ(Linhas("SELECT NRO_LANCAMENTO, KIT, ITEM_ESTOQUE, QUANTIDADE, VAL_UNITARIO FROM OFI_PECA_SOLICITADA WHERE "
                     "CONTATO = " + c + " ORDER BY 1"),
              "1|NULL|7702|1.0000|89.9000;2|NULL|7701|4.0000|49.9000");
    EXPECT_EQ(Linhas("SELECT PROXIMA_PECA FROM OFI_SOLICITACAO WHERE CONTATO = " + c), "3");
    // Removes the portal data and restores brand 'TY' so later bookings see the plain branch.
    conexao_->execute("DELETE FROM PEC_ITEM_ESTOQUE");
    conexao_->execute("DELETE FROM OFI_FICHA_PERIODICOS");
    conexao_->execute("DELETE FROM GER_PARAMETRO_SARV");
    conexao_->execute("UPDATE GER_REVENDA SET MARCA = 'TY' WHERE EMPRESA = 1 AND REVENDA = 1");
}

// Partners retrying one booking or pre-service order for a new customer at the same moment:
// every one stands, and the customer is registered once, by either registration.
TEST_F(GravacaoBancoTest, SimultaneousBookingsForOneNewCustomerRegisterItOnce) {
    constexpr int kPedidos = 8;
    const std::string novo = R"({"documento":"11144477735","nome":"Joao Novo","dddCelular":"19","celular":"99887766"})";
    // Indexed by the Operacao value: 0 for the booking, 1 for the pre-service order. Request i
    // asks for hour 10+i ("10:00" to "17:00"), so no two requests share a moment.
    const std::function<std::string(int)> corpos[] = {
        [&](int i) { return Pedido({{"cliente", novo}, {"hora", "\"1" + std::to_string(i) + ":00\""}}); },
        [&](int i) {
            return PreOS({{"clienteId", "-"}, {"nomeCliente", R"("Joao Novo")"}, {"telefone", R"("32345678")"},
                          {"cpf", R"("11144477735")"}, {"hora", "\"1" + std::to_string(i) + ":00\""}});
        }};
    for (const Operacao op : {Operacao::Agendamento, Operacao::PreOS}) {
        const char* nome = op == Operacao::Agendamento ? "booking" : "pre-service order";
        for (int rodada = 0; rodada < 5; ++rodada) {
            const std::vector<std::string> respostas = AgendaJuntos(kPedidos, corpos[static_cast<int>(op)], op);
            // Every one of the eight requests must be answered with a contact, whether its
            // customer was registered by itself or by another request.
            for (const std::string& r : respostas) EXPECT_NE(Contato(r).rfind("none", 0), 0u) << nome << ": " << r;
            // One customer row and one CPF row per round, and all eight contacts name that one
            // customer.
            EXPECT_EQ(Linhas("SELECT COUNT(*) FROM FAT_CLIENTE WHERE CLIENTE >= 900"), "1") << nome << " round " << rodada;
            EXPECT_EQ(Linhas("SELECT COUNT(*) FROM FAT_PESSOA_FISICA WHERE CPF = 11144477735"), "1")
                << nome << " round " << rodada;
            EXPECT_EQ(Linhas("SELECT COUNT(DISTINCT CLIENTE) FROM CAC_CONTATO WHERE CONTATO >= 1000"), "1") << nome;
            EXPECT_EQ(Linhas("SELECT COUNT(*) FROM CAC_CONTATO WHERE CONTATO >= 1000"), std::to_string(kPedidos)) << nome;
            Limpa();
        }
    }
}

// Fifty partners ask for consultant 7 at 11:00 with the check on: one appointment, forty-nine
// refusals. Twenty rounds.
TEST_F(GravacaoBancoTest, SimultaneousRequestsForOneConsultantMomentGiveExactlyOne) {
    constexpr int kPedidos = 50;
    // All fifty requests carry the same text: consultant 7 at 11:00 with the check on.
    const std::string corpo = Pedido({{"validaHorario", "true"}, {"hora", R"("11:00")"}});
    for (int rodada = 0; rodada < 20; ++rodada) {
        const std::vector<std::string> respostas = AgendaJuntos(kPedidos, [&](int) { return corpo; });
        int ganhos = 0;
        for (const std::string& r : respostas) {
            // Exactly one reply holds a contact. Every other reply must be exactly the busy
            // refusal, not an error from the database.
            if (r.find("\"agendamento\"") != std::string::npos)
                ++ganhos;
            else
                EXPECT_EQ(r, R"({"resposta":"Erro horario agendamanto ocupado! "})") << "round " << rodada;
        }
        EXPECT_EQ(ganhos, 1) << "round " << rodada;
        // A single attendance row confirms that only one booking was written.
        EXPECT_EQ(Linhas("SELECT COUNT(*) FROM OFI_ATENDIMENTO WHERE CONTATO >= 1000"), "1");
        Limpa();
    }
}

// One booking of a minute, then nine simultaneous requests for the same minute at :10 to :58:
// one appointment, nine refusals naming the minute.
TEST_F(GravacaoBancoTest, SecondsOfARequestedTimeAreReadAtItsMinuteOnEveryBookingPath) {
    for (const CaminhoDoMinuto& c : CaminhosDoMinuto()) {
        // First a booking of the plain minute, which must succeed before the second round.
        const std::string primeiro = Executa(c.op, c.corpo(""));
        ASSERT_NE(Contato(primeiro).rfind("none", 0), 0u) << c.nome << ": " << primeiro;
        platform::json::Value recusa = platform::json::Value::object();
        // The pre-service order's refusal comes from the writer, so it starts with
        // "valid":"false".
        if (c.op == Operacao::PreOS) recusa.add("valid", "false");
        recusa.add("resposta", c.recusa);
        const std::vector<std::string> respostas = AgendaJuntos(
            9, [&](int i) { return c.corpo(":" + std::to_string(10 + 6 * i)); }, c.op);
        for (const std::string& r : respostas) EXPECT_EQ(r, platform::json::write(recusa)) << c.nome;
        EXPECT_EQ(Linhas("SELECT COUNT(*) FROM OFI_ATENDIMENTO WHERE CONTATO >= 1000"), "1") << c.nome;
        Limpa();
    }
}

// A booking requested with seconds is written at its minute, and a cancellation names it by
// its minute, with or without seconds of its own.
TEST_F(GravacaoBancoTest, ABookingWithSecondsIsWrittenAndCancelledAtItsMinute) {
    // Each case's seconds, the rows it must write at its minute, and the time, possibly with
    // seconds, that cancels it.
    const struct {
        const char* nome;
        const char* segundos;
        const char* atendimento;  // DTA_AGENDAMENTO|DTA_TERMINO
        const char* programacao;  // the mechanic's programme, DTA_AGENDAMENTO|DTA_ENCERRAMENTO
        const char* horaCancela;
    } casos[] = {
        {"consultant", ":30", "01/03/2021 15:00:00|01/03/2021 15:20:00", "", "15:00"},
        {"pre-service order", ":59", "01/03/2021 15:00:00|01/03/2021 15:20:00", "", "15:00:01"},
        {"by mechanic", ":30", "01/03/2021 08:40:00|01/03/2021 08:40:00", "01/03/2021 09:00:00|01/03/2021 10:30:00",
         "08:40"},
        {"box", ":45", "01/03/2021 07:20:00|01/03/2021 11:12:00",
         "01/03/2021 09:00:00|01/03/2021 10:30:00;01/03/2021 10:30:00|01/03/2021 11:12:00", "07:20:15"},
    };
    const std::vector<CaminhoDoMinuto> caminhos = CaminhosDoMinuto();
    for (const auto& c : casos) {
        const auto caminho = std::find_if(caminhos.begin(), caminhos.end(),
                                          [&](const CaminhoDoMinuto& k) { return std::string(k.nome) == c.nome; });
        ASSERT_NE(caminho, caminhos.end()) << c.nome;
        const std::string r = Executa(caminho->op, caminho->corpo(c.segundos));
        const std::string contato = Contato(r);
        ASSERT_NE(contato.rfind("none", 0), 0u) << c.nome << ": " << r;
        EXPECT_EQ(Linhas("SELECT DTA_AGENDAMENTO, DTA_TERMINO FROM OFI_ATENDIMENTO WHERE CONTATO = " + contato),
                  c.atendimento)
            << c.nome;
        EXPECT_EQ(Linhas("SELECT DTA_AGENDAMENTO, DTA_ENCERRAMENTO FROM OFI_PROGRAMACAO_OFICINA WHERE CONTATO = " +
                         contato + " ORDER BY DTA_AGENDAMENTO"),
                  c.programacao)
            << c.nome;
        testkit::ModuloNoBanco m(*db_);
        // The cancellation names the booking by the attendance's start; "15:00:01" and "07:20:15"
        // still match their minute.
        EXPECT_EQ(m.dm.CancelarAgendamento(R"({"empresaRevenda":"1.1","contato":")" + contato +
                                           R"(","data":"2021-03-01","hora":")" + c.horaCancela + R"("})"),
                  R"({"status":1,"resposta":"Agendamento cancelado com sucesso! "})")
            << c.nome;
        // The attendance is gone after cancelling.
        EXPECT_EQ(Linhas("SELECT COUNT(*) FROM OFI_ATENDIMENTO WHERE CONTATO = " + contato), "0") << c.nome;
        Limpa();
    }
}

// The moment of every booking path is the day of "data" at the time of "hora": a midnight
// time inside "data" (as a JavaScript date sends it) is the date alone, any other is refused
// as a date the operation cannot read, never booked, checked or cancelled at that time.
TEST_F(GravacaoBancoTest, ADateWithATimeOfDayIsTheDayAtHoraOnEveryBookingPath) {
    // Each path's written rows, the time that cancels it, and the refusal a non-midnight time
    // inside "data" receives. On the pre-service order it is its own missing-moment check;
    // elsewhere it is the 1980 past-moment refusal.
    const struct {
        const char* nome;
        const char* atendimento;  // DTA_AGENDAMENTO|DTA_TERMINO
        const char* hora;         // to cancel it
        const char* recusa;
    } casos[] = {
        {"consultant", "01/03/2021 15:00:00|01/03/2021 15:20:00", "15:00",
         "Data agendamento(01/01/1980) menor que data atual20/02/2021 10:00:00)! "},
        {"pre-service order", "01/03/2021 15:00:00|01/03/2021 15:20:00", "15:00", "Necessario data e hora agendamento! "},
        {"by mechanic", "01/03/2021 08:40:00|01/03/2021 08:40:00", "08:40",
         "Data agendamento(01/01/1980) menor que data atual20/02/2021 10:00:00)! "},
        {"box", "01/03/2021 07:20:00|01/03/2021 11:12:00", "07:20",
         "Data agendamento(01/01/1980) menor que data atual20/02/2021 10:00:00)! "},
    };
    const std::vector<CaminhoDoMinuto> caminhos = CaminhosDoMinuto();
    for (const auto& c : casos) {
        const auto caminho = std::find_if(caminhos.begin(), caminhos.end(),
                                          [&](const CaminhoDoMinuto& k) { return std::string(k.nome) == c.nome; });
        ASSERT_NE(caminho, caminhos.end()) << c.nome;
        // Replaces only "data" in the path's own request; "hora" stays as the path gives it.
        const auto comData = [&](const char* data) { return Com(caminho->corpo(""), {{"data", "\"" + std::string(data) + "\""}}); };
        platform::json::Value recusa = platform::json::Value::object();
        recusa.add("resposta", c.recusa);
        // 08:00 UTC, 03:00 and half a second past midnight all carry a time of day, so each is
        // refused and writes nothing.
        for (const char* data : {"2021-03-01T08:00:00Z", "2021-03-01 03:00", "2021-03-01T00:00:00.500Z"}) {
            EXPECT_EQ(Executa(caminho->op, comData(data)), platform::json::write(recusa)) << c.nome << " " << data;
            EXPECT_EQ(Escritos(), 0) << c.nome << " " << data;
        }
        // Exact midnight with milliseconds counts as the date alone, and the booking goes through
        // at "hora".
        const std::string r = Executa(caminho->op, comData("2021-03-01T00:00:00.000Z"));
        const std::string contato = Contato(r);
        ASSERT_NE(contato.rfind("none", 0), 0u) << c.nome << ": " << r;
        EXPECT_EQ(Linhas("SELECT DTA_AGENDAMENTO, DTA_TERMINO FROM OFI_ATENDIMENTO WHERE CONTATO = " + contato),
                  c.atendimento)
            << c.nome;
        testkit::ModuloNoBanco m(*db_);
        const auto cancela = [&](const char* data) {
            return m.dm.CancelarAgendamento(R"({"empresaRevenda":"1.1","contato":")" + contato + R"(","data":")" + data +
                                            R"(","hora":")" + c.hora + R"("})");
        };
        // A cancellation dated with 08:00 finds nothing. Only the midnight form below names the
        // booked day.
        EXPECT_EQ(cancela("2021-03-01T08:00:00Z"), R"({"status":0,"resposta":"Inexistente agendamento! "})") << c.nome;
        EXPECT_EQ(cancela("2021-03-01T00:00:00"), R"({"status":1,"resposta":"Agendamento cancelado com sucesso! "})")
            << c.nome;
        Limpa();
    }
}

// "hora" is "hh:mm" (or "hh:mm:ss"): a zone, an offset, a sign or digits otherwise placed are
// refused on every booking path as a time the operation cannot read, and name no appointment
// to cancel, never the time their digits spell.
TEST_F(GravacaoBancoTest, HoraWithAZoneASignOrOddDigitsIsRefusedOnEveryBookingPathAndCancelsNothing) {
    // The texts of "hh:mm" that once stood for it.
    const auto tortas = [](const std::string& hm) {
        // From "15:00": "15:00Z", "15:00-03", "15:00+03:00", "-15:00", "1:500", "150:0", "1500",
        // "15:00:00Z", " 15:00" and "T15:00". That is ten texts, all of which must be refused.
        const std::string h = hm.substr(0, 2), m = hm.substr(3, 2);
        return std::vector<std::string>{hm + "Z",          hm + "-03",           hm + "+03:00", "-" + hm,
                                        h.substr(0, 1) + ":" + h.substr(1) + m, h + m.substr(0, 1) + ":" + m.substr(1),
                                        h + m,             hm + ":00Z",          " " + hm,      "T" + hm};
    };
    const struct {
        const char* nome;
        const char* hora;      // of the request
        const char* cancela;   // the appointment's time, to cancel it
        const char* recusa;
    } casos[] = {
        {"consultant", "15:00", "15:00", "Data agendamento(01/01/1980) menor que data atual20/02/2021 10:00:00)! "},
        {"pre-service order", "15:00", "15:00", "Necessario data e hora agendamento! "},
        {"by mechanic", "09:00", "08:40", "Data agendamento(01/01/1980) menor que data atual20/02/2021 10:00:00)! "},
        {"box", "09:00", "07:20", "Data agendamento(01/01/1980) menor que data atual20/02/2021 10:00:00)! "},
    };
    const std::vector<CaminhoDoMinuto> caminhos = CaminhosDoMinuto();
    for (const auto& c : casos) {
        const auto caminho = std::find_if(caminhos.begin(), caminhos.end(),
                                          [&](const CaminhoDoMinuto& k) { return std::string(k.nome) == c.nome; });
        ASSERT_NE(caminho, caminhos.end()) << c.nome;
        platform::json::Value recusa = platform::json::Value::object();
        recusa.add("resposta", c.recusa);
        // Each malformed time is refused and writes nothing. Cleaning after each keeps a wrongly
        // accepted one from affecting the next.
        for (const std::string& hora : tortas(c.hora)) {
            const std::string corpo = Com(caminho->corpo(""), {{"hora", "\"" + hora + "\""}});
            EXPECT_EQ(Executa(caminho->op, corpo), platform::json::write(recusa)) << c.nome << " '" << hora << "'";
            EXPECT_EQ(Escritos(), 0) << c.nome << " '" << hora << "'";
            Limpa();
        }
        // Then a real booking of the plain time, to be cancelled.
        const std::string contato = Contato(Executa(caminho->op, caminho->corpo("")));
        ASSERT_NE(contato.rfind("none", 0), 0u) << c.nome << ": " << contato;
        testkit::ModuloNoBanco m(*db_);
        const auto cancela = [&](const std::string& hora) {
            return m.dm.CancelarAgendamento(R"({"empresaRevenda":"1.1","contato":")" + contato +
                                            R"(","data":"2021-03-01","hora":")" + hora + R"("})");
        };
        // Cancellations with malformed forms of the appointment's own time answer "Inexistente
        // agendamento!", and the row stays.
        for (const std::string& hora : tortas(c.cancela))
            EXPECT_EQ(cancela(hora), R"({"status":0,"resposta":"Inexistente agendamento! "})") << c.nome << " '" << hora << "'";
        EXPECT_EQ(Linhas("SELECT COUNT(*) FROM OFI_ATENDIMENTO WHERE CONTATO = " + contato), "1") << c.nome;
        // The plain time still cancels it afterwards.
        EXPECT_EQ(cancela(c.cancela), R"({"status":1,"resposta":"Agendamento cancelado com sucesso! "})") << c.nome;
        Limpa();
    }
}

// A booking whose commit loses its session is answered by what a new session finds: the
// contact it wrote there is a booking, none is the writer's failure, and no session to ask
// is an unknown outcome that names the contact to look for. On every booking path.
TEST_F(GravacaoBancoTest, ACommitThatLosesItsSessionIsAnsweredByWhatANewSessionFinds) {
    using platform::db::LostCommit;
    const std::string novo = R"({"documento":"11144477735","nome":"Perdida","dddCelular":"19","celular":"99887766"})";
    const std::vector<CaminhoDoMinuto> caminhos = CaminhosDoMinuto();
    const auto caminho = [&](const char* nome) {
        return std::find_if(caminhos.begin(), caminhos.end(), [&](const CaminhoDoMinuto& k) { return std::string(k.nome) == nome; })
            ->corpo("");
    };
    // Gravou: the lost commit took effect. Falhou: it did not. Incerto: no session could be opened
    // to ask.
    enum class Fim { Gravou, Falhou, Incerto };
    const struct {
        const char* nome;
        Operacao op;
        std::string corpo;
        LostCommit perda;
        // With 2, the server opens only the module's two sessions, so the writer's new session to
        // ask cannot open. With -1, sessions are unlimited.
        int abertas;  // sessions the server still opens: the module's two, or any number
        Fim fim;
    } casos[] = {
        {"new customer, committed", Operacao::Agendamento, Pedido({{"cliente", novo}}), LostCommit::AfterCommit, -1, Fim::Gravou},
        {"new customer, not committed", Operacao::Agendamento, Pedido({{"cliente", novo}}), LostCommit::BeforeCommit, -1,
         Fim::Falhou},
        {"new customer, nobody to ask", Operacao::Agendamento, Pedido({{"cliente", novo}}), LostCommit::AfterCommit, 2,
         Fim::Incerto},
        {"pre-service order, committed", Operacao::PreOS, PreOS(), LostCommit::AfterCommit, -1, Fim::Gravou},
        {"pre-service order, nobody to ask", Operacao::PreOS, PreOS(), LostCommit::BeforeCommit, 2, Fim::Incerto},
        {"by mechanic, committed", Operacao::Agendamento, caminho("by mechanic"), LostCommit::AfterCommit, -1, Fim::Gravou},
        {"by mechanic, not committed", Operacao::Agendamento, caminho("by mechanic"), LostCommit::BeforeCommit, -1,
         Fim::Falhou},
        {"box, nobody to ask", Operacao::Agendamento, caminho("box"), LostCommit::AfterCommit, 2, Fim::Incerto},
    };
    const std::string incerto = "Resultado desconhecido ao gravar agendamento [Lost connection to server during query]: a "
                                "conexão com o banco de dados caiu na confirmação; verifique se existe o contato ";
    for (const auto& c : casos) {
        std::string r;
        {
            // No statement fails (n = 0). Only the commit loses its session, either before or
            // after it takes effect. The inner block ends the factory's scope before the checks
            // below query.
            testkit::FailingFactory falha(0, c.perda, c.abertas);
            testkit::FactoryScope escopo(falha);
            r = Executa(c.op, c.corpo);
        }
        // The contact actually left in the table, or "" when none was.
        const std::string escrito = Linhas("SELECT CONTATO FROM CAC_CONTATO WHERE CONTATO >= 1000");
        const platform::json::Value v = platform::json::parse(r);
        const std::string resposta = v.find("resposta") ? v.find("resposta")->text() : std::string();
        switch (c.fim) {
            case Fim::Gravou:
                // When the commit happened, the reply names exactly the contact found in the
                // table.
                EXPECT_EQ(Contato(r), escrito) << c.nome << ": " << r;
                EXPECT_EQ(Linhas("SELECT COUNT(*) FROM OFI_ATENDIMENTO WHERE CONTATO = " + escrito), "1") << c.nome;
                break;
            case Fim::Falhou:
                // When it did not, the reply is the writer's failure and nothing remains, not even
                // the customer.
                EXPECT_EQ(resposta, "Exception ao gravar agendamento [Lost connection to server during query]") << c.nome;
                EXPECT_EQ(Escritos(), 0) << c.nome;
                break;
            case Fim::Incerto: {
                ASSERT_EQ(resposta.rfind(incerto, 0), 0u) << c.nome << ": " << r;
                // Takes the contact number that follows the fixed text, up to the next space.
                const std::string contato = resposta.substr(incerto.size(), resposta.find(' ', incerto.size()) - incerto.size());
                EXPECT_EQ(resposta, incerto + contato + " antes de repetir o pedido. ") << c.nome;
                // An unknown outcome has no contact member, so partners do not take it as a
                // booking.
                EXPECT_EQ(Contato(r).rfind("none", 0), 0u) << c.nome << ": " << r;
                // What the unknown outcome names is what was written, if anything was.
                EXPECT_EQ(escrito, c.perda == LostCommit::AfterCommit ? contato : "") << c.nome;
                break;
            }
        }
        // Removes whatever the case committed, so each case starts from empty tables.
        Limpa();
    }
}

}  // namespace
}  // namespace korvane
