// The portal client against the test database and the stand-in portal library built in the
// tree (loaded from its path, as the settings give it).
#include "integration/portal_client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "integration/portal_hang_testing.h"
#include "json/writer.h"
#include "records/records_test_support.h"

namespace korvane {
namespace {

using platform::db::testing::TestDatabase;

// A chassis with a pending revision and revision lines in the test data, used by most cases.
constexpr const char* kChassi = "9BWZZZ377VT004251";

// The texts of the debug log's lines, in order, without their time stamps.
std::vector<std::string> LinhasDoLog(const std::string& pArquivo) {
    // Read in binary so that '\r' stays in the text and is removed below.
    std::ifstream arquivo(pArquivo, std::ios::binary);
    std::stringstream conteudo;
    conteudo << arquivo.rdbuf();
    std::vector<std::string> linhas;
    std::string linha;
    while (std::getline(conteudo, linha)) {
        if (!linha.empty() && linha.back() == '\r') linha.pop_back();
        // The time stamp is cut at the first " - "; a line without it is kept whole.
        const std::size_t separador = linha.find(" - ");
        linhas.push_back(separador == std::string::npos ? linha : linha.substr(separador + 3));
    }
    return linhas;
}

// Matches whole lines only, not substrings.
bool Contem(const std::vector<std::string>& pLinhas, const std::string& pTexto) {
    for (const std::string& l : pLinhas)
        if (l == pTexto) return true;
    return false;
}

class PortalClientTest : public ::testing::Test {
protected:
    // One database for the whole suite. When none is available it is not created, and SetUp skips
    // each test.
    static void SetUpTestSuite() {
        if (TestDatabase::available()) db_ = TestDatabase::create("Portal", {"db/fixtures/portal.sql"});
    }
    static void TearDownTestSuite() { db_.reset(); }
    void SetUp() override {
        if (!TestDatabase::available()) GTEST_SKIP() << TestDatabase::unavailableReason();
        Modulo(KORVANE_PORTAL_STANDIN);
    }
    // The old module is destroyed before the new one is built. The settings text names the library
    // and a service log in the temporary folder, followed by any extra keys.
    void Modulo(const std::string& pBiblioteca, const std::string& pOutrasChaves = {}) {
        modulo_.reset();
        modulo_ = std::make_unique<testkit::ModuloNoBanco>(
            *db_, "BibliotecaPortal=" + pBiblioteca + "\nArquivoLog=" + logs_.file("servico.log") + "\n" + pOutrasChaves);
    }
    // Company stays the settings' default, so idLoja reads "1.1"; only the branch changes.
    Tsarvo Cliente(int pRevenda) {
        Tsarvo sarvo = Tsarvo::DoModulo(modulo_->dm);
        sarvo.Revenda = pRevenda;
        return sarvo;
    }
    // DoModulo places the debug log beside servico.log.
    std::string LogDebug() const { return logs_.file("sarvoDebug.log"); }

