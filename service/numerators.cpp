// Record numbers: the counter row of GER_NUMERADOR (updated under its row lock, up to ten
// attempts) or, for a few tables on Oracle and SQL Server 2012 and later, a sequence per
// company and branch.
#include "numerators.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "data_module.h"
#include "db/db_error.h"
#include "integration/remote_methods.h"
#include "records/sql_values.h"
#include "sys/blocking_call.h"
#include "text/encoding.h"
#include "time/datetime.h"

namespace korvane {

namespace {

using platform::db::Connection;
using platform::db::DbError;
using platform::db::ResultSet;
using platform::db::Transaction;

// Every try at a block of a sequence was broken into by other sessions.
class BlocoInterrompido : public DbError {
public:
    using DbError::DbError;
};

// The name becomes part of DDL and of unquoted statements: letters, digits and '_' only.
void ValidaNomeDaSequencia(const std::string& pNome) {
    auto letra = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    bool ok = !pNome.empty() && letra(pNome.front());
    for (char c : pNome) ok = ok && (letra(c) || (c >= '0' && c <= '9') || c == '_');
    if (!ok) throw std::invalid_argument("Nome de sequência inválido: " + pNome);
}

int VersaoDoSqlServer(Connection& pConexao) {
    ResultSet rs = pConexao.query("select SERVERPROPERTY('productversion') VERSAO");
    if (rs.eof()) return -1;
    const std::string versao = rs.asString("VERSAO");
    const std::size_t ponto = versao.find('.');
    if (ponto == std::string::npos) return -1;
    const std::string principal = versao.substr(0, ponto);
    long long valor = 0;
    if (!platform::text::tryToInt(principal, valor) || valor < INT32_MIN || valor > INT32_MAX)
        throw platform::time::ConvertError("'" + principal + "' is not a valid integer value");
    return static_cast<int>(valor);
}

class Reserva {
public:
    Reserva(Connection& pConexao, int pEmpresa, int pRevenda, const std::string& pNumerador,
            const std::string& pTabela, int pQuantidade, bool pUsaTransacao, const EsperaNumerador& pEspera)
        : con_(pConexao), empresa_(pEmpresa), revenda_(pRevenda), numerador_(pNumerador), tabela_(pTabela),
          quantidade_(pQuantidade), espera_(pEspera),
          // Without a transaction of its own or of the caller, the update and the re-read
          // would not be one unit and two sessions could read the same number.
          transacao_(pUsaTransacao || !pConexao.inTransaction()),
          where_(" where EMPRESA   = " + std::to_string(pEmpresa) + " and   REVENDA   = " +
                 std::to_string(pRevenda) + " and   NUMERADOR = " + TextoSQL(pNumerador, pConexao.kind()) +
                 " and   TABELA    = " + TextoSQL(pTabela, pConexao.kind())) {}

    long long Executa() {
        dialeto_ = DialetoDoNomeDoDriver(con_.kind());
        const int versao = dialeto_ == "SQLSERVER" ? VersaoDoSqlServer(con_) : -1;
        const bool tabelaComSequencia =
            tabela_ == "GER_LOG_CADASTROS" || tabela_ == "GER_OPERACAO" || tabela_ == "CAC_CONTATO";
        if (tabelaComSequencia && (dialeto_ == "ORACLE" || (dialeto_ == "SQLSERVER" && versao > 10)))
            return PelaSequencia();
        return PeloNumerador();
    }

private:
    void Inicia(std::optional<Transaction>& t) {
        if (transacao_) t.emplace(con_);
    }

    long long PeloNumerador() {
        const std::string consulta = "select PROXIMO_NUMERO from GER_NUMERADOR" + where_;
        if (!con_.query(consulta).eof()) return AtualizaContador();
        try {
            return CriaContador();
        } catch (const DbError&) {
            // Another session created the row first (its key is taken): count on from it.
            if (con_.query(consulta).eof()) throw;
        }
        return AtualizaContador();
    }

