// Booking end to end: a partner books a consultant appointment over HTTP, sees it in the list
// of booked appointments, confirms it and cancels it; the same moment asked twice with the
// check on is refused, and an accented description arrives intact. Bad values of the slot and
// booking requests get their exact replies. A booking committed by a server whose answer is
// lost on the way is told as the server holds it.
#include <gtest/gtest.h>

#include <unistd.h>

#include "build_secrets.h"
#include "commit_cutting_relay.h"
#include "json/parser.h"
#include "running_service.h"
#include "time/clock.h"

using platform::db::testing::TestDatabase;

namespace {

class BookingE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!TestDatabase::available()) return;
        db_ = TestDatabase::create("BookingE2E", {"db/fixtures/scheduling_branch.sql", "db/fixtures/booking_branch.sql",
                                                  "db/fixtures/booking_request.sql"})
                  .release();
    }
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }

    void SetUp() override {
        if (!db_) GTEST_SKIP() << TestDatabase::unavailableReason();
        platform::time::setCurrentClock(&relogio_);
        servico_ = std::make_unique<korvane::testkit::RunningService>(*db_);
    }
    void TearDown() override {
        servico_.reset();
        platform::time::setCurrentClock(nullptr);
    }

    // The reply body of a POST with the master token, as UTF-8 JSON.
    std::string Post(const std::string& target, const std::string& body) {
        return servico_
            ->Call("POST", target, body,
                   {{"Token", korvane::secrets::kMasterToken}, {"Content-Type", "application/json; charset=utf-8"}})
            .body;
    }

    std::string Valor(const std::string& sql) {
        auto c = db_->connect();
        auto rs = c->query(sql);
        return rs.eof() || rs.isNull(0) ? "NULL" : rs.asString(0);
    }

    static TestDatabase* db_;
    std::unique_ptr<korvane::testkit::RunningService> servico_;
    platform::time::FixedClock relogio_{platform::time::DateTime::encodeDateTime(2021, 2, 20, 10, 0, 0)};
};

TestDatabase* BookingE2E::db_ = nullptr;

TEST_F(BookingE2E, BookListConfirmAndCancel) {
    const std::string pedido =
        R"({"consultorId":"7","validaHorario":"true","veiculo":{"placa":"ABC1D23"},"data":"2021-03-01","hora":"10:20",)"
        R"("cliente":{"documento":"12345678909"},"solicitacoes":[{"tipo":"solicitacao","codigo":"MEC",)"
        "\"descricao\":\"Barulho na suspens\xC3\xA3o\"}]}";
    const std::string r = Post("/postAgendamentoOficina", pedido);
    const platform::json::Value v = platform::json::parse(r);
    ASSERT_NE(v.find("agendamento"), nullptr) << r;
    const std::string contato = v.find("agendamento")->text();
    EXPECT_EQ(r, R"({"agendamento":)" + contato +
                     R"(,"consultor":"ANA","resposta":"Contato inserido! Atendimento inserido! Solicitacao 1 inserida! ", )"
                     R"("DSversion":"v1.0.19.62" })");
    // Never a '?' in place of the accented letter.
    EXPECT_EQ(Valor("SELECT DES_SOLICITACAO FROM OFI_SOLICITACAO WHERE CONTATO = " + contato).find('?'), std::string::npos);
    EXPECT_EQ(Valor("SELECT DES_SOLICITACAO FROM OFI_SOLICITACAO WHERE CONTATO = " + contato).rfind("Barulho na suspens", 0),
              0u);

    EXPECT_EQ(Post("/postAgendamentoOficina", pedido),
              R"({"resposta":"Erro horario agendamanto ocupado! ", "DSversion":"v1.0.19.62" })");

    const std::string lista = Post("/getHorariosOficina", R"({"data":"01/03/2021","dias":"1"})");
    EXPECT_NE(lista.find(R"("contato":)" + contato + R"(,"datahora":"01\/03\/2021 10:20")"), std::string::npos) << lista;

    const std::string confirmada = Post("/postConfirmaAgendamento", R"({"agendamento":")" + contato + R"("})");
    EXPECT_NE(confirmada.find("confirmado com sucesso"), std::string::npos) << confirmada;
    const std::string cancelada =
        Post("/postCancelarAgendamento", R"({"contato":")" + contato + R"(","data":"2021-03-01","hora":"10:20"})");
    EXPECT_NE(cancelada.find("cancelado com sucesso"), std::string::npos) << cancelada;
}

const std::string kVersao = R"(, "DSversion":"v1.0.19.62" })";

std::string Status298(const std::string& acao, const std::string& mensagem) {
    return R"({"Status":{"Versao":"1.0","Codigo":298,"Descricao":"Exception em <)" + acao + "> - [" + mensagem + "]\"}" +
           kVersao;
}

