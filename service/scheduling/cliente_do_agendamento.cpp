#include "scheduling/cliente_do_agendamento.h"

#include <stdexcept>

#include "records/customer_record.h"

namespace korvane::scheduling {

namespace {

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

}  // namespace

std::string ValidaClienteNovo(const RegistroCliente& r, const ClienteNovo& c) {
    TCliente cliente = Cliente(r, c);
    cliente.ValidarParametros();
    return cliente.Mensagem;
}

long long RegistraClienteDoAgendamento(const RegistroCliente& r, const ClienteNovo& c, std::string& mensagens,
                                       std::string& testeSql) {
    TCliente cliente = Cliente(r, c);
    long long numero = 909090;
    if (!r.testeUnit) {
        if (r.conexao) AguardaVezDeCadastrarCliente(*r.conexao, r.banco, r.empresa, r.revenda);
        if (!c.documento.empty()) {
            if (const long long existente = r.buscaDocumento(c.documento); existente > 0) return existente;
        }
        numero = r.proximoNumero();
    }
    if (cliente.Incluir(numero) < 0) throw std::runtime_error("Cliente nao cadastrado:" + cliente.Mensagem);
    testeSql += cliente.TesteSql;
    mensagens += "Cliente inserido! ";
    return numero;
}

}  // namespace korvane::scheduling