    long long AtualizaContador() {
        const std::string update = "update GER_NUMERADOR set PROXIMO_NUMERO = PROXIMO_NUMERO + " +
                                   std::to_string(quantidade_) + where_;
        std::string ultimoErro;
        for (int tentativa = 1; tentativa <= kTentativasNumerador; ++tentativa) {
            std::optional<Transaction> t;
            Inicia(t);
            try {
                con_.execute(update);
            } catch (const DbError& e) {
                ultimoErro = e.what();
                if (t) {
                    try { t->rollback(); } catch (const DbError&) {}
                }
                t.reset();
                if (tentativa < kTentativasNumerador) espera_(kEsperaNumerador);
                continue;
            }
            ResultSet rs = con_.query("select PROXIMO_NUMERO from GER_NUMERADOR " + where_);
            // The row vanished between the first read and the update: nothing was reserved.
            if (rs.eof())
                throw DbError("Numerador " + numerador_ + " da tabela " + tabela_ + " não encontrado para empresa " +
                              std::to_string(empresa_) + " e revenda " + std::to_string(revenda_));
            const long long proximo = rs.asInteger(0);
            if (t) t->commit();
            return proximo - quantidade_;
        }
        throw DbError("Não foi possível reservar o número do numerador " + numerador_ + " da tabela " + tabela_ +
                      " (empresa " + std::to_string(empresa_) + ", revenda " + std::to_string(revenda_) + ") após " +
                      std::to_string(kTentativasNumerador) + " tentativas: " + ultimoErro);
    }

    void Insere(long long pProximo, bool pSemBranco) {
        std::optional<Transaction> t;
        Inicia(t);
        con_.execute(std::string("insert into GER_NUMERADOR values") + (pSemBranco ? "(" : " (") +
                     std::to_string(empresa_) + "," + std::to_string(revenda_) + "," + TextoSQL(numerador_, con_.kind()) + "," +
                     TextoSQL(tabela_, con_.kind()) + "," + std::to_string(pProximo) + ")");
        if (t) t->commit();
    }

    long long CriaContador() {
        if (tabela_ == "FAT_NFSE" && numerador_ == "LOTE") {
            // A new branch continues the lot numbers of branch 1.
            ResultSet rs = con_.query(" select PROXIMO_NUMERO   from GER_NUMERADOR  where EMPRESA   = " +
                                      std::to_string(empresa_) + "    and REVENDA   = 1" +
                                      "    and NUMERADOR = " + TextoSQL(numerador_, con_.kind()) +
                                      "    and TABELA    = " + TextoSQL(tabela_, con_.kind()));
            if (!rs.eof()) {
                const long long base = rs.asInteger(0);
                Insere(base + quantidade_, true);
                return base;
            }
            Insere(quantidade_ + 1, true);
            return 1;
        }
        Insere(quantidade_ + 1, false);
        return 1;
    }

