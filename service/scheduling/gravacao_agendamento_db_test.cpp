// Consultant bookings through "/postAgendamentoOficina" and the pre-service order through
// "/postAberturaPreOS" on the test database: every row written, the customer registered only
// with the booking, refusals in order, a failure at any statement, the dry run, and many
// simultaneous requests for one consultant's moment.
#include <gtest/gtest.h>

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
#include "time/clock.h"

namespace korvane {
namespace {

using platform::db::testing::TestDatabase;

std::string Repete(const std::string& texto, int vezes) {
    std::string r;
    for (int i = 0; i < vezes; ++i) r += texto;
    return r;
}

const std::string kPedido =
    R"({"empresaRevenda":"1.1","parceiro":"reweb","consultorId":"7","veiculo":{"chassi":"9BWZZZ377VT004251"},)"
    R"("data":"2021-03-01","hora":"10:20","cliente":{"documento":"12345678909"},"observacao":"Vou esperar",)"
    R"("aguardaNaLoja":true,"solicitacoes":[{"tipo":"lavagem","codigo":"S"},)"
    R"({"tipo":"revisao","codigo":"10","descricao":"Revisao dos 10 mil","TIPO_SERVICO":"X'); DELETE FROM CAC_CONTATO; --"},)"
    R"({"tipo":"kitrevisao","codigo":"9","kit":"9"},)"
    R"({"tipo":"solicitacao","codigo":"MEC","descricao":"Ruído no freio","servicoId":"102","servicoQtd":"0.5",)"
    R"("servicoValUnit":"80","servicoDescricao":"Freio","servicoMOPAF":"123"}]})";

class GravacaoBancoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!TestDatabase::available()) return;
        db_ = TestDatabase::create("GravacaoAgendamento",
                                   {"db/fixtures/scheduling_branch.sql", "db/fixtures/booking_branch.sql",
                                    "db/fixtures/booking_request.sql"});
    }
    static void TearDownTestSuite() { db_.reset(); }

    void SetUp() override {
        if (!TestDatabase::available()) GTEST_SKIP() << TestDatabase::unavailableReason();
        conexao_ = db_->connect();
        platform::time::setCurrentClock(&relogio_);
    }
    void TearDown() override {
        platform::time::setCurrentClock(nullptr);
        if (!conexao_) return;
        Limpa();
    }

    void Limpa() {
        scheduling::testkit::LimpaAgendamentos(*conexao_);
        conexao_->execute("DELETE FROM FAT_PESSOA_FISICA WHERE CLIENTE >= 900");
        conexao_->execute("DELETE FROM FAT_PESSOA_JURIDICA WHERE CLIENTE >= 900");
        conexao_->execute("DELETE FROM FAT_CLIENTE WHERE CLIENTE >= 900");
    }

    long long Escritos() {
        return scheduling::testkit::LinhasDeAgendamentos(*conexao_) + conexao_->query("SELECT COUNT(*) FROM FAT_CLIENTE WHERE CLIENTE >= 900").asInteger(0);
    }

    std::string Linhas(const std::string& sql) { return scheduling::testkit::Linhas(*conexao_, sql); }

    // The request with members replaced or added; without changes, the request text as a partner sends it (UTF-8, no escapes).
    static std::string Pedido(const std::vector<std::pair<std::string, std::string>>& trocas = {}) {
        if (trocas.empty()) return kPedido;
        platform::json::Value v = platform::json::parse(kPedido);
        for (const auto& [nome, json] : trocas) {
            v.remove(nome);
            if (json != "-") v.add(nome, platform::json::parse(json));
        }
        return platform::json::write(v);
    }

    // n requests sent at the same moment, each on its own module; their replies in order.
    std::vector<std::string> AgendaJuntos(int n, const std::function<std::string(int)>& corpo) {
        std::vector<std::unique_ptr<testkit::ModuloNoBanco>> modulos;
        for (int i = 0; i < n; ++i) modulos.push_back(std::make_unique<testkit::ModuloNoBanco>(*db_));
        std::vector<std::string> respostas(n);
        std::atomic<int> prontos{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < n; ++i)
            threads.emplace_back([&, i] {
                const std::string texto = corpo(i);
                ++prontos;
                while (prontos.load() < n) std::this_thread::yield();
                respostas[i] = modulos[i]->dm.CriaAgendamentoOficinaNovo(texto);
            });
        for (auto& t : threads) t.join();
        return respostas;
    }

    std::string Agenda(const std::string& corpo, const std::string& extra = {}) {
        testkit::ModuloNoBanco m(*db_, extra);
        return m.dm.CriaAgendamentoOficinaNovo(corpo);
    }

    // The contact number of a reply ("agendamento" or "idPre"), as text.
    static std::string Contato(const std::string& resposta) {
        const platform::json::Value v = platform::json::parse(resposta);
        for (const char* nome : {"agendamento", "idPre"})
            if (const platform::json::Value* n = v.find(nome)) return n->text();
        return "none: " + resposta;
    }

    static inline std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<platform::db::Connection> conexao_;
    platform::time::FixedClock relogio_{platform::time::DateTime::encodeDateTime(2021, 2, 20, 10, 0, 0)};
};