std::string Lista(const std::string& elemento, int n) {
    std::string r = "[";
    for (int i = 0; i < n; ++i) r += (i ? "," : "") + elemento;
    return r + "]";
}

// A booking request with the given "data" and "hora".
std::string Agendamento(const std::string& data, const std::string& hora) {
    return R"({"consultorId":"7","veiculo":{"placa":"ABC1D23"},"data":")" + data + R"(","hora":")" + hora +
           R"(","cliente":{"documento":"12345678909"},"solicitacoes":[{"tipo":"lavagem","codigo":"S"}]})";
}

std::string PreOs(const std::string& data, const std::string& hora) {
    return R"({"clienteId":"500","placa":"ABC1D23","data":")" + data + R"(","hora":")" + hora +
           R"(","consultorId":"7","tipoServ":["P"],"servico":["Lav"]})";
}

TEST_F(BookingE2E, EachBadValueGetsItsReply) {
    const std::string encodeData = "Invalid argument to date encode";
    const std::string encodeHora = "Invalid argument to time encode";
    const struct {
        const char* caminho;
        std::string corpo;
        std::string resposta;
    } casos[] = {
        // Booking: impossible moments leave the operation; an unreadable one is 1980-01-01.
        {"/postAgendamentoOficina", Agendamento("2021-13-01", "10:00"), Status298("postAgendamentoOficina", encodeData)},
        {"/postAgendamentoOficina", Agendamento("2021-03-01", "25:00"), Status298("postAgendamentoOficina", encodeHora)},
        {"/postAgendamentoOficina", Agendamento("amanha", "10:00"),
         R"({"resposta":"Data agendamento(01\/01\/1980) menor que data atual20\/02\/2021 10:00:00)! ")" + kVersao},
        // A time of day in "data" other than midnight names another moment than "hora": refused
        // as unreadable; "24:00" is an impossible time whatever "data" holds.
        {"/postAgendamentoOficina", Agendamento("2021-03-01 03:00", "17:00"),
         R"({"resposta":"Data agendamento(01\/01\/1980) menor que data atual20\/02\/2021 10:00:00)! ")" + kVersao},
        {"/postAgendamentoOficina", Agendamento("2021-03-01T10:00", "24:00"),
         R"({"resposta":"Data agendamento(01\/01\/1980) menor que data atual20\/02\/2021 10:00:00)! ")" + kVersao},
        {"/postAgendamentoOficina", Agendamento("2021-03-01T00:00:00.000Z", "24:00"),
         Status298("postAgendamentoOficina", encodeHora)},
        {"/postAberturaPreOS", PreOs("2021-03-01T08:00:00Z", "10:00"),
         R"({"resposta":"Necessario data e hora agendamento! ")" + kVersao},
        {"/postAgendamentoOficina",
         R"({"veiculo":{"placa":"ABC1D23"},"data":"2021-03-01","hora":"10:00","solicitacoes":)" +
             Lista(R"({"tipo":"lavagem","codigo":"S"})", 101) + "}",
         R"({"resposta":"N\u00FAmero de itens em \"solicitacoes\" acima do limite de 100.")" + kVersao},
        // Pre-service order: inside the operation's protected block.
        {"/postAberturaPreOS", PreOs("2021-03-01", "24:10"),
         R"({"valid":"false","resposta":"erro","exception":")" + encodeHora + "\"" + kVersao},
        {"/postAberturaPreOS", PreOs("2021-02-30", "10:00"),
         R"({"valid":"false","resposta":"erro","exception":")" + encodeData + "\"" + kVersao},
        // Slot operations: the date is read before the protected block.
        {"/getHorariosLivresOficina", R"({"data":"31/04/2021","dias":"1","consultorId":"7"})",
         Status298("getHorariosLivresOficina", encodeData)},
        {"/postPrimeiroHorarioOficina", R"({"data":"1/3/2021"})",
         Status298("postPrimeiroHorarioOficina", R"('1\/3\/2021' is not a valid date)")},
        {"/getHorariosOficina", R"({"data":"2021-02-30","dias":"1"})", Status298("getHorariosOficina", encodeData)},
        {"/getHorariosOficina", R"({"data":"01/03/2021","dias":"2147483647"})",
         R"({"resposta":"N\u00FAmero de dias acima do limite de 366.")" + kVersao},
        {"/getHorariosLivresOficina",
         R"({"data":"01/03/2021","dias":"1","porMecanicos":"mecanicos","servicos":)" + Lista(R"({"servico":"1"})", 10000) +
             "}",
         R"({"resposta":"N\u00FAmero de itens em \"servicos\" acima do limite de 100.")" + kVersao},
        // Longer still, the body passes what any request needs and is refused from its header.
        {"/getHorariosLivresOficina",
         R"({"data":"01/03/2021","dias":"1","porMecanicos":"mecanicos","servicos":)" + Lista(R"({"servico":"1"})", 100000) +
             "}",
         "Request body too large"},
        {"/getHorariosLivresOficina",
         R"({"data":"01/03/2021","porMecanicos":"consultores","horaInicio":"10:00:99","horaFim":"11:00"})",
         R"({"resposta":"erro","exception":")" + encodeHora + "\"" + kVersao},
    };
    for (const auto& c : casos) EXPECT_EQ(Post(c.caminho, c.corpo), c.resposta) << c.caminho << " " << c.corpo.substr(0, 150);
}

