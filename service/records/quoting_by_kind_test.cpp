// Texts holding a quote and a backslash in the statements that quote them, for each kind of
// connection: the Oracle kind joins a backslash in as CHR(92), the SQL Server kind writes it
// as it is, inner quotes doubled in both. The test server reads a backslash inside a literal
// as itself, as SQL Server does: the look-ups of both kinds run there and must find their
// rows. Writes, whose SQL Server date literals the test server cannot read, are checked on a
// recording connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "integration/portal_client.h"
#include "records/records_test_support.h"
#include "records/statement_test_support.h"

namespace korvane {
namespace {

using platform::db::ResultSet;
using platform::db::testing::TestDatabase;
using testkit::Contem;
using testkit::Linha;

// A text as each kind's statement writes it.
struct Literal {
    // A parenthesised chain of quoted pieces joined by ||, with CHR(92) standing for each
    // backslash.
    const char* oracle;
    // One quoted literal with the backslash kept as it is.
    const char* sqlServer;
};

// The text 9BW'Q\Z0000000001: its quote is doubled in both forms, and in the Oracle form the
// backslash splits the text into two pieces.
const Literal kChassi{"('9BW''Q'||CHR(92)||'Z0000000001')", "'9BW''Q\\Z0000000001'"};
const Literal kPlaca{"('O''S'||CHR(92)||'1')", "'O''S\\1'"};
const Literal kModelo{"('M''O'||CHR(92)||'D1')", "'M''O\\D1'"};
const Literal kDesFamilia{"('FAM''ILIA'||CHR(92)||'X')", "'FAM''ILIA\\X'"};
// The text F'\1: the Oracle piece 'F''' is F plus a doubled quote, so no piece is left empty.
const Literal kFamilia{"('F'''||CHR(92)||'1')", "'F''\\1'"};
const Literal kMarca{"('TO''Y'||CHR(92)||'O')", "'TO''Y\\O'"};
const Literal kKatashiki{"('KT''S'||CHR(92)||'1')", "'KT''S\\1'"};
// A lone backslash gives Oracle only (CHR(92)), with no empty quoted pieces around it.
const Literal kBarra{"(CHR(92))", "'\\'"};

// Each statement is followed by a newline, so a searched form cannot match across the seam between
// two statements.
std::string Juntas(const std::vector<std::string>& instrucoes) {
    std::string todas;
    for (const std::string& s : instrucoes) todas += s + "\n";
    return todas;
}

bool SqlServer(const std::string& banco) { return banco == "SQLSERVER"; }
const char* DoBanco(const Literal& l, const std::string& banco) { return SqlServer(banco) ? l.sqlServer : l.oracle; }

struct Consulta {
    const char* nome;
    std::function<std::string(TdmVeltraKorvane&)> executa;
    // The list of literais names the forms that at least one of the look-up's statements must
    // contain.
    const char* achado;  // a part of the reply that only the fixture's row gives
    std::vector<Literal> literais;
};

// RetornaPacotesRevisoes appears four times, and its keys (codigoModelo, chassi, tipoBusca) pick
// which statements it runs. For "pacotes do portal" the expected reply is an empty revision list,
// yet the chassis must still appear quoted.
std::vector<Consulta> Consultas() {
    return {
        {"servicos da oficina",
         [](TdmVeltraKorvane& dm) {
             // A backslash in a LIKE pattern escapes on the test server; the filter holds a quote only.
             return dm.RetornaServicoOficina(
                 R"({"empresaRevenda":"1.1","chassi":"9BW'Q\\Z0000000001","filtro":"D'AGUA","tipoToyota":"\\"})");
         },
         R"("servico":"100")", {kChassi, kModelo, kBarra}},
        {"modelos da familia",
         [](TdmVeltraKorvane& dm) {
             return dm.RetornaModelosOficina(
                 R"({"empresaRevenda":"1.1","descricaoFamilia":"FAM'ILIA\\X","familiaId":"F'\\1"})");
         },
         R"("codmodelo":"M'O\\D1")", {kDesFamilia, kFamilia}},
        {"clientes da familia",
         [](TdmVeltraKorvane& dm) {
             return dm.RetornaVeiculoFamilia(
                 R"({"empresaRevenda":"1.1","codigoModelo":"M'O\\D1","familia":"FAM'ILIA\\X"})");
         },
         R"("chassi":"9BW'Q\\Z0000000001")", {kModelo, kDesFamilia}},
        {"preco da OS pela placa",
         [](TdmVeltraKorvane& dm) { return dm.RetornaPrecoOs(R"({"empresaRevenda":"1.1","placa":"O'S\\1"})"); },
         R"("Nro OS":7001)", {kPlaca}},
        {"ciclo do modelo e marca",
         [](TdmVeltraKorvane& dm) {
             return dm.RetornaPacotesRevisoes(R"({"empresaRevenda":"1.1","codigoModelo":"M'O\\D1","marca":"TO'Y\\O"})");
         },
         R"("codigo":"1")", {kModelo, kMarca}},
        {"ciclo do chassi",
         [](TdmVeltraKorvane& dm) {
             return dm.RetornaPacotesRevisoes(R"({"empresaRevenda":"1.1","chassi":"9BW'Q\\Z0000000001"})");
         },
         R"("codigo":"1")", {kChassi}},
        {"kits do chassi",
         [](TdmVeltraKorvane& dm) {
             return dm.RetornaPacotesRevisoes(
                 R"({"empresaRevenda":"1.1","chassi":"9BW'Q\\Z0000000001","tipoBusca":"KIT"})");
         },
         R"("codigo":"100")", {kChassi, kModelo}},
        {"pacote de servico",
         [](TdmVeltraKorvane& dm) {
             return dm.RetornaPacoteServico(
                 R"({"empresaRevenda":"1.1","tipoServ":"R","katashiki":"KT'S\\1","modelo":"M'O\\D1","servico":"D'OLEO"})");
         },
         R"("idServ":"100")", {kKatashiki, kModelo}},
        {"estoque do chassi",
         [](TdmVeltraKorvane& dm) {
             return dm.RetornaConsultaEstoque(R"({"cnpj":"1.1","chassi":"9BW'Q\\Z0000000001","veiculoTipo":"N"})");
         },
         R"("Chassi":"9BW'Q\\Z0000000001")", {kChassi}},
        {"pacotes do portal",
         [](TdmVeltraKorvane& dm) {
             return dm.RetornaPacotesRevisoes(
                 R"({"empresaRevenda":"1.1","chassi":"9BW'Q\\Z0000000001","tipoBusca":"SARVO"})");
         },
         R"({"revisoes":[])", {kChassi}},
    };
}

class TextosPorBancoTest : public ::testing::TestWithParam<const char*> {
protected:
    // The database is built once for the suite from the fixture script, and only when a server is
    // reachable. Otherwise SetUp skips each test, so db_ is never read while it is null.
    static void SetUpTestSuite() {
        if (TestDatabase::available()) db_ = TestDatabase::create("TextosPorBanco", {"db/fixtures/quoting.sql"});
    }
    static void TearDownTestSuite() { db_.reset(); }
    void SetUp() override {
        if (!TestDatabase::available()) GTEST_SKIP() << TestDatabase::unavailableReason();
    }

    static inline std::unique_ptr<TestDatabase> db_;
    // The folder that holds the log file named in each module's settings.
    testkit::ConfigFolder logs_{""};
};

TEST_P(TextosPorBancoTest, LookUpsFindTheirRowsWithTheKindsQuoting) {
    const std::string banco = GetParam();
    for (const Consulta& c : Consultas()) {
        SCOPED_TRACE(c.nome);
        // A fresh test server per look-up means servidor.instrucoes holds only that look-up's
        // statements.
        testkit::ServidorDeTeste servidor;
        testkit::FactoryScope escopo(servidor);
        std::string resposta;
        {
            // Both kinds run against the same test server; banco chooses only how the module
            // quotes its texts.
            testkit::ModuloNoBanco m(*db_,
                                     std::string("BibliotecaPortal=") + KORVANE_PORTAL_STANDIN +
                                         "\nArquivoLog=" + logs_.file("servico.log") + "\n",
                                     banco);
            // The module lives only inside this block, so it is gone before the reply and the
            // recorded statements are checked.
            resposta = c.executa(m.dm);
        }
        EXPECT_TRUE(Contem(resposta, c.achado)) << resposta;
        const std::string todas = Juntas(servidor.instrucoes);
        for (const Literal& l : c.literais) EXPECT_TRUE(Contem(todas, DoBanco(l, banco))) << DoBanco(l, banco) << "\n" << todas;
        // Neither kind's form leaks into the other's statements.
        if (SqlServer(banco))
            EXPECT_FALSE(Contem(todas, "CHR(92)")) << todas;
        else
            EXPECT_FALSE(Contem(todas, "\\")) << todas;
    }
}

INSTANTIATE_TEST_SUITE_P(Bancos, TextosPorBancoTest, ::testing::Values("ORACLE", "SQLSERVER"));

// Writes and the statements of translated lists, on a recording connection.
using EscritaPorBancoTest = testkit::InstrucoesDoBanco;

// Each connection a recording of its own, so that the numerators' session keeps its own
// transaction; all answer from one responder.
class SessoesGravadas final : public platform::db::ConnectionFactory {
public:
    using Respostas = std::function<std::optional<ResultSet>(const std::string&)>;
    explicit SessoesGravadas(Respostas respostas) : respostas_(std::move(respostas)) {}
    // Each open creates a new recording connection that answers from the shared responder. The
    // caller owns the connection; sessoes_ keeps only a raw pointer to it.
    std::unique_ptr<platform::db::Connection> open(const platform::db::ConnectionSettings& s) override {
        auto c = std::make_unique<platform::db::RecordingConnection>(s.kind);
        c->setResponder(respostas_);
        sessoes_.push_back(c.get());
        return c;
    }
    // The statements of every session, while the module keeps them open.
    std::string Instrucoes() const {
        std::string todas;
        for (const auto* c : sessoes_) todas += Juntas(c->statements());
        return todas;
    }

private:
    Respostas respostas_;
    std::vector<platform::db::RecordingConnection*> sessoes_;
};

TEST_P(EscritaPorBancoTest, SalesOrderWritesTheBuyerAndTheVehicleForTheKind) {
    SessoesGravadas sessoes([](const std::string& sql) -> std::optional<ResultSet> {
        // The responder matches statement fragments in this order. The contact-type look-up must
        // be tested before the general "FROM VEI_PARAMETRO", or the nine-column row would answer
        // it instead.
        if (Contem(sql, "FROM FAT_VENDEDOR")) return Linha({"10"});
        if (Contem(sql, "FROM OFI_FICHA_SEGUIMENTO OFS")) return Linha({"C1234567890"});
        // The address row holds quotes and backslashes, so the address the order writes back also
        // tests requoting.
        if (Contem(sql, "FROM FAT_CEP")) return Linha({"13000000", "SP", "RUA D'ALVA \\ B, 1", "B'A\\R", "C\\D"});
        if (Contem(sql, "SITUACAO_VEICULO_FLYCHAT")) return Linha({"1"});
        if (Contem(sql, "vs.DISP_VENDA")) return Linha({"1", "1", "C1234567890", "P", "N", "", "L", "S", "V'\\1", "5"});
        if (Contem(sql, "SELECT TIPO_CONTATO, SUB_TIPO_CONTATO, FORMA_CONTATO FROM VEI_PARAMETRO"))
            return Linha({"6", "1", "2"});
        if (Contem(sql, "FROM VEI_PARAMETRO")) return Linha({"N", "", "", "", "", "", "", "", ""});
        if (Contem(sql, "SELECT USUARIO_FLYCHAT")) return Linha({"7", "3", "5", "10"});
        if (Contem(sql, "FROM CAC_PARAMETRO")) return Linha({"F"});
        if (Contem(sql, "FROM FAT_PARAMETRO")) return Linha({"N"});
        if (Contem(sql, "PROXIMO_NUMERO")) return Linha({"5000"});
        if (Contem(sql, "SEQUENCE")) return Linha({"SEQUENCIA"});
        return std::nullopt;
    });
    // Closing the module's connections first makes the ones it opens next come from sessoes.
    dm_.EncerraConexoes();
    testkit::FactoryScope escopo(sessoes);
    const std::string resposta = dm_.GeracaoPedidoVenda(
        R"({"Cnpj":"1.1","CpfVendedor":"1","Cliente":{"CnpjCpf":"45645645645","Nome":"D'AVILA \\ FILHO",)"
        R"("Email":"a\\b@x","Cep":"13000000","Numero":"1","Complemento":"AP 'A'\\"},"Veiculo":{"Chassi":"C1234567890"}})");
    const std::string todas = sessoes.Instrucoes();
    const std::pair<Literal, const char*> escritos[] = {
        {{"('D''AVILA '||CHR(92)||' FILHO')", "'D''AVILA \\ FILHO'"}, "nome"},
        {{"('a'||CHR(92)||'b@x')", "'a\\b@x'"}, "e-mail"},
        {{"('RUA D''ALVA '||CHR(92)||' B, 1')", "'RUA D''ALVA \\ B, 1'"}, "logradouro"},
        {{"('AP ''A'''||CHR(92))", "'AP ''A''\\'"}, "complemento"},
        {{"('B''A'||CHR(92)||'R')", "'B''A\\R'"}, "bairro"},
        {{"('V'''||CHR(92)||'1')", "'V''\\1'"}, "veiculo da proposta"},
    };
    EXPECT_TRUE(Contem(resposta, R"("status":0)")) << resposta;
    for (const auto& [literal, nome] : escritos)
        EXPECT_TRUE(Contem(todas, SqlServer() ? literal.sqlServer : literal.oracle)) << nome << "\n" << todas;
    EXPECT_FALSE(Contem(todas, SqlServer() ? "CHR(92)" : "\\")) << todas;
    // The connections are closed while escopo and sessoes still live, so the module keeps no
    // connection from this factory once the test ends.
    dm_.EncerraConexoes();
}

TEST_P(EscritaPorBancoTest, StoredCodeListsAreRequotedForTheKind) {
    factory_.shared().setResponder([](const std::string& sql) -> std::optional<ResultSet> {
        // The stored list is already quoted: 'V\1' and 'U''2'.
        if (Contem(sql, "TIPO_TRANSACAO_FLYCHAT FROM GER_REVENDA")) return Linha({"'V\\1','U''2'"});
        return std::nullopt;
    });
    const auto s = Depois([&] { dm_.RetornaAgDeNovosUsados("{}"); });
    ASSERT_EQ(s.size(), 2u);
    // Each item is unquoted and quoted again for the kind. Only the backslash item changes form
    // under Oracle; the doubled quote in 'U''2' survives in both.
    EXPECT_TRUE(Contem(s[1], SqlServer() ? "IN ('V\\1','U''2')" : "IN (('V'||CHR(92)||'1'),'U''2')")) << s[1];
}

// The portal client's look-ups in the order and with the columns the DMS has; the chassis
// quoted for the connection's kind.
TEST_P(EscritaPorBancoTest, PortalLookUpsOfAChassis) {
    // The portal client is given a connection of the parameter's kind directly, without a data
    // module.
    platform::db::RecordingConnection con(GetParam());
    con.setResponder([](const std::string& sql) -> std::optional<ResultSet> {
        if (Contem(sql, "select UTILIZA_SARV ")) return Linha({"S"});
        if (Contem(sql, "select POLITICA_PADRAO ")) return Linha({"3"});
        if (Contem(sql, "select USA_PRECO_SITE_SARVO ")) return Linha({"S"});
        return std::nullopt;
    });
    Tsarvo sarvo;
    sarvo.Empresa = 1;
    sarvo.Revenda = 2;
    sarvo.BancoDados = GetParam();
    sarvo.Conexao = &con;
    // The call is expected to throw, and the statements it issued before throwing are still
    // checked.
    EXPECT_THROW(sarvo.BuscaChassiSarvo("9BW'Q\\Z0000000001", ""), std::runtime_error);
    // The filter is compared with its exact spacing, leading blanks included.
    const std::string filtro = "   where EMPRESA = 1  and REVENDA = 2";
    const std::vector<std::string> esperado = {
        "select UTILIZA_SARV from GER_PARAMETRO_SARV" + filtro,
        "select POLITICA_PADRAO from OFI_PARAMETRO" + filtro,
        "select USA_PRECO_SITE_SARVO from GER_PARAMETRO_SARV" + filtro,
        " SELECT OFP.CHASSI , ORS.DES_REVISAO_SERVICO , ORS.TIPO_SERVICO , ORS.TIPO_REVISAO_SERVICO,  OFS.MODELO , "
        "VM.DES_MODELO  FROM OFI_FICHA_PERIODICOS OFP  INNER JOIN OFI_REVISAO_SERVICO ORS ON "
        "(ORS.TIPO_REVISAO_SERVICO = OFP.TIPO_REVISAO)  INNER JOIN OFI_FICHA_SEGUIMENTO OFS ON (OFS.CHASSI = "
        "OFP.CHASSI )  INNER JOIN VEI_MODELO VM ON (OFS.EMPRESA = VM.EMPRESA AND OFS.MODELO = VM.MODELO)  WHERE "
        "OFP.CHASSI = " + std::string(SqlServer() ? kChassi.sqlServer : kChassi.oracle) +
            " AND OFP.STATUS = 'P' ORDER BY ORS.TIPO_REVISAO_SERVICO ",
    };
    // Order, columns and spacing must all match exactly, and no further statement may follow.
    EXPECT_EQ(con.statements(), esperado);
}

// Both suites in this file are instantiated with the same two kinds.
INSTANTIATE_TEST_SUITE_P(Bancos, EscritaPorBancoTest, ::testing::Values("ORACLE", "SQLSERVER"));

}  // namespace
}  // namespace korvane