TEST_F(GravacaoBancoTest, ConsultantBookingWritesEveryRow) {
    const std::string r = Agenda(Pedido());
    const std::string c = Contato(r);
    EXPECT_EQ(r, R"({"agendamento":)" + c +
                     R"(,"consultor":"ANA","resposta":"Contato inserido! Atendimento inserido! )"
                     R"(Solicitacao 1 inserida! Solicitacao 2 inserida! Solicitacao 3 inserida! Solicitacao 4 inserida! "})");
    EXPECT_EQ(Linhas("SELECT DTA_CONTATO, DEPARTAMENTO, TIPO_CONTATO, SUB_TIPO_CONTATO, USUARIO_ABRIU, CLIENTE, "
                     "FORMA_CONTATO, ORIGEM, ORIGEM_TRAFEGO FROM CAC_CONTATO WHERE CONTATO = " + c),
              "20/02/2021 10:00:00|3|5|6|50|500|2|O|4");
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
    EXPECT_EQ(Linhas("SELECT NRO_SOLICITACAO, NRO_LANCAMENTO, KIT, MECANICO, SERVICO, QUANTIDADE, VAL_UNITARIO, "
                     "AGENDADO, MAODEOBRA_PAF, DESCRICAO FROM OFI_SERVICO_SOLICITADO WHERE CONTATO = " + c + " ORDER BY 2"),
              "3|1|9|NULL|100|1.5000|99.9000|N|NULL|TROCA DE OLEO;3|2|9|NULL|101|0.7000|7.0000|N|NULL|RETIFICA;"
              "4|3|NULL|0|102|0.5000|80.0000|S|123|Freio");
    EXPECT_EQ(Linhas("SELECT PROVIDENCIA, AGENDA_TIPO_PROV, DES_PROVIDENCIA FROM CAC_PROVIDENCIA WHERE CONTATO = " + c),
              "1|A|CONTATO CRIADO ATRAVÉS FLYCHATS. AGENDADO PARA 01-03-2021 10:20  PLACA [ABC1D23]  CHASSI "
              "[9BWZZZ377VT004251]  MODELO CODIGO [M1]  VENDEDOR [ANA] CóDIGO [7] ");
    EXPECT_EQ(Linhas("SELECT ACEITA_CONTATO_FLYCHAT FROM FAT_CLIENTE WHERE CLIENTE = 500"), "S");
    EXPECT_EQ(Linhas("SELECT COUNT(*) FROM CAC_CONTATO WHERE CONTATO >= 1000"), "1");
}

