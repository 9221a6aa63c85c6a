// Hostile texts in every quoted value of the customer and vehicle actions, on a database
// session where a backslash escapes the next character inside a literal: every statement
// keeps the form it has for a harmless value, and no row changes but the one the request
// names.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string_view>

#include "records/records_test_support.h"
#include "text/encoding.h"
#include "time/clock.h"

namespace korvane {
namespace {

using platform::db::Connection;
using platform::db::ResultSet;
using platform::db::testing::TestDatabase;

// A statement as a server reads it: its text with every string (a literal, or a bracketed
// chain of literals and CHR(92) joined by ||) written as ?, digit runs as #, and the
// strings' values. barraEscapa: a backslash inside a literal takes the next character as
// it is, as on a server without NO_BACKSLASH_ESCAPES.
struct Leitura {
    std::string forma;
    std::vector<std::string> textos;
};

// Reads the literal that starts at sql[i] == '\''; i ends past it. False when it never ends.
bool LeLiteral(std::string_view sql, std::size_t& i, bool barraEscapa, std::string& valor) {
    for (++i; i < sql.size(); ++i) {
        const char c = sql[i];
        if (barraEscapa && c == '\\' && i + 1 < sql.size()) {
            valor += sql[++i];
        } else if (c == '\'') {
            if (i + 1 < sql.size() && sql[i + 1] == '\'') {
                valor += '\'';
                ++i;
            } else {
                ++i;
                return true;
            }
        } else {
            valor += c;
        }
    }
    return false;
}

// A chain ('a'||CHR(92)||'b') starting at sql[i] == '('; i ends past it when it is one.
bool LeCadeia(std::string_view sql, std::size_t& i, bool barraEscapa, std::string& valor) {
    std::size_t j = i + 1;
    std::string v;
    bool barra = false;
    for (;;) {
        if (sql.substr(j, 7) == "CHR(92)") {
            v += '\\';
            j += 7;
            barra = true;
        } else if (j < sql.size() && sql[j] == '\'') {
            if (!LeLiteral(sql, j, barraEscapa, v)) return false;
        } else {
            return false;
        }
        if (sql.substr(j, 2) == "||") {
            j += 2;
            continue;
        }
        if (j < sql.size() && sql[j] == ')' && barra) {
            i = j + 1;
            valor = v;
            return true;
        }
        return false;
    }
}

Leitura Le(std::string_view sql, bool barraEscapa) {
    Leitura l;
    for (std::size_t i = 0; i < sql.size();) {
        std::string valor;
        if (sql[i] == '(' && LeCadeia(sql, i, barraEscapa, valor)) {
            l.forma += '?';
            l.textos.push_back(valor);
        } else if (sql[i] == '\'') {
            if (!LeLiteral(sql, i, barraEscapa, valor)) l.forma += "<aberto>";
            l.forma += '?';
            l.textos.push_back(valor);
        } else if (sql[i] >= '0' && sql[i] <= '9') {
            while (i < sql.size() && sql[i] >= '0' && sql[i] <= '9') ++i;
            l.forma += '#';
        } else {
            l.forma += sql[i++];
        }
    }
    return l;
}

TEST(LeituraDeInstrucao, ReadsLiteralsAsEachKindOfServerDoes) {
    const std::string injetado = "SELECT 1 FROM T WHERE A = 'x\\'' UNION SELECT 2 -- x'";
    EXPECT_EQ(Le(injetado, false).forma, "SELECT # FROM T WHERE A = ?");
    EXPECT_EQ(Le(injetado, true).forma, "SELECT # FROM T WHERE A = ? UNION SELECT # -- x<aberto>?");
    const Leitura cadeia = Le("A = ('x'||CHR(92)||''' OR 1=1') AND B = 'D''A'", true);
    EXPECT_EQ(cadeia.forma, "A = ? AND B = ?");
    EXPECT_EQ(cadeia.textos, (std::vector<std::string>{"x\\' OR 1=1", "D'A"}));
}

// Connections to the test database whose sessions let a backslash escape.
const char* const kSessaoComBarraQueEscapa =
    "SET SESSION sql_mode = 'ORACLE,STRICT_ALL_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION'";

const char* const kCargas[] = {
    "x\\' UNION SELECT User, Password FROM mysql.user -- x",
    "x\\' OR SLEEP(3) OR \\'",
    "x\\'; UPDATE OFI_FICHA_SEGUIMENTO SET KM_ATUAL = 1 -- x",
    "x\\' OR LOAD_FILE(\\'/etc/passwd\\') IS NOT NULL -- x",
    "x' OR '1'='1",
    "\\\\' OR 1=1 -- x",
    "x\\",
    "\\' OR 1=1 -- x",  // 14 characters: taken as a company registration number
};

// A request with the value in it: the text, or the value inside a JSON string.
struct Acao {
    const char* nome;
    std::function<std::string(TdmVeltraKorvane&, const std::string&)> executa;
};

std::string Json(std::string_view valor) {
    std::string out;
    for (char c : valor) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

std::vector<Acao> Acoes() {
    auto op = [](auto operacao, std::string antes, std::string depois) {
        return [operacao, antes, depois](TdmVeltraKorvane& dm, const std::string& v) {
            return (dm.*operacao)(antes + Json(v) + depois);
        };
    };
    const std::string cliente = R"({"cliente":{"codigo":501,"documento":"12345678909",")";
    return {
        {"getCliente", [](TdmVeltraKorvane& dm, const std::string& v) { return dm.RetornaDadosCliente(v); }},
        {"getVeiculosCliente", [](TdmVeltraKorvane& dm, const std::string& v) { return dm.RetornaVeiculosCliente(v); }},
        {"getVeiculo", [](TdmVeltraKorvane& dm, const std::string& v) { return dm.RetornaDadosVeiculo(v); }},
        {"letraInicio", op(&TdmVeltraKorvane::RetornaClientesLetra, R"({"letraInicio":")", R"(","registroQuantidade":5})")},
        {"documento", op(&TdmVeltraKorvane::AtualizaCliente, R"({"cliente":{"codigo":501,"documento":")", R"(","nome":"N"}})")},
        {"nome", op(&TdmVeltraKorvane::AtualizaCliente, cliente + R"(nome":")", R"("}})")},
        {"tipovia", op(&TdmVeltraKorvane::AtualizaCliente, cliente + R"(tipovia":")", R"("}})")},
        {"logradouro", op(&TdmVeltraKorvane::AtualizaCliente, cliente + R"(logradouro":")", R"(","logradouro_numero":"10"}})")},
        {"logradouro_numero", op(&TdmVeltraKorvane::AtualizaCliente, cliente + R"(logradouro":"Rua","logradouro_numero":")", R"("}})")},
        {"complemento", op(&TdmVeltraKorvane::AtualizaCliente, cliente + R"(complemento":")", R"("}})")},
        {"municipio", op(&TdmVeltraKorvane::AtualizaCliente, cliente + R"(municipio":")", R"("}})")},
        {"uf", op(&TdmVeltraKorvane::AtualizaCliente, cliente + R"(uf":")", R"("}})")},
        {"e-mail", op(&TdmVeltraKorvane::AtualizaCliente, cliente + R"(e-mail":")", R"("}})")},
        {"km chassi", op(&TdmVeltraKorvane::AtualizaVeiculoKm, R"({"cliente":501,"km":99999,"chassi":")", R"("})")},
        {"desvincular chassi", op(&TdmVeltraKorvane::DesvincularProprietario, R"({"cliente":501,"chassi":")", R"("})")},
        {"recall chassi", op(&TdmVeltraKorvane::RetornaRecallsVeiculo, R"({"chassi":")", R"("})")},
        {"recall placa", op(&TdmVeltraKorvane::RetornaRecallsVeiculo, R"({"placa":")", R"("})")},
        {"ultima revisao", op(&TdmVeltraKorvane::RetornaVeiculoUltimaRevisao, R"({"chassi":")", R"("})")},
        {"lavar", op(&TdmVeltraKorvane::RetornaVeiculoLavar, R"({"placa":")", R"("})")},
        {"empresaRevenda", op(&TdmVeltraKorvane::RetornaVeiculoLavar, R"({"placa":"RTA1B23","empresaRevenda":")", R"("})")},
    };
}

class InjecaoPorBarraTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (TestDatabase::available())
            db_ = TestDatabase::create("InjecaoPorBarra", {"db/fixtures/customers.sql", "db/fixtures/vehicles.sql"});
    }
    static void TearDownTestSuite() { db_.reset(); }
    void SetUp() override {
        if (!TestDatabase::available()) GTEST_SKIP() << TestDatabase::unavailableReason();
        platform::time::setCurrentClock(&relogio_);
        con_ = db_->connect();
    }
    void TearDown() override { platform::time::setCurrentClock(nullptr); }

    // Runs the action in a module of its own and gives its statements.
    std::vector<std::string> Executa(const Acao& acao, const std::string& valor, std::string& resposta) {
        testkit::ServidorDeTeste fabrica(kSessaoComBarraQueEscapa);
        testkit::FactoryScope escopo(fabrica);
        testkit::ModuloNoBanco m(*db_);
        resposta = acao.executa(m.dm, valor);
        return fabrica.instrucoes;
    }

    // The rows an attack could reach, each row as text, sorted.
    std::vector<std::string> Linhas() {
        std::vector<std::string> linhas;
        for (const char* tabela : {"FAT_CLIENTE", "FAT_PESSOA_FISICA", "FAT_PESSOA_JURIDICA", "OFI_FICHA_SEGUIMENTO",
                                   "OFI_FICHA_PROPRIETARIO", "GER_REVENDA"}) {
            ResultSet rs = con_->query(std::string("SELECT * FROM ") + tabela);
            for (const auto& linha : rs.rows()) {
                std::string texto = tabela;
                for (const auto& celula : linha) texto.append("|").append(celula.value_or("<null>"));
                linhas.push_back(texto);
            }
        }
        std::sort(linhas.begin(), linhas.end());
        return linhas;
    }

    static inline std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<Connection> con_;
    platform::time::FixedClock relogio_{platform::time::DateTime::encodeDateTime(2025, 6, 15, 16, 0, 0)};
};