    long long PelaSequencia() {
        const std::string nome = tabela_ + "E" + std::to_string(empresa_) + "R" + std::to_string(revenda_);
        ValidaNomeDaSequencia(nome);
        const bool sqlServer = dialeto_ == "SQLSERVER";
        const std::string busca =
            sqlServer ? "select NAME from SYS.SEQUENCES where NAME = '" + nome + "'"
                      : "select SEQUENCE_NAME from USER_SEQUENCES where SEQUENCE_NAME = '" + nome + "'";
        const std::string proximo = sqlServer ? "select next value for " + nome + " PROXIMO_NUMERO"
                                              : "select " + nome + ".nextval PROXIMO_NUMERO" + " from dual";
        // Each draw owns the number just below it. A block is ours only when our last
        // quantity draws ran consecutively; a session drawing in between takes part of it,
        // so the block is drawn again (quantity 1 always succeeds at once).
        auto sorteia = [&](int vezes) {
            std::vector<long long> valores;
            for (int tentativa = 1; tentativa <= kTentativasNumerador; ++tentativa) {
                for (int i = 0; i < vezes; ++i) {
                    ResultSet rs = con_.query(proximo);
                    if (rs.eof()) throw DbError("A sequência " + nome + " não devolveu valor");
                    valores.push_back(rs.asInteger(0));
                }
                const long long ultimo = valores.back();
                if (ultimo - valores[valores.size() - quantidade_] == quantidade_ - 1) return ultimo - quantidade_;
                vezes = quantidade_;
            }
            throw BlocoInterrompido("Não foi possível reservar " + std::to_string(quantidade_) +
                                    " números consecutivos da sequência " + nome + " após " +
                                    std::to_string(kTentativasNumerador) + " tentativas");
        };
        if (!con_.query(busca).eof()) return sorteia(quantidade_);

        const std::string condicao =
            tabela_ == "CAC_CONTATO"
                ? " where EMPRESA   = " + std::to_string(empresa_) + " and   REVENDA   = " + std::to_string(revenda_) +
                      " and   TABELA    = " + TextoSQL(tabela_, con_.kind())
                : where_;
        ResultSet contador = con_.query("select PROXIMO_NUMERO from GER_NUMERADOR" + condicao);
        const long long inicio = contador.eof() ? 1 : contador.asInteger(0) + 1;
        std::string erroCriacao;
        try {
            con_.execute("create sequence " + nome + " minvalue 1" + " maxvalue 999999999" + " start with " +
                         std::to_string(inicio) + " increment by 1" + " cache 20");
        } catch (const DbError& e) {
            erroCriacao = e.what();
        }
        if (!erroCriacao.empty()) {
            // Another session may have created it first; the catalogue can lag behind its
            // creation, so drawing from it is the test.
            try {
                return sorteia(quantidade_);
            } catch (const BlocoInterrompido&) {
                throw;
            } catch (const DbError&) {
                throw DbError(erroCriacao);
            }
        }
        // One extra draw so that the next caller's "last value minus quantity" starts after
        // this block.
        return sorteia(quantidade_ + 1);
    }

    Connection& con_;
    int empresa_;
    int revenda_;
    const std::string& numerador_;
    const std::string& tabela_;
    int quantidade_;
    const EsperaNumerador& espera_;
    bool transacao_;
    std::string where_;
    std::string dialeto_;
};

}  // namespace

void EsperaReal(std::chrono::milliseconds pTempo) {
    platform::sys::aboutToBlock(platform::sys::Wait::Database);
    std::this_thread::sleep_for(pTempo);
}

std::string DialetoDoNomeDoDriver(const std::string& pNome) {
    if (pNome == "MSSQL" || pNome == "DevartSQLServer") return "SQLSERVER";
    if (pNome == "ORACLE" || pNome == "DevartOracle") return "ORACLE";
    if (pNome == "Firebird" || pNome == "DevartInterBase") return "INTERBASE";
    return pNome;
}

long long ReservaNumeros(Connection& pConexao, int pEmpresa, int pRevenda, const std::string& pNumerador,
                         const std::string& pTabela, int pQuantidade, bool pUsaTransacao,
                         const EsperaNumerador& pEspera) {
    if (pQuantidade < 1)
        throw std::invalid_argument("Quantidade de números inválida: " + std::to_string(pQuantidade));
    // The remote application-server mode is never selected in this service.
    if (ModoConexaoRemoto())
        throw DbError("Modo de conexão " + std::string(kModoConexaoRemoto) + " não suportado");
    return Reserva(pConexao, pEmpresa, pRevenda, pNumerador, pTabela, pQuantidade, pUsaTransacao, pEspera).Executa();
}

long long TdmVeltraKorvane::ProximoNumero(platform::db::Connection& pConexao, int pEmpresa, int pRevenda,
                                          const std::string& pNumerador, const std::string& pTabela,
                                          int pQuantidade, bool pUsaTransacao) {
    return ReservaNumeros(pConexao, pEmpresa, pRevenda, pNumerador, pTabela, pQuantidade, pUsaTransacao, EsperaReal);
}

std::string TdmVeltraKorvane::DialetoDoDriver(platform::db::Connection& pConexao) const {
    return DialetoDoNomeDoDriver(pConexao.kind());
}

}  // namespace korvane