TEST_F(GravacaoBancoTest, NewCustomerIsRegisteredOnlyWithTheBooking) {
    const std::string novo = R"({"documento":"11144477735","nome":"João Novo","dddCelular":"19","celular":"99887766"})";
    // A refused booking leaves no customer behind.
    const std::string recusado = Agenda(Pedido({{"cliente", novo}, {"solicitacoes", R"([{"tipo":"solicitacao","codigo":"XYZ","descricao":"a"}])"}}));
    EXPECT_EQ(recusado, R"({"resposta":"Erro Tipo de Servico XYZ nao encontrado! "})");
    EXPECT_EQ(Escritos(), 0);

    const std::string r = Agenda(Pedido({{"cliente", novo}}));
    EXPECT_NE(r.find(R"("resposta":"Cliente inserido! Contato inserido! )"), std::string::npos) << r;
    EXPECT_EQ(Linhas("SELECT C.CLIENTE, C.NOME, C.ACEITA_CONTATO_FLYCHAT, P.CPF FROM FAT_CLIENTE C JOIN FAT_PESSOA_FISICA P "
                     "ON P.CLIENTE = C.CLIENTE WHERE C.CLIENTE >= 900"),
              "900|João Novo|S|11144477735");
    EXPECT_EQ(Linhas("SELECT CLIENTE FROM CAC_CONTATO WHERE CONTATO >= 1000"), "900");

    // The same request again, another moment: the customer registered before is found.
    const std::string de_novo = Agenda(Pedido({{"cliente", novo}, {"hora", "\"11:00\""}}));
    EXPECT_EQ(de_novo.find("Cliente inserido"), std::string::npos) << de_novo;
    EXPECT_EQ(Linhas("SELECT COUNT(*) FROM FAT_CLIENTE WHERE CLIENTE >= 900"), "1");
    EXPECT_EQ(Linhas("SELECT CLIENTE FROM CAC_CONTATO WHERE CONTATO >= 1000 ORDER BY CONTATO"), "900;900");
}

TEST_F(GravacaoBancoTest, RefusalsInOrderWriteNothing) {
    const struct {
        const char* nome;
        std::string corpo;
        std::string resposta;
    } casos[] = {
        {"empty request", "{}",
         R"({"resposta":"Placa ou chassi necessarios! Necessario data e hora agendamento! Solicitacoes inexistente! )"
         R"(Cliente nao cadastrado, necessario documento. Cliente nao cadastrado, necessario nome. Cliente nao )"
         R"(cadastrado, necessario dddTelefone ou dddCelular. Cliente nao cadastrado, necessario telefone ou  celular.! "})"},
        {"past moment", Pedido({{"data", R"("2021-02-19")"}, {"hora", R"("10:00")"}}),
         R"({"resposta":"Data agendamento(19\/02\/2021 10:00:00) menor que data atual20\/02\/2021 10:00:00)! "})"},
        // What the reader cannot read is 1980-01-01, long past.
        {"unreadable date", Pedido({{"data", R"("amanha")"}}),
         R"({"resposta":"Data agendamento(01\/01\/1980) menor que data atual20\/02\/2021 10:00:00)! "})"},
        {"unreadable time", Pedido({{"hora", R"("10h20")"}}),
         R"({"resposta":"Data agendamento(01\/01\/1980) menor que data atual20\/02\/2021 10:00:00)! "})"},
        {"too many requests", Pedido({{"solicitacoes", "[" + Repete(R"({"tipo":"lavagem","codigo":"S"},)", 100) + "{}]"}}),
         R"({"resposta":"N\u00FAmero de itens em \"solicitacoes\" acima do limite de 100."})"},
        {"date without time", Pedido({{"hora", "-"}}), R"({"resposta":"Necessario data e hora agendamento! "})"},
        {"requests not an array", Pedido({{"solicitacoes", "{}"}}), R"({"resposta":"Solicitacoes inexistente! "})"},
        {"no vehicle", Pedido({{"veiculo", "-"}}), R"({"resposta":"Placa ou chassi necessarios! "})"},
        {"branch without brand", Pedido({{"empresaRevenda", R"("1.3")"}}),
         R"({"resposta":"Erro Marca em branco Empresa\/Revenda! Erro Tipo de Servico MEC nao encontrado! "})"},
        {"quantity that is no number",
         Pedido({{"solicitacoes",
                  R"([{"tipo":"solicitacao","codigo":"MEC","descricao":"a","servicoId":"102","servicoQtd":"1); DELETE FROM X","servicoValUnit":"1"}])"}}),
         R"({"resposta":"Erro exception ao validar agendamento ['1); DELETE FROM X' is not a valid floating point value]"})"},
        {"kit that is no number",
         Pedido({{"solicitacoes", R"([{"tipo":"kitrevisao","codigo":"9","kit":"9 OR 1=1"}])"}}),
         R"({"resposta":"Erro exception ao validar agendamento ['9 OR 1=1' is not a valid integer value]"})"},
        {"consultant busy", Pedido({{"validaHorario", "true"}, {"data", R"("2021-03-01")"}, {"hora", R"("08:00")"}}),
         R"({"resposta":"Erro horario agendamanto ocupado! "})"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(Agenda(c.corpo), c.resposta) << c.nome;
        EXPECT_EQ(Escritos(), 0) << c.nome;
    }
}