// A JavaScript date sends "data" with a midnight time: the booking is the day at "hora", as
// the list shows it, and the same texts cancel it.
TEST_F(BookingE2E, ADateWithAMidnightTimeBooksTheHourAsked) {
    const std::string r = Post("/postAgendamentoOficina", Agendamento("2021-03-01T00:00:00.000Z", "15:00"));
    const platform::json::Value v = platform::json::parse(r);
    ASSERT_NE(v.find("agendamento"), nullptr) << r;
    const std::string contato = v.find("agendamento")->text();
    EXPECT_EQ(Valor("SELECT DTA_AGENDAMENTO FROM OFI_ATENDIMENTO WHERE CONTATO = " + contato), "01/03/2021 15:00:00");
    const std::string lista = Post("/getHorariosOficina", R"({"data":"01/03/2021","dias":"1"})");
    EXPECT_NE(lista.find(R"("contato":)" + contato + R"(,"datahora":"01\/03\/2021 15:00")"), std::string::npos) << lista;
    const std::string cancelada = Post("/postCancelarAgendamento", R"({"contato":")" + contato +
                                                                       R"(","data":"2021-03-01T00:00:00.000Z","hora":"15:00"})");
    EXPECT_NE(cancelada.find("cancelado com sucesso"), std::string::npos) << cancelada;
}

// A consultant written as a JSON number of any whole form is that consultant, as the text is.
TEST_F(BookingE2E, AConsultantWrittenAsAnyWholeNumberIsBooked) {
    for (const char* consultor : {R"("7")", "7", "7.0", "7e0"}) {
        const std::string r = Post("/postAgendamentoOficina",
                                   std::string(R"({"consultorId":)") + consultor +
                                       R"(,"veiculo":{"placa":"ABC1D23"},"data":"2021-03-01","hora":"15:00",)"
                                       R"("cliente":{"documento":"12345678909"},"solicitacoes":[{"tipo":"lavagem","codigo":"S"}]})");
        const platform::json::Value v = platform::json::parse(r);
        ASSERT_NE(v.find("agendamento"), nullptr) << consultor << ": " << r;
        const std::string contato = v.find("agendamento")->text();
        EXPECT_EQ(v.find("consultor")->text(), "ANA") << consultor;
        EXPECT_EQ(Valor("SELECT VENDEDOR_AGENDADO FROM OFI_ATENDIMENTO WHERE CONTATO = " + contato), "7") << consultor;
        const std::string cancelada =
            Post("/postCancelarAgendamento", R"({"contato":")" + contato + R"(","data":"2021-03-01","hora":"15:00"})");
        EXPECT_NE(cancelada.find("cancelado com sucesso"), std::string::npos) << consultor << ": " << cancelada;
    }
}