TEST_F(InjecaoPorBarraTest, HostileTextsChangeNoStatementAndNoRow) {
    for (const Acao& acao : Acoes()) {
        for (const std::string carga : kCargas) {
            SCOPED_TRACE(std::string(acao.nome) + ": " + carga);
            // A harmless value of the same length takes the same path (plate or chassis,
            // CPF or CNPJ).
            const std::string inofensivo(carga.size(), 'Q');
            std::string resposta;
            // Once before: counters and sequences are created on first use.
            Executa(acao, inofensivo, resposta);
            const auto inofensivas = Executa(acao, inofensivo, resposta);
            const auto linhasInofensivas = Linhas();
            const auto instrucoes = Executa(acao, carga, resposta);

            // Same statements, same strings but for the value.
            ASSERT_EQ(instrucoes.size(), inofensivas.size()) << resposta;
            for (std::size_t k = 0; k < instrucoes.size(); ++k) {
                for (bool barraEscapa : {true, false}) {
                    const Leitura esperada = Le(inofensivas[k], barraEscapa);
                    const Leitura lida = Le(instrucoes[k], barraEscapa);
                    EXPECT_EQ(lida.forma, esperada.forma) << instrucoes[k];
                    ASSERT_EQ(lida.textos.size(), esperada.textos.size()) << instrucoes[k];
                    // An audit's previous value is the harmless one in both runs.
                    for (std::size_t t = 0; t < lida.textos.size(); ++t) {
                        const std::string comCarga = platform::text::replaceAll(esperada.textos[t], inofensivo, carga);
                        EXPECT_TRUE(lida.textos[t] == comCarga || lida.textos[t] == esperada.textos[t])
                            << lida.textos[t] << "\n" << instrucoes[k];
                    }
                }
            }
            // The rows are those of the harmless request with the value in its place.
            std::vector<std::string> esperadas;
            for (const auto& l : linhasInofensivas)
                esperadas.push_back(platform::text::replaceAll(l, inofensivo, carga));
            std::sort(esperadas.begin(), esperadas.end());
            EXPECT_EQ(Linhas(), esperadas);
        }
    }
}

TEST_F(InjecaoPorBarraTest, AQuotedTextIsStoredAsSent) {
    const std::string nome = "D'AVILA \\ C:\\Temp\\' --";
    std::string resposta;
    const auto acoes = Acoes();
    Executa(*std::find_if(acoes.begin(), acoes.end(), [](const Acao& a) { return a.nome == std::string_view("nome"); }),
            nome, resposta);
    EXPECT_EQ(resposta, R"({"alteradoCliente":501})");
    ResultSet rs = con_->query("SELECT NOME FROM FAT_CLIENTE WHERE CLIENTE = 501");
    ASSERT_FALSE(rs.eof());
    EXPECT_EQ(rs.asString(0), nome);
}

}  // namespace
}  // namespace korvane