// A date or time that cannot exist leaves the operation with the conversion error, which the
// web action answers with its status reply.
TEST_F(GravacaoBancoTest, ImpossibleMomentLeavesTheBookingWithTheConversionError) {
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
            ADD_FAILURE() << c.data << " " << c.hora << " answered " << r;
        } catch (const platform::time::ConvertError& e) {
            EXPECT_STREQ(e.what(), c.mensagem) << c.data << " " << c.hora;
        }
        EXPECT_EQ(Escritos(), 0) << c.data << " " << c.hora;
    }
}

TEST_F(GravacaoBancoTest, DryRunCollectsTheStatementsAndWritesNothing) {
    const std::string novo = R"({"documento":"11144477735","nome":"Seco","dddCelular":"19","celular":"99887766"})";
    const std::string r = Agenda(Pedido({{"cliente", novo}}), "ModoDebug=1\n");
    EXPECT_EQ(r.rfind(R"({"agendamento":919191,"consultor":"ANA","resposta":"Cliente inserido! Contato inserido! )", 0), 0u)
        << r;
    EXPECT_NE(r.find(R"(INSERT INTO FAT_CLIENTE ( CLIENTE, NOME)"), std::string::npos);
    EXPECT_NE(r.find(R"(INSERT INTO CAC_CONTATO (EMPRESA, REVENDA, CONTATO, DTA_CONTATO)"), std::string::npos);
    EXPECT_NE(r.find(R"(VALUES (1, 1, 919191, TO_DATE('01\/03\/2021 18:00:00')"), std::string::npos) << r;
    EXPECT_NE(r.find("update OFI_ATENDIMENTO  set PROXIMA_SOLICITACAO = 5 where EMPRESA = 1 AND REVENDA = 1 AND CONTATO = 919191"),
              std::string::npos);
    EXPECT_EQ(Escritos(), 0);
}

// A dry run on a connection of each kind with texts holding a quote and a backslash: the
// look-ups run on the test server, which reads a backslash inside a literal as itself as
// SQL Server does, and the collected statements quote for the connection's kind.
TEST_F(GravacaoBancoTest, DryRunQuotesTextsForTheConnectionKind) {
    const std::pair<std::string, std::vector<std::string>> casos[] = {
        {"ORACLE", {"('Vou '||CHR(92)||' esperar D''A')", "('Ru'||CHR(92)||'do')", "('Freio'||CHR(92))"}},
        {"SQLSERVER", {"'Vou \\ esperar D''A'", "'Ru\\do'", "'Freio\\'"}},
    };
    for (const auto& [banco, textos] : casos) {
        SCOPED_TRACE(banco);
        testkit::ServidorDeTeste servidor;
        testkit::FactoryScope escopo(servidor);
        testkit::ModuloNoBanco m(*db_, "ModoDebug=1\n", banco);
        const std::string r = m.dm.CriaAgendamentoOficinaNovo(
            Pedido({{"observacao", R"("Vou \\ esperar D'A")"},
                    {"solicitacoes", R"([{"tipo":"solicitacao","codigo":"MEC","descricao":"Ru\\do","servicoId":"102",)"
                                     R"("servicoQtd":"0.5","servicoValUnit":"80","servicoDescricao":"Freio\\"}])"}}));
        const platform::json::Value resposta = platform::json::parse(r);
        ASSERT_EQ(Contato(r), "919191") << r;
        const std::string sql = resposta.find("SQL")->text();
        for (const std::string& t : textos) EXPECT_NE(sql.find(t), std::string::npos) << t << "\n" << sql;
        EXPECT_EQ(sql.find(banco == "SQLSERVER" ? "CHR(92)" : "\\"), std::string::npos) << sql;
    }
    EXPECT_EQ(Escritos(), 0);
}

TEST_F(GravacaoBancoTest, AFailureAtAnyStatementLeavesNothing) {
    const std::string novo = R"({"documento":"11144477735","nome":"Falha","dddCelular":"19","celular":"99887766"})";
    const std::string corpo = Pedido({{"cliente", novo}});
    for (int n = 1;; ++n) {
        testkit::FailingFactory falha(n);
        testkit::FactoryScope escopo(falha);
        std::string r;
        try {
            r = Agenda(corpo);
        } catch (const std::exception& e) {
            r = e.what();  // the web action's 298 reply
        }
        if (r.find("\"agendamento\"") != std::string::npos) {
            EXPECT_GT(n, 20) << r;  // no failure left to inject: the booking went through
            break;
        }
        EXPECT_EQ(Escritos(), 0) << "statement " << n << ": " << r;
        ASSERT_LT(n, 200);
    }
}

TEST_F(GravacaoBancoTest, PreServiceOrderWithPackages) {
    testkit::ModuloNoBanco m(*db_);
    const std::string r = m.dm.AberturaPreOScomPacote(
        R"({"empresaRevenda":"1.1","clienteId":"500","placa":"ABC1D23","data":"2021-03-01","hora":"14:00",)"
        R"("consultorId":"7","parceiro":"FLYCHAT","tipoServ":["R","P","RC","X"],"servico":["9","Lav","RC77","x"]})");
    const std::string c = Contato(r);
    EXPECT_EQ(r, R"({"valid":"true","idPre":)" + c + R"(,"consultorId":"ANA"})");
    EXPECT_EQ(Linhas("SELECT NRO_SOLICITACAO, DES_SOLICITACAO, TIPO_SERVICO FROM OFI_SOLICITACAO WHERE CONTATO = " + c +
                     " ORDER BY 1"),
              "1|Cliente solicita kit revisão código 9|NULL;2|Cliente solicita lavagem|LAV");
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
    const long long escritos = Escritos();
    for (const auto& c : casos) EXPECT_EQ(m.dm.AberturaPreOScomPacote(c.corpo), c.resposta) << c.nome;
    const std::string muitos = R"({"clienteId":"500","placa":"X","data":"2021-03-01","hora":"14:00","tipoServ":[)" +
                               Repete(R"("P",)", 100) + R"("P"],"servico":[)" + Repete(R"("Lav",)", 100) + R"("Lav"]})";
    EXPECT_EQ(m.dm.AberturaPreOScomPacote(muitos),
              R"({"resposta":"N\u00FAmero de itens em \"tipoServ\" acima do limite de 100."})");
    EXPECT_EQ(Escritos(), escritos);
}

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
    std::vector<std::string> avisos;
    std::vector<std::string> visiveis;
    std::mutex trava;
    auto outra = db_->connect();
    platform::httpc::testing::LoopbackServer servidor(standin::gm::AtendeRegistrando(
        [&](const std::string& operacao, const std::string& parametros, const std::string&) {
            const std::string contato = Contato(R"({"agendamento":)" + platform::json::parse(parametros).find("contato")->text() + "}");
            std::lock_guard<std::mutex> g(trava);
            avisos.push_back(operacao + " " + parametros);
            visiveis.push_back(scheduling::testkit::Linhas(*outra, "SELECT COUNT(*) FROM OFI_ATENDIMENTO WHERE CONTATO = " + contato));
        }));
    conexao_->execute("UPDATE GER_REVENDA SET MARCA = 'GM' WHERE EMPRESA = 1 AND REVENDA = 1");
    conexao_->execute("INSERT INTO GMC_PARAMETRO (EMPRESA, REVENDA, URL_OSS_ZEPHRA) VALUES (1, 1, '" + servidor.baseUrl() +
                      "/soap/IVeltraOssGM')");
    const std::string r = Agenda(Pedido());
    const std::string c = Contato(r);
    ASSERT_EQ(avisos.size(), 1u) << r;
    EXPECT_EQ(avisos[0], R"(EnviaAgendamento {"contato":)" + c + R"(,"empresa":1,"revenda":1,"acao":"I"})");
    EXPECT_EQ(visiveis[0], "1");
    EXPECT_EQ(r.find("Falha"), std::string::npos) << r;

    Agenda(Pedido({{"hora", R"("11:00")"}}), "ModoDebug=1\n");
    EXPECT_EQ(avisos.size(), 1u) << "no notice in a dry run";

    conexao_->execute("UPDATE GMC_PARAMETRO SET URL_OSS_ZEPHRA = 'http://127.0.0.1:9/soap/IVeltraOssGM'");
    const std::string semServico = Agenda(Pedido({{"hora", R"("11:20")"}}));
    const std::string c2 = Contato(semServico);
    EXPECT_NE(semServico.find("Solicitacao 4 inserida! Falha ao notificar OSS GM ["), std::string::npos) << semServico;
    EXPECT_EQ(Linhas("SELECT COUNT(*) FROM OFI_ATENDIMENTO WHERE CONTATO = " + c2), "1");

    conexao_->execute("DELETE FROM GMC_PARAMETRO");
    conexao_->execute("UPDATE GER_REVENDA SET MARCA = 'TY' WHERE EMPRESA = 1 AND REVENDA = 1");
}