// The server commits a new customer's booking and its answer never reaches the service (the
// session is cut right after the server committed): the contact is looked for on a new
// session and the booking answered as booked, so a partner that trusts the reply never books
// twice. With the server gone for good nothing can be asked, and the reply says so, naming
// the contact to look for.
TEST_F(BookingE2E, ABookingWhoseCommitAnswerIsLostIsAnsweredByWhatTheServerHolds) {
    const std::string& dsn = db_->connectionString();
    const std::size_t inicio = dsn.find("SOCKET=");
    ASSERT_NE(inicio, std::string::npos) << "the test server is reached through its socket";
    const std::size_t fim = dsn.find(';', inicio);
    const std::string soquete = dsn.substr(inicio + 7, fim == std::string::npos ? std::string::npos : fim - inicio - 7);
    const struct {
        bool servidorFora;
        const char* cpf;
        const char* hora;
    } casos[] = {{false, "11144477735", "10:40"}, {true, "52998224725", "11:00"}};
    for (const auto& c : casos) {
        const std::string proprio = "/tmp/korvane-relay-" + std::to_string(::getpid()) + ".sock";
        korvane::testkit::CommitCuttingRelay relay(soquete, proprio, c.servidorFora);
        servico_.reset();
        servico_ = std::make_unique<korvane::testkit::RunningService>(
            platform::db::testing::withConnectionKey(dsn, "SOCKET", proprio));
        const std::string r = Post(
            "/postAgendamentoOficina",
            R"({"consultorId":"7","veiculo":{"placa":"ABC1D23"},"data":"2021-03-01","hora":")" + std::string(c.hora) +
                R"(","cliente":{"documento":")" + c.cpf +
                R"(","nome":"Nova Cliente","dddCelular":"19","celular":"99887766"},"solicitacoes":[{"tipo":"lavagem","codigo":"S"}]})");
        servico_.reset();
        EXPECT_TRUE(relay.cortou()) << r;
        // Committed in either case: the customer and the booking are there.
        const std::string contato = Valor(
            "SELECT C.CONTATO FROM CAC_CONTATO C JOIN FAT_PESSOA_FISICA P ON P.CLIENTE = C.CLIENTE WHERE P.CPF = " +
            std::string(c.cpf));
        ASSERT_NE(contato, "NULL") << r;
        EXPECT_EQ(Valor("SELECT COUNT(*) FROM OFI_ATENDIMENTO WHERE CONTATO = " + contato), "1");
        if (!c.servidorFora) {
            EXPECT_EQ(r, R"({"agendamento":)" + contato +
                             R"(,"consultor":"ANA","resposta":"Contato inserido! Atendimento inserido! Solicitacao 1 inserida! ", )"
                             R"("DSversion":"v1.0.19.62" })");
        } else {
            const platform::json::Value v = platform::json::parse(r);
            const std::string resposta = v.find("resposta") ? v.find("resposta")->text() : std::string();
            EXPECT_EQ(resposta.rfind("Resultado desconhecido ao gravar agendamento [", 0), 0u) << r;
            const std::string fimDoTexto = "]: a conexão com o banco de dados caiu na confirmação; verifique se existe o "
                                           "contato " + contato + " antes de repetir o pedido. ";
            EXPECT_TRUE(resposta.size() > fimDoTexto.size() &&
                        resposta.compare(resposta.size() - fimDoTexto.size(), fimDoTexto.size(), fimDoTexto) == 0)
                << r;
            EXPECT_EQ(v.find("agendamento"), nullptr) << r;
        }
    }
}

// One partner's megabyte descriptions: each booking's line of its request element carries
// four KB of it and counts the rest, so 40 of them leave an earlier request's entry in the
// kept log files (five of 200 KB here).
TEST_F(BookingE2E, MegabyteDescriptionsLeaveEarlierEntriesInTheLog) {
    // The real clock, so that each moved-aside file gets a name of its own.
    servico_.reset();
    platform::time::setCurrentClock(nullptr);
    korvane::testkit::ConfigFolder logs{""};
    servico_ = std::make_unique<korvane::testkit::RunningService>(
        *db_, "LogAtivo=1\nArquivoLog=" + logs.file("svc.log") + "\nTamanhoMaximoLog=200000\n");
    ASSERT_EQ(servico_->Call("GET", "/getCliente?12345678909", "", {{"Token", korvane::secrets::kMasterToken}}).status,
              200);

    // An unknown plate: every booking fails, and each logs its last request element.
    const std::string data =
        platform::time::formatDateTime("yyyy-mm-dd", platform::time::currentClock().now().addDays(30));
    const std::string pedido =
        R"({"consultorId":"7","veiculo":{"placa":"ZZZ9Z99"},"data":")" + data + R"(","hora":"10:20",)"
        R"("cliente":{"documento":"12345678909"},"solicitacoes":[{"tipo":"solicitacao","codigo":"MEC","descricao":")" +
        std::string(1'000'000, 'x') + "\"}]}";
    constexpr std::size_t kPedidos = 40;
    for (std::size_t i = 0; i < kPedidos; ++i) {
        const std::string r = Post("/postAgendamentoOficina", pedido);
        ASSERT_EQ(r.find("\"agendamento\""), std::string::npos) << r.substr(0, 200);
    }

    using korvane::testkit::Ocorrencias;
    const std::string log = korvane::testkit::LogGuardado(logs, "svc.log");
    EXPECT_NE(log.find("Iniciando requisi\xE7\xE3o <getCliente>"), std::string::npos);
    EXPECT_NE(log.find("Finalizando requisi\xE7\xE3o <getCliente>"), std::string::npos);
    EXPECT_EQ(Ocorrencias(log, "Iniciando requisi\xE7\xE3o <postAgendamentoOficina>"), kPedidos);
    const std::string elemento = R"({"tipo":"solicitacao","codigo":"MEC","descricao":")";
    EXPECT_EQ(Ocorrencias(log, "oLcSolicitacao " + elemento + std::string(4096 - elemento.size(), 'x') +
                                   " \x85 (mais " + std::to_string(1'000'000 + 2 - (4096 - elemento.size())) +
                                   " bytes omitidos)\r\n"),
              kPedidos);
    EXPECT_LT(log.size(), kPedidos * 16 * 1024);
}

}  // namespace