    static inline std::unique_ptr<TestDatabase> db_;
    testkit::ConfigFolder logs_{""};
    std::unique_ptr<testkit::ModuloNoBanco> modulo_;
};

// Services 270 + 60 = 330 and parts 89.9 + 199.6 = 289.5 give 619.5; LAVAGEM's 30 is listed but
// not added. MOD_SERV "H1Z" carries from the second service line to LAVAGEM.
TEST_F(PortalClientTest, PackageOfTheChassisByteForByte) {
    const std::string pacotes = platform::json::write(Cliente(1).BuscaChassiSarvo(kChassi, ""));
    EXPECT_EQ(pacotes,
              R"([{"idLoja":"1.1","codigo":"1","descricao":"REVISO DE  KM","codigoModeloVeiculo":"377",)"
              R"("descricaoModeloVeiculo":"POLO HIGHLINE 1.0 TSI","valor":619.5,"tempo":2,"valorPecas":289.5,)"
              R"("valorServico":330,"Itens":[)"
              R"({"TIPO":"SERVICO","CODIGO_TERMIK":"0100RV","DESCRICAO":"Mao de obra da revisao","QUANTIDADE":1.5,)"
              R"("TEMPO_MO":1.5,"VAL_UNITARIO":180,"VAL_TOTAL":270,"MOD_SERV":"377"},)"
              R"({"TIPO":"PECA","CODIGO_TERMIK":"5Z0129620","DESCRICAO":"Filtro de ar","QUANTIDADE":1,"TEMPO_MO":0,)"
              R"("VAL_UNITARIO":89.9,"VAL_TOTAL":89.9,"MOD_SERV":"377"},)"
              R"({"TIPO":"OLEO","CODIGO_TERMIK":"G052195M4","DESCRICAO":"Oleo do motor 5W40","QUANTIDADE":4,)"
              R"("TEMPO_MO":0,"VAL_UNITARIO":49.9,"VAL_TOTAL":199.6,"MOD_SERV":"377"},)"
              R"({"TIPO":"SERVICO","CODIGO_TERMIK":"0200HI","DESCRICAO":"Higienizacao do ar","QUANTIDADE":0.5,)"
              R"("TEMPO_MO":0.5,"VAL_UNITARIO":120,"VAL_TOTAL":60,"MOD_SERV":"H1Z"},)"
              R"({"TIPO":"LAVAGEM","CODIGO_TERMIK":"LAV01","DESCRICAO":"Lavagem simples","QUANTIDADE":1,"TEMPO_MO":0,)"
              R"("VAL_UNITARIO":30,"VAL_TOTAL":30,"MOD_SERV":"H1Z"}]}])");
}

TEST_F(PortalClientTest, DebugLogFollowsEveryStepInTheServiceLogFolder) {
    Cliente(1).BuscaChassiSarvo(kChassi, "");
    // The test server is reached through its socket, which the connection string names.
    const std::string& conexao = db_->connectionString();
    const std::size_t socket = conexao.find("SOCKET=");
    ASSERT_NE(socket, std::string::npos) << conexao;
    // The value runs from just after "SOCKET=" (7 characters) to the next ';'.
    const std::string host = conexao.substr(socket + 7, conexao.find(';', socket) - socket - 7);
    const std::vector<std::string> esperado = {
        "Inicio BuscaSarvo",
        "sPfChassi=9BWZZZ377VT004251",
        "Antes CoInitialize",
        "Inicio utiliza Sarvo",
        "HostName: " + host,
        "DataBase: " + db_->name(),
        "Banco de Dados: ORACLE",
        "sLcDescricaoServico= REVISO DE  KM",
        "sLcMensagem= ",
        "Antes DLL_Inicializa_VeltraSarvo",
        "Antes DLL_AtualizaTAplicacao_VeltraSarvo",
        "Antes DLL_ConsultaChassiWebService_VeltraSarvo",
        "Antes DLL_AtualizaTAplicacao_VeltraSarvo",
        "Antes DLL_XMLToDataset_VeltraSarvo",
        "Antes DLL_Finaliza_VeltraSarvo",
        "Antes abre cds",
        "Antes leitura cds",
        "Final BuscaSarvo",
    };
    const std::vector<std::string> linhas = LinhasDoLog(LogDebug());
    EXPECT_EQ(linhas, esperado);
    // No log line may contain PWD, even though the connection string holds one.
    for (const std::string& l : linhas) EXPECT_EQ(l.find("PWD"), std::string::npos) << l;
}

TEST_F(PortalClientTest, FlagsAndRoundingReachTheTotals) {
    struct Caso {
        int revenda;
        const char* chassi;
        const char* totais;  // "valor", "tempo", "valorPecas", "valorServico" as written
        const char* codigos; // item codes in order
    };
    // Portal prices on branch 2: services 1.5 × 170 + 0.5 × 110 = 255 + 55 = 310, parts 80 + 4 ×
    // 45.5 = 262, together 572.
    const Caso casos[] = {
        // Portal prices: 1.5 x 170 + 0.5 x 110 services, 80 + 4 x 45.5 parts.
        {2, kChassi, "572|2|262|310", "0100RV,5Z0129620,G052195M4,0200HI,LAV01"},
        // An Amarok gets its own oil line, chosen by the flag the client passes.
        {1, "8AWDB22H0NA000777", "900|2|500|400", "0100AM,G055167M4"},
        // Quantities 0.125 and 0.375 round half to even.
        {1, "9BWZZZ377VT005555", "1|0|1|0", "ARR0125,ARR0375"},
        // Read and summed in double: a 32-bit float would give 1234567.88.
        {1, "9BWZZZ377VT007777", "1234567.89|0|1234567.89|0", "MOTOR01"},
    };
    for (const Caso& c : casos) {
        const platform::json::Value pacotes = Cliente(c.revenda).BuscaChassiSarvo(c.chassi, "");
        ASSERT_EQ(pacotes.size(), 1u) << c.chassi << " " << platform::json::write(pacotes);
        const platform::json::Value& p = pacotes.at(0);
        ASSERT_TRUE(p.isObject()) << platform::json::write(pacotes);
        // Joins the four totals with '|' in the same order as the cases' strings.
        const std::string totais = p.find("valor")->text() + "|" + p.find("tempo")->text() + "|" +
                                   p.find("valorPecas")->text() + "|" + p.find("valorServico")->text();
        EXPECT_EQ(totais, c.totais) << c.chassi;
        std::string codigos;
        for (std::size_t i = 0; i < p.find("Itens")->size(); ++i)
            codigos += (i ? "," : "") + p.find("Itens")->at(i).find("CODIGO_TERMIK")->text();
        EXPECT_EQ(codigos, c.codigos) << c.chassi;
    }
    // The quantities 0.125 and 0.375 end as 0.12 and 0.38 under half-to-even.
    const platform::json::Value arredondado = Cliente(1).BuscaChassiSarvo("9BWZZZ377VT005555", "");
    EXPECT_EQ(arredondado.at(0).find("Itens")->at(0).find("QUANTIDADE")->text(), "0.12");
    EXPECT_EQ(arredondado.at(0).find("Itens")->at(1).find("QUANTIDADE")->text(), "0.38");
    EXPECT_EQ(arredondado.at(0).find("descricaoModeloVeiculo")->text(), "POLO HIGHLINE 1.0 TSI");
    // codigoModeloVeiculo comes from the cycle query's MODELO column, not from the item lines.
    EXPECT_EQ(Cliente(1).BuscaChassiSarvo("8AWDB22H0NA000777", "").at(0).find("codigoModeloVeiculo")->text(), "2HA");
}

TEST_F(PortalClientTest, ChecksBeforeTheLibraryStopWithTheirMessages) {
    struct Caso {
        int revenda;
        const char* chassi;
        const char* erro;
    };
    const Caso casos[] = {
        {3, kChassi, " Revenda não usa Sarvo. "},  // 's' is not 'S'
        {5, kChassi, " Revenda não usa Sarvo. "},  // no portal row
        {4, "9BWZZZ377VT999999", " Erro ao buscar politica padrao!  Erro chassi inexistente no ciclo periodicos! "},
        {1, "9BWZZZ377VT000000", " Erro chassi inexistente no ciclo periodicos! "},  // revision done
        {1, "9BWZZZ377VT004251' OR '1'='1", " Erro chassi inexistente no ciclo periodicos! "},
    };
    for (const Caso& c : casos) {
        // The log is removed first, so the check below sees only this call's lines.
        std::filesystem::remove(LogDebug());
        try {
            Cliente(c.revenda).BuscaChassiSarvo(c.chassi, "");
            // Reaching this line means no exception was thrown, which fails the case.
            ADD_FAILURE() << c.revenda << " " << c.chassi << " answered";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.erro);
        }
        // Every case stops before IniciaBiblioteca writes its first line.
        EXPECT_FALSE(Contem(LinhasDoLog(LogDebug()), "Antes DLL_Inicializa_VeltraSarvo")) << c.chassi;
    }
}

TEST_F(PortalClientTest, LibraryFailuresBecomeTheErrorElement) {
    struct Caso {
        std::string biblioteca;
        std::string inicio;  // start of the only element
        std::string chaves;  // further settings keys
    };
    // In order: no library path, a path that cannot be loaded, a library without the expected
    // functions, and a reply above a 100-byte limit.
    const Caso casos[] = {
        {"", "Erro Biblioteca VeltraSarvo não configurada (Config/BibliotecaPortal).", ""},
        {"/nonexistent/libveltrasarvo.so", "Erro Não foi possível carregar a biblioteca VeltraSarvo: ", ""},
        {"libm.so.6", "Erro Função ausente na biblioteca VeltraSarvo: ", ""},
        // The portal's reply is an outside reply like any other.
        {KORVANE_PORTAL_STANDIN,
         "Erro Resposta da biblioteca VeltraSarvo (DLL_ConsultaChassiWebService_VeltraSarvo) maior que 100 bytes "
         "(Config/TamanhoMaximoResposta).",
         "TamanhoMaximoResposta=100\n"},
    };
    for (const Caso& c : casos) {
        Modulo(c.biblioteca, c.chaves);
        const platform::json::Value pacotes = Cliente(1).BuscaChassiSarvo(kChassi, "");
        ASSERT_EQ(pacotes.size(), 1u) << platform::json::write(pacotes);
        ASSERT_TRUE(pacotes.at(0).isString());
        // rfind with position 0 tests whether the string starts with the expected text.
        EXPECT_EQ(pacotes.at(0).asString().rfind(c.inicio, 0), 0u) << pacotes.at(0).asString();
        // "Final BuscaSarvo" is written on the error path too.
        EXPECT_TRUE(Contem(LinhasDoLog(LogDebug()), "Final BuscaSarvo"));
    }
}

// A portal that never answers: by the action's deadline (TempoLimiteAcao) the packages are the
// error element, written as the library's other failures, and the communication test lets the
// error through.
TEST_F(PortalClientTest, AHungLibraryFailsByTheActionsDeadline) {
    testkit::PortalTravado trava;
    const std::string semResposta = "Biblioteca VeltraSarvo sem resposta em DLL_ConsultaChassiWebService_VeltraSarvo no "
                                    "tempo limite da ação (Config/TempoLimiteAcao).";
    trava.Trava({"DLL_ConsultaChassiWebService_VeltraSarvo", "DLL_TestaComunicacao_VeltraSarvo"});
    Modulo(KORVANE_PORTAL_STANDIN, "TempoLimiteAcao=500\n");
    platform::json::Value pacotes;
    // BuscaChassiSarvo catches the deadline error and returns normally, so no error is expected
    // from this call.
    EXPECT_EQ(trava.ErroDe([&] { pacotes = Cliente(1).BuscaChassiSarvo(kChassi, ""); }), "");
    ASSERT_EQ(pacotes.size(), 1u) << platform::json::write(pacotes);
    EXPECT_EQ(pacotes.at(0).asString(), "Erro " + semResposta);
    EXPECT_TRUE(Contem(LinhasDoLog(LogDebug()), "Final BuscaSarvo"));
    // A new module for the second call, with the same deadline setting.
    Modulo(KORVANE_PORTAL_STANDIN, "TempoLimiteAcao=500\n");
    // TestaSarvo has no catch, so the deadline message reaches the caller unchanged.
    EXPECT_EQ(trava.ErroDe([&] { Cliente(1).TestaSarvo(); }),
              "Biblioteca VeltraSarvo sem resposta em DLL_TestaComunicacao_VeltraSarvo no tempo limite da ação "
              "(Config/TempoLimiteAcao).");
}

TEST_F(PortalClientTest, ChassisWithoutPortalLinesGivesAnEmptyArray) {
    // No line of the revision category comes back, so nothing is pushed and the array stays empty.
    EXPECT_EQ(platform::json::write(Cliente(1).BuscaChassiSarvo("9BWZZZ377VT006666", "")), "[]");
}

TEST_F(PortalClientTest, CommunicationTestAnswersThePortalText) {
    Tsarvo sarvo = Cliente(2);
    EXPECT_EQ(platform::json::write(sarvo.TestaSarvo()),
              R"(["Comunica\u00E7\u00E3o com o portal OK - empresa 1, revenda 2, pol\u00EDtica 1"])");
    EXPECT_TRUE(Contem(LinhasDoLog(LogDebug()), "Finalizado TestaSarvo"));
    // An empty library path makes TestaSarvo's load throw, with nothing to catch it.
    Modulo("");
    EXPECT_THROW(Cliente(1).TestaSarvo(), std::runtime_error);
}

// The demo database and the stand-in's data file agree: the demo's Tracker gets its package.
TEST(PortalDemoTest, DemoChassisIsAnswered) {
    if (!TestDatabase::available()) GTEST_SKIP() << TestDatabase::unavailableReason();
    auto db = TestDatabase::create("PortalDemo", {"db/demo.sql", "db/demo/integration.sql"});
    testkit::ConfigFolder logs("");
    testkit::ModuloNoBanco modulo(*db, std::string("BibliotecaPortal=") + KORVANE_PORTAL_STANDIN +
                                           "\nArquivoLog=" + logs.file("servico.log") + "\n");
    // Empresa and Revenda keep the settings' defaults here.
    const platform::json::Value pacotes = Tsarvo::DoModulo(modulo.dm).BuscaChassiSarvo("9BGEP76B0RB654321", "");
    ASSERT_EQ(pacotes.size(), 1u) << platform::json::write(pacotes);
    ASSERT_TRUE(pacotes.at(0).isObject()) << platform::json::write(pacotes);
    // 210 + 209.2 + 38.75 = 457.95.
    EXPECT_EQ(pacotes.at(0).find("valor")->text(), "457.95");  // 1.2 x 175 + 4 x 52.3 + 38.75
    EXPECT_EQ(pacotes.at(0).find("Itens")->size(), 3u);
}

TEST(PortalTextTest, RevisionDescriptionKeepsBlanksAndCapitals) {
    // "REVISÃO 20.000 KM" has no '-', so the whole text is reduced. In "  - revisao Geral  ",
    // lower case is dropped and the blanks around "G" are trimmed.
    const std::pair<const char*, const char*> casos[] = {
        {"10.000 KM - REVISÃO DE 10.000 KM", "REVISO DE  KM"},
        {"REVISÃO 20.000 KM", "REVISO  KM"},
        {"A-B-C", "BC"},
        {"  - revisao Geral  ", "G"},
        {"", ""},
    };
    for (const auto& [texto, limpo] : casos) EXPECT_EQ(LimpaDescricaoRevisao(texto), limpo) << texto;
}

TEST(PortalTextTest, ConnectionParametersNeverCarryThePassword) {
    struct Caso {
        const char* banco;
        const char* conexao;
        const char* host;
        const char* base;
    };
    // The braced PWD {a;b} does not split the string, and a SQL Server text without ':' leaves the
    // database empty.
    const Caso casos[] = {
        {"ORACLE", "ZEPHRA", "", "ZEPHRA"},
        {"SQLSERVER", "dbserver01:DMS", "dbserver01", "DMS"},
        {"SQLSERVER", "dbserver01", "dbserver01", ""},
        {"ORACLE", "DRIVER={Oracle};DBQ=prod;UID=ktr;PWD=segredo", "", "prod"},
        {"SQLSERVER", "DRIVER={FreeTDS};SERVER=sql1;DATABASE={D;MS};PWD={a;b}", "sql1", "D;MS"},
        {"ORACLE", "DSN=dms;PWD=segredo", "", "dms"},
    };
    for (const Caso& c : casos) {
        std::string host, base;
        ParametrosConexaoPortal(c.banco, c.conexao, host, base);
        EXPECT_EQ(host, c.host) << c.conexao;
        EXPECT_EQ(base, c.base) << c.conexao;
    }
}

}  // namespace
}  // namespace korvane