// A VW dealership using the portal: a revision element carries the portal's packages from
// the stand-in library, and their parts known to the stock are written with the booking.
TEST_F(GravacaoBancoTest, PortalPackagesOfARevision) {
    conexao_->execute("UPDATE GER_REVENDA SET MARCA = 'VW' WHERE EMPRESA = 1 AND REVENDA = 1");
    conexao_->execute("INSERT INTO GER_PARAMETRO_SARV (EMPRESA, REVENDA, UTILIZA_SARV, USA_PRECO_SITE_SARVO) VALUES (1, 1, 'S', 'N')");
    conexao_->execute("INSERT INTO OFI_FICHA_PERIODICOS (CHASSI, TIPO_REVISAO, STATUS) VALUES ('9BWZZZ377VT004251', 10, 'P')");
    conexao_->execute("INSERT INTO PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB) VALUES (1, 7701, 'G052195M4')");
    conexao_->execute("INSERT INTO PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB) VALUES (1, 7702, '5Z0129620')");
    const std::string corpo = Pedido({{"solicitacoes", R"([{"tipo":"revisao","codigo":"10","descricao":"Revisao"}])"}});
    const std::string r = Agenda(corpo, "BibliotecaPortal=" KORVANE_PORTAL_STANDIN "\n");
    const std::string c = Contato(r);
    EXPECT_EQ(Linhas("SELECT ID_VWB_COR_SERVICO, CATEGORIA_SERVICO FROM OFI_SOLICITACAO WHERE CONTATO = " + c), "31|6");
    EXPECT_EQ(Linhas("SELECT NRO_LANCAMENTO, KIT, ITEM_ESTOQUE, QUANTIDADE, VAL_UNITARIO FROM OFI_PECA_SOLICITADA WHERE "
                     "CONTATO = " + c + " ORDER BY 1"),
              "1|NULL|7702|1.0000|89.9000;2|NULL|7701|4.0000|49.9000");
    EXPECT_EQ(Linhas("SELECT PROXIMA_PECA FROM OFI_SOLICITACAO WHERE CONTATO = " + c), "3");
    conexao_->execute("DELETE FROM PEC_ITEM_ESTOQUE");
    conexao_->execute("DELETE FROM OFI_FICHA_PERIODICOS");
    conexao_->execute("DELETE FROM GER_PARAMETRO_SARV");
    conexao_->execute("UPDATE GER_REVENDA SET MARCA = 'TY' WHERE EMPRESA = 1 AND REVENDA = 1");
}

