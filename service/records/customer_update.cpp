// Customer writes: the update with its audit trail, the channel consent and new customers.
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

// One column the update may change: the request key, the column, its value as read and
// whether the statement writes it as a number.
struct CampoCliente {
    const char* chave;
    std::string coluna;
    std::string atual;
    bool numero;
};

// Phones and postal codes are numbers in the DMS; "01234-567" means 1234567, not 0.
long long NumeroDoTexto(const std::string& texto) {
    return platform::text::toIntDef(ApenasDigitos(texto), 0);
}

}  // namespace

std::string TdmVeltraKorvane::AtualizaCliente(const std::string& pParametros) {
    Value parametros = LeParametros(pParametros);
    Value resposta = Value::object();
    try {
        Value cliente = Value::object();
        if (const Value* c = parametros.find("cliente"); c && c->isObject()) cliente = *c;
        const long long codigo = InteiroDaChave(cliente, "codigo", 0);
        const long long encontrado = BuscaClientePorDocumento(TextoDaChave(cliente, "documento"));
        GravaLogEmpresaRevenda();
        // A document that finds nobody never reaches customer 0.
        if (encontrado <= 0 || codigo != encontrado) {
            resposta.add("resposta", "cliente nao encontrado");
            return Serializa(resposta);
        }
        std::string mensagem;
        const long long r = GravaAlteracaoCliente(iPvEmpresa, iPvRevenda, mensagem, cliente, codigo);
        if (r <= 0)
            resposta.add("resposta", mensagem);
        else
            resposta.add("alteradoCliente", Value::integer(r));
    } catch (const std::exception& e) {
        AdicionaErro(resposta, e);
    }
    return Serializa(resposta);
}

long long TdmVeltraKorvane::GravaAlteracaoCliente(int pEmpresa, int pRevenda, std::string& pMensagem,
                                                  const platform::json::Value& pCliente, long long pCodigo) {
    platform::db::Connection& con = conVeltraKorvane();
    const std::string codigo = std::to_string(pCodigo);
    ResultSet atual = con.query(
        "SELECT CLIENTE, NOME, DDD_TELEFONE, TELEFONE, DDD_CELULAR, CELULAR, ENDERECO_COBRANCA, "
        "TIPOVIA_ENTREGA, LOGRADOURO_ENTREGA, COMPLEMENTO_ENTREGA, MUNICIPIO_ENTREGA, UF_ENTREGA, CEP_ENTREGA, "
        "TIPOVIA_COBRANCA, LOGRADOURO_COBRANCA, COMPLEMENTO_COBRANCA, MUNICIPIO_COBRANCA, UF_COBRANCA, CEP_COBRANCA, "
        "E_MAIL_CASA FROM FAT_CLIENTE WHERE CLIENTE = " + codigo);
    if (atual.eof()) {
        pMensagem += "Cliente não alterado! ";
        return -1;
    }
    const bool entrega = atual.asInteger(6) == 1;
    const std::string sufixo = entrega ? "_ENTREGA" : "_COBRANCA";
    const std::size_t base = entrega ? 7 : 13;
    auto inteiro = [&atual](std::size_t col) { return std::to_string(atual.asInteger(col)); };
    std::vector<CampoCliente> campos = {
        {"nome", "NOME", atual.asString(1), false},
        {"tipovia", "TIPOVIA" + sufixo, atual.asString(base), false},
        {"logradouro", "LOGRADOURO" + sufixo, atual.asString(base + 1), false},
        {"complemento", "COMPLEMENTO" + sufixo, atual.asString(base + 2), false},
        {"municipio", "MUNICIPIO" + sufixo, atual.asString(base + 3), false},
        {"uf", "UF" + sufixo, atual.asString(base + 4), false},
        {"cep", "CEP" + sufixo, inteiro(base + 5), true},
        {"e-mail", "E_MAIL_CASA", atual.asString(19), false},
        {"ddd_telefone", "DDD_TELEFONE", inteiro(2), true},
        {"telefone", "TELEFONE", inteiro(3), true},
        {"ddd_celular", "DDD_CELULAR", inteiro(4), true},
        {"celular", "CELULAR", inteiro(5), true},
    };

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
    con.execute("INSERT INTO GER_LOG_CADASTROS (LOG_CADASTROS, EMPRESA, REVENDA, USUARIO, DTA_ALTERACAO, TIPO_ALTERACAO, "
                "TABELA) VALUES (" + std::to_string(logId) + ", " + std::to_string(pEmpresa) + ", " +
                std::to_string(pRevenda) + ", " + std::to_string(usuario) + ", " + DataSQLPorDriver(sPvBanco, agora) +
                ", 'A', 'FAT_CLIENTE')");
    std::string atribuicoes;
    for (const CampoCliente& campo : campos) {
        if (!TemChave(pCliente, campo.chave)) continue;
        std::string auditado = TextoDaChave(pCliente, campo.chave);
        std::string gravado = auditado;
        if (campo.numero) {
            auditado = gravado = std::to_string(NumeroDoTexto(auditado));
        } else if (std::string_view(campo.chave) == "logradouro" && TemChave(pCliente, "logradouro_numero")) {
            const std::string numero = TextoDaChave(pCliente, "logradouro_numero");
            auditado = gravado + " " + numero;
            gravado = gravado + ", " + numero;
        }
        GravaLogCadastroItem(logId, pCodigo, motivo, auditado, campo.atual, campo.coluna);
        // Only the keys the request holds change their columns; the rest stay as stored.
        if (!atribuicoes.empty()) atribuicoes += ", ";
        atribuicoes += campo.coluna + " = " + (campo.numero ? gravado : TextoSQL(gravado, sPvBanco));
    }
    if (!atribuicoes.empty()) con.execute("UPDATE FAT_CLIENTE SET " + atribuicoes + " WHERE CLIENTE = " + codigo);
    con.execute("INSERT INTO FLY_CLIENTE (ID, CLIENTE, ATUALIZADO) VALUES (" + std::to_string(flyId) + ", " + codigo +
                ", " + DataSQLPorBanco(Banco(), agora) + ")");
    transacao.commit();
    pMensagem += "Cliente alterado! ";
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
