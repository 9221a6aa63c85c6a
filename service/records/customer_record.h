#pragma once
// A customer carried through one operation, and the writer of a new customer into the DMS
// customer tables with its check of the two branch parameters a customer needs.
#include <string>

#include "db/connection.h"

namespace korvane {

class TCliente {
public:
    TCliente() = default;

    // Loads the branch's customer type and credit block; each one missing appends its
    // sentence to Mensagem, and so do a CPF that is not a plain number and a telephone or
    // area code that holds more than digits and the usual formatting.
    void ValidarParametros();
    // Writes the customer and its person row under NovoClienteId, both or neither; -1 (and
    // nothing written) when Mensagem is not empty after the parameters are loaded again. In
    // dry-run mode (TesteUnit) the statements go to TesteSql instead.
    long long Incluir(long long NovoClienteId);

    platform::db::Connection* Conexao = nullptr;  // borrowed from the data module
    std::string Banco;
    int Empresa = 0;
    int Revenda = 0;
    long long ClienteId = 0;
    std::string nome;
    std::string documento;  // fewer than 12 characters a CPF, else a CNPJ
    std::string dddCelular;
    std::string celular;
    std::string dddTelefone;
    std::string telefone;
    std::string email;
    // Address, carried for the sales order; Incluir writes none of it.
    std::string cep;
    std::string numero;
    std::string complemento;
    std::string logradouro;
    std::string bairro;
    std::string cidade;
    std::string uf;
    int ibge = 0;
    std::string Mensagem;  // refusals, each beginning with a blank; never cleared
    std::string TipoCliente;
    std::string BloqueioCredito;
    bool TesteUnit = false;
    std::string TesteSql;
    bool AceitaContato = false;

private:
    void CarregaTipoCliente();
    void CarregaBloqueioCredito();
    void ConfereDocumento();
    void ConfereTelefones();
    bool PessoaFisica() const;
    platform::db::Connection& Con();
};

// Registrations of new customers in a branch take turns on its GER_REVENDA row until the
// transaction on pConexao ends, so two requests for one new document cannot both miss the
// customer and register it twice: the one that waited, looking the document up again, finds
// what the other committed. pBanco is the kind text (ORACLE or SQLSERVER, any letter case).
void AguardaVezDeCadastrarCliente(platform::db::Connection& pConexao, const std::string& pBanco, int pEmpresa,
                                  int pRevenda);

}  // namespace korvane