// Partners retrying one booking for a new customer at the same moment: every booking stands,
// and the customer is registered once.
TEST_F(GravacaoBancoTest, SimultaneousBookingsForOneNewCustomerRegisterItOnce) {
    constexpr int kPedidos = 8;
    const std::string novo = R"({"documento":"11144477735","nome":"Joao Novo","dddCelular":"19","celular":"99887766"})";
    for (int rodada = 0; rodada < 5; ++rodada) {
        const std::vector<std::string> respostas = AgendaJuntos(kPedidos, [&](int i) {
            return Pedido({{"cliente", novo}, {"hora", "\"1" + std::to_string(i) + ":00\""}});
        });
        for (const std::string& r : respostas) EXPECT_NE(r.find("\"agendamento\""), std::string::npos) << r;
        EXPECT_EQ(Linhas("SELECT COUNT(*) FROM FAT_CLIENTE WHERE CLIENTE >= 900"), "1") << "round " << rodada;
        EXPECT_EQ(Linhas("SELECT COUNT(*) FROM FAT_PESSOA_FISICA WHERE CPF = 11144477735"), "1") << "round " << rodada;
        EXPECT_EQ(Linhas("SELECT COUNT(DISTINCT CLIENTE) FROM CAC_CONTATO WHERE CONTATO >= 1000"), "1");
        Limpa();
    }
}

// Fifty partners ask for consultant 7 at 11:00 with the check on: one appointment, forty-nine
// refusals. Twenty rounds.
TEST_F(GravacaoBancoTest, SimultaneousRequestsForOneConsultantMomentGiveExactlyOne) {
    constexpr int kPedidos = 50;
    const std::string corpo = Pedido({{"validaHorario", "true"}, {"hora", R"("11:00")"}});
    for (int rodada = 0; rodada < 20; ++rodada) {
        const std::vector<std::string> respostas = AgendaJuntos(kPedidos, [&](int) { return corpo; });
        int ganhos = 0;
        for (const std::string& r : respostas) {
            if (r.find("\"agendamento\"") != std::string::npos)
                ++ganhos;
            else
                EXPECT_EQ(r, R"({"resposta":"Erro horario agendamanto ocupado! "})") << "round " << rodada;
        }
        EXPECT_EQ(ganhos, 1) << "round " << rodada;
        EXPECT_EQ(Linhas("SELECT COUNT(*) FROM OFI_ATENDIMENTO WHERE CONTATO >= 1000"), "1");
        Limpa();
    }
}

}  // namespace
}  // namespace korvane
