/*
 * Registers a booking's new customer. ValidaClienteNovo runs the customer record's own checks on a
 * record built from the context and the request. For the appointment writer,
 * ConfereClienteDoGravador reads the branch's values and checks the fields, and
 * RegistraClienteDoGravador then writes the rows through ClienteNaVez, which may return an
 * existing customer instead. The document's length decides between person and company everywhere.
 */
#include "scheduling/cliente_do_agendamento.h"

#include "records/customer_record.h"
#include "records/sql_values.h"

namespace korvane::scheduling {

namespace {

using platform::db::ResultSet;

// Scope, connection and dry-run flag come from the context and the contact fields from the
// request; contact acceptance is always set true.
TCliente Cliente(const RegistroCliente& r, const ClienteNovo& c) {
    TCliente cliente;
    cliente.Conexao = r.conexao;
    cliente.Banco = r.banco;
    cliente.Empresa = r.empresa;
    cliente.Revenda = r.revenda;
    cliente.documento = c.documento;
    cliente.nome = c.nome;
    cliente.dddTelefone = c.dddTelefone;
    cliente.telefone = c.telefone;
    cliente.dddCelular = c.dddCelular;
    cliente.celular = c.celular;
    cliente.email = c.email;
    cliente.AceitaContato = true;
    cliente.TesteUnit = r.testeUnit;
    return cliente;
}

// Up to 11 characters counts as a natural person and anything longer as a company, so a
// 14-character document gets the company row.
bool PessoaFisica(const ClienteNovo& c) { return c.documento.size() <= 11; }

// A checked telephone field quoted, or NULL (what an empty quoted text is to Oracle) when it
// has no digit.
std::string NumeroEntreAspas(const std::string& texto, const std::string& banco) {
    const std::string numero = TelefoneOuNull(texto);
    return numero == "NULL" ? numero : TextoSQL(numero, banco);
}

}  // namespace

std::string ValidaClienteNovo(const RegistroCliente& r, const ClienteNovo& c) {
    TCliente cliente = Cliente(r, c);
    cliente.ValidarParametros();
    return cliente.Mensagem;
}

long long ClienteNaVez(const RegistroCliente& r, const std::string& documento,
                       const std::function<long long()>& pRegistra) {
    if (!r.testeUnit) {
        if (r.conexao) AguardaVezDeCadastrarCliente(*r.conexao, r.banco, r.empresa, r.revenda);
        // The lookup runs only after the wait and only for a non-empty document; any positive
        // number it finds is returned without calling pRegistra.
        if (!documento.empty()) {
            if (const long long existente = r.buscaDocumento(documento); existente > 0) return existente;
        }
    }
    return pRegistra();
}

std::optional<ParametrosDoCliente> ConfereClienteDoGravador(const RegistroCliente& r, const ClienteNovo& c,
                                                            std::string& mensagens) {
    // The scope text closes the EMPRESA condition and opens the REVENDA one, so both queries
    // filter by company and branch.
    const std::string escopo = std::to_string(r.empresa) + " AND REVENDA = " + std::to_string(r.revenda) + " ";
    ResultSet tipo = r.conexao->query(" SELECT TIPO_CLIENTE FROM CAC_PARAMETRO  WHERE EMPRESA = " + escopo);
    ResultSet bloqueio = r.conexao->query(" SELECT BLOQUEIO_CREDITO FROM FAT_PARAMETRO  WHERE EMPRESA = " + escopo);
    // Without a credit block nothing else is checked and nothing can be written; a missing
    // customer type only leaves that value empty.
    if (bloqueio.eof() || bloqueio.isNull(0)) {
        mensagens += "Erro Situação de Crédito em branco no Parâmetro de Faturamento do sistema! ";
        return std::nullopt;
    }
    ParametrosDoCliente p;
    p.tipoCliente = tipo.eof() || tipo.isNull(0) ? std::string() : tipo.asString(0);
    p.bloqueioCredito = bloqueio.asString(0);
    // Written unquoted: a CPF must be a number, a telephone digits with their formatting.
    const std::size_t antes = mensagens.size();
    if (PessoaFisica(c) && !NumeroSQL(c.documento)) mensagens += "Erro Documento do cliente inválido! ";
    const std::pair<const char*, const std::string*> fones[] = {
        {"dddTelefone", &c.dddTelefone}, {"telefone", &c.telefone}, {"dddCelular", &c.dddCelular}, {"celular", &c.celular}};
    // Each bad field adds its own message, so one call can report several.
    for (const auto& [nome, valor] : fones)
        if (!TelefoneSQL(*valor)) mensagens += std::string("Erro telefone do cliente inválido (") + nome + ")! ";
    if (mensagens.size() != antes) return std::nullopt;
    return p;
}

long long RegistraClienteDoGravador(const RegistroCliente& r, const ParametrosDoCliente& p, const ClienteNovo& c,
                                    std::string& mensagens, std::string& testeSql) {
    return ClienteNaVez(r, c.documento, [&] {
        // The number is drawn inside the lambda, so it is taken only when no customer with the
        // document already exists.
        const long long numero = r.testeUnit ? 909090 : r.proximoNumero();
        const std::string n = std::to_string(numero);
        const bool fisica = PessoaFisica(c);
        // The customer row comes before its person row; the CPF statement dereferences NumeroSQL,
        // so ConfereClienteDoGravador must have passed first.
        const std::string comandos[] = {
            " INSERT INTO FAT_CLIENTE ( CLIENTE, NOME, FISJUR, CLIFOR, SITUACAO_CREDITO,  TIPOCLI, BLOQUEIO_CREDITO, "
            "COBRA_TAXA, EMPRESA_ORIGEM, REVENDA_ORIGEM, DDD_TELEFONE,  TELEFONE, E_MAIL_CASA , DDD_CELULAR, CELULAR )  "
            "VALUES ( " +
                n + ", " + TextoSQL(c.nome, r.banco) + ", " + (fisica ? "'F'" : "'J'") + ", 'C', '0' , " +
                TextoSQL(p.tipoCliente, r.banco) + ", " + TextoSQL(p.bloqueioCredito, r.banco) + ", 'N', " +
                std::to_string(r.empresa) + " , " + std::to_string(r.revenda) + ", " + TelefoneOuNull(c.dddTelefone) + ", " +
                TelefoneOuNull(c.telefone) + ", " + TextoSQL(c.email, r.banco) + ", " + NumeroEntreAspas(c.dddCelular, r.banco) +
                ", " + NumeroEntreAspas(c.celular, r.banco) + " )",
            fisica ? " insert into FAT_PESSOA_FISICA (CLIENTE, CPF, CONTADOR) values ( " + n + ", " +
                         *NumeroSQL(c.documento) + ", 0 ) "
                   : " insert into FAT_PESSOA_JURIDICA (CLIENTE, CGC, CONTADOR, INSCRICAO_ESTADUAL) values ( " + n +
                         ", " + TextoSQL(c.documento, r.banco) + ", 0 , ' ' ) ",
        };
        // In a dry run the statements are only collected; otherwise they run in order on the
        // booking's connection.
        for (const std::string& sql : comandos) {
            if (r.testeUnit)
                testeSql += sql;
            else
                r.conexao->execute(sql);
        }
        mensagens += "Cliente inserido! ";
        return numero;
    });
}

}  // namespace korvane::scheduling
