// Customer writes: the update with its audit trail, the channel consent and new customers.
#include <optional>
#include <string_view>
#include <vector>

#include "data_module.h"
#include "date_routines.h"
#include "operation_form.h"
#include "records/customer_lookup.h"
#include "records/customer_record.h"
#include "records/sql_values.h"
#include "text/encoding.h"
#include "time/clock.h"

namespace korvane {

namespace {

using platform::db::ResultSet;

// The keys an update may carry, in the order their audit lines are written: the column
// (address columns take the address kind's suffix), its position in the row read (address
// columns: after the kind's first column) and, for a number, the digits its column holds.
struct ChaveCliente {
    const char* chave;
    const char* coluna;
    bool endereco;
    std::size_t posicao;
    int digitos;  // 0: a text column
};
constexpr ChaveCliente kChaves[] = {
    {"nome", "NOME", false, 1, 0},           {"tipovia", "TIPOVIA", true, 0, 0},
    {"logradouro", "LOGRADOURO", true, 1, 0}, {"complemento", "COMPLEMENTO", true, 2, 0},
    {"municipio", "MUNICIPIO", true, 3, 0},   {"uf", "UF", true, 4, 0},
    {"cep", "CEP", true, 5, 8},               {"e-mail", "E_MAIL_CASA", false, 19, 0},
    {"ddd_telefone", "DDD_TELEFONE", false, 2, 4}, {"telefone", "TELEFONE", false, 3, 10},
    {"ddd_celular", "DDD_CELULAR", false, 4, 4},   {"celular", "CELULAR", false, 5, 10},
};

// A phone or postal code as the number it writes: digits with the usual blanks, dashes,
// points and brackets ("(19) 3234-5678", "13.025-000"), at least one digit and no more than
// the column holds. Anything else is no number for that column.
std::optional<long long> NumeroDaColuna(const std::string& texto, int digitos) {
    const std::string t = platform::text::trim(texto);
    std::string numero;
    for (char c : t) {
        if (c >= '0' && c <= '9') {
            if (!(numero.empty() && c == '0')) numero += c;
        } else if (c != ' ' && c != '-' && c != '.' && c != '(' && c != ')') {
            return std::nullopt;
        }
    }
    if (t.empty() || t.front() == '-' || ApenasDigitos(t).empty()) return std::nullopt;
    if (static_cast<int>(numero.size()) > digitos) return std::nullopt;
    return numero.empty() ? 0 : std::stoll(numero);
}

// What the request asks to change, read and checked before any statement runs.
struct Alteracao {
    const ChaveCliente* chave;
    std::string auditado;  // the new value as the audit line shows it
    std::string gravado;   // the value the column receives, quoted when a text
};

std::vector<Alteracao> LeAlteracoes(const platform::json::Value& cliente, std::string& recusas) {
    std::vector<Alteracao> alteracoes;
    for (const ChaveCliente& chave : kChaves) {
        if (!TemChave(cliente, chave.chave)) continue;
        std::string valor = TextoDaChave(cliente, chave.chave);
        if (chave.digitos > 0) {
            const std::optional<long long> numero = NumeroDaColuna(valor, chave.digitos);
            if (!numero) {
                recusas += std::string("Campo ") + chave.chave + " nao alterado: valor invalido! ";
                continue;
            }
            valor = std::to_string(*numero);
            alteracoes.push_back({&chave, valor, valor});
        } else if (std::string_view(chave.chave) == "logradouro" && TemChave(cliente, "logradouro_numero")) {
            const std::string numero = TextoDaChave(cliente, "logradouro_numero");
            alteracoes.push_back({&chave, valor + " " + numero, valor + ", " + numero});
        } else {
            alteracoes.push_back({&chave, valor, valor});
        }
    }
    return alteracoes;
}

}  // namespace

std::string TdmVeltraKorvane::AtualizaCliente(const std::string& pParametros) {
    Value parametros = LeParametros(pParametros);
    Value resposta = Value::object();
    try {
        Value cliente = Value::object();
        if (const Value* c = parametros.find("cliente"); c && c->isObject()) cliente = *c;
        const long long codigo = InteiroDaChave(cliente, "codigo", 0);
        const std::string documento = TextoDaChave(cliente, "documento");
        std::string recusas;
        LeAlteracoes(cliente, recusas);  // refuses a malformed request before any statement
        const long long encontrado = BuscaClientePorDocumento(documento);
        GravaLogEmpresaRevenda();
        // A document that finds nobody never reaches customer 0.
        if (encontrado <= 0 || codigo != encontrado) {
            resposta.add("resposta", "cliente nao encontrado");
            return Serializa(resposta);
        }
        std::string mensagem;
        const long long r = GravaAlteracaoCliente(iPvEmpresa, iPvRevenda, mensagem, cliente, codigo);
        if (r <= 0) {
            resposta.add("resposta", mensagem);
        } else {
            resposta.add("alteradoCliente", Value::integer(r));
            // Values that are no number for their column left it as it was.
            if (!recusas.empty()) resposta.add("resposta", recusas);
        }
    } catch (const std::exception& e) {
        AdicionaErro(resposta, e);
    }
    return Serializa(resposta);
}

long long TdmVeltraKorvane::GravaAlteracaoCliente(int pEmpresa, int pRevenda, std::string& pMensagem,
                                                  const platform::json::Value& pCliente, long long pCodigo) {
    std::string recusas;
    const std::vector<Alteracao> alteracoes = LeAlteracoes(pCliente, recusas);
    platform::db::Connection& con = conVeltraKorvane();
    const std::string codigo = std::to_string(pCodigo);

    ResultSet revenda = con.query("SELECT USUARIO_FLYCHAT, DEPARTAMENTO_FLYCHAT, MOTIVO_FLYCHAT FROM GER_REVENDA WHERE EMPRESA = " +
                                  std::to_string(pEmpresa) + " AND REVENDA = " + std::to_string(pRevenda));
    const long long usuario = revenda.eof() ? 0 : revenda.asInteger(0);
    const long long motivo = revenda.eof() ? 0 : revenda.asInteger(2);

    // Numbers first, each in its own transaction on the second session: the writes below
    // then hold no numerator lock, and a failure only leaves a gap in the numbering.
    ResultSet numerador = con.query("SELECT PROXIMO_NUMERO FROM GER_NUMERADOR WHERE EMPRESA = " +
                                    std::to_string(iPvEmpresa) + " AND REVENDA = " + std::to_string(iPvRevenda) +
                                    " AND TABELA = 'FLY_CLIENTE'");
    if (numerador.eof())
        con.execute("INSERT INTO GER_NUMERADOR (EMPRESA, REVENDA, TABELA, NUMERADOR, PROXIMO_NUMERO) VALUES (" +
                    std::to_string(iPvEmpresa) + ", " + std::to_string(iPvRevenda) + ", 'FLY_CLIENTE', 'ID', 1)");
    const long long logId =
        ProximoNumero(conSQLConnetion(), iPvEmpresa, iPvRevenda, "LOG_CADASTROS", "GER_LOG_CADASTROS", 1, true);
    const long long flyId = ProximoNumero(conSQLConnetion(), iPvEmpresa, iPvRevenda, "ID", "FLY_CLIENTE", 1, true);

    const platform::time::DateTime agora = platform::time::currentClock().now();
    platform::db::Transaction transacao(con);
    // The row is read under a lock held to the commit: a concurrent update waits, so every
    // audit line's previous value is the one it replaced.
    const std::string colunas =
        "SELECT CLIENTE, NOME, DDD_TELEFONE, TELEFONE, DDD_CELULAR, CELULAR, ENDERECO_COBRANCA, "
        "TIPOVIA_ENTREGA, LOGRADOURO_ENTREGA, COMPLEMENTO_ENTREGA, MUNICIPIO_ENTREGA, UF_ENTREGA, CEP_ENTREGA, "
        "TIPOVIA_COBRANCA, LOGRADOURO_COBRANCA, COMPLEMENTO_COBRANCA, MUNICIPIO_COBRANCA, UF_COBRANCA, CEP_COBRANCA, "
        "E_MAIL_CASA FROM FAT_CLIENTE";
    ResultSet atual = con.query(Banco() == 2 ? colunas + " WITH (UPDLOCK, ROWLOCK) WHERE CLIENTE = " + codigo
                                             : colunas + " WHERE CLIENTE = " + codigo + " FOR UPDATE");
    if (atual.eof()) {
        transacao.rollback();
        pMensagem += "Cliente não alterado! ";
        return -1;
    }
    const bool entrega = atual.asInteger(6) == 1;
    const std::string sufixo = entrega ? "_ENTREGA" : "_COBRANCA";
    const std::size_t base = entrega ? 7 : 13;
    // The current value of a key's column: texts as read, numbers as integers (null 0).
    auto anterior = [&](const ChaveCliente& c) {
        const std::size_t coluna = c.endereco ? base + c.posicao : c.posicao;
        return c.digitos > 0 ? std::to_string(atual.asInteger(coluna)) : atual.asString(coluna);
    };

    con.execute("INSERT INTO GER_LOG_CADASTROS (LOG_CADASTROS, EMPRESA, REVENDA, USUARIO, DTA_ALTERACAO, TIPO_ALTERACAO, "
                "TABELA) VALUES (" + std::to_string(logId) + ", " + std::to_string(pEmpresa) + ", " +
                std::to_string(pRevenda) + ", " + std::to_string(usuario) + ", " + DataSQLPorDriver(sPvBanco, agora) +
                ", 'A', 'FAT_CLIENTE')");
    std::string atribuicoes;
    for (const Alteracao& a : alteracoes) {
        const std::string coluna = std::string(a.chave->coluna) + (a.chave->endereco ? sufixo : "");
        GravaLogCadastroItem(logId, pCodigo, motivo, a.auditado, anterior(*a.chave), coluna);
        // Only the keys the request holds change their columns; the rest stay as stored.
        if (!atribuicoes.empty()) atribuicoes += ", ";
        atribuicoes += coluna + " = " + (a.chave->digitos > 0 ? a.gravado : TextoSQL(a.gravado, sPvBanco));
    }
    if (!atribuicoes.empty()) con.execute("UPDATE FAT_CLIENTE SET " + atribuicoes + " WHERE CLIENTE = " + codigo);
    con.execute("INSERT INTO FLY_CLIENTE (ID, CLIENTE, ATUALIZADO) VALUES (" + std::to_string(flyId) + ", " + codigo +
                ", " + DataSQLPorBanco(Banco(), agora) + ")");
    transacao.commit();
    pMensagem += recusas + "Cliente alterado! ";
    return pCodigo;
}

void TdmVeltraKorvane::GravaLogCadastroItem(long long pLogId, long long pCliente, long long pMotivo,
                                            const std::string& pValorAtual, const std::string& pValorAnterior,
                                            const std::string& pCampo) {
    conVeltraKorvane().execute(
        "INSERT INTO GER_LOG_CADASTROS_ITENS (LOG_CADASTROS, CAMPO, VALOR_ANTERIOR, VALOR_ATUAL, CONTEUDO_CHAVE, MOTIVO) "
        "VALUES (" + std::to_string(pLogId) + ", " + TextoSQL(pCampo, sPvBanco) + ", " + TextoSQL(pValorAnterior, sPvBanco) + ", " +
        TextoSQL(pValorAtual, sPvBanco) + ", " + std::to_string(pCliente) + ", " + std::to_string(pMotivo) + ")");
}

void TdmVeltraKorvane::AtualizaAceitaContatoCanal(long long pCliente, bool pAceita) {
    conVeltraKorvane().execute(std::string("UPDATE FAT_CLIENTE SET ACEITA_CONTATO_FLYCHAT = ") + (pAceita ? "'S'" : "'N'") +
                               " WHERE CLIENTE = " + std::to_string(pCliente));
}

long long TdmVeltraKorvane::CadastraClienteNovo(int pEmpresa, int pRevenda, const std::string& pDocumento,
                                                const std::string& pNome, const std::string& pDddTelefone,
                                                const std::string& pTelefone, const std::string& pEmail,
                                                const std::string& pDddCelular, const std::string& pCelular,
                                                bool pAceitaContato, std::string& pMensagens) {
    TCliente cliente;
    cliente.Conexao = &conVeltraKorvane();
    cliente.Banco = sPvBanco;
    cliente.Empresa = pEmpresa;
    cliente.Revenda = pRevenda;
    cliente.documento = pDocumento;
    cliente.nome = pNome;
    cliente.dddTelefone = pDddTelefone;
    cliente.telefone = pTelefone;
    cliente.dddCelular = pDddCelular;
    cliente.celular = pCelular;
    cliente.email = pEmail;
    cliente.AceitaContato = pAceitaContato;
    cliente.ValidarParametros();
    cliente.TesteUnit = bPbModoDebug;
    long long resultado = -1;
    if (cliente.Mensagem.empty()) {
        // Customer numbers are one series for the whole group: always company 1, branch 1.
        const long long numero = ProximoNumero(conSQLConnetion(), 1, 1, "CLIENTE", "FAT_CLIENTE", 1, true);
        resultado = cliente.Incluir(numero);
    }
    pMensagens += cliente.Mensagem;
    if (bPbModoDebug) sPvTesteSQL += cliente.TesteSql;
    return resultado;
}

}  // namespace korvane
