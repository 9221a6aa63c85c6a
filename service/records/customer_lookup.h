#pragma once
// The customer row that BuscaClientePorDocumento hands to its callers. Every value is the
// column's text; a null column gives "".
#include <string>

#include "data_module.h"

namespace korvane {

struct EnderecoCliente {
    std::string tipovia;
    std::string logradouro;
    std::string complemento;
    std::string municipio;
    std::string uf;
    std::string cep;
};

struct TdmVeltraKorvane::DadosCliente {
    long long codigo = 0;
    std::string documento;  // the CPF or CGC as the person table holds it
    std::string nome;
    std::string dddTelefone;
    std::string telefone;
    std::string dddCelular;
    std::string celular;
    std::string enderecoCobranca;  // ENDERECO_COBRANCA: "1" selects the delivery address
    EnderecoCliente entrega;
    EnderecoCliente cobranca;
    std::string email;       // E_MAIL_CASA
    std::string nascimento;  // "dd/mm/yyyy" for persons with a birth date, else ""

    // The customer's address by the address kind.
    const EnderecoCliente& endereco() const { return enderecoCobranca == "1" ? entrega : cobranca; }
};

using DadosCliente = TdmVeltraKorvane::DadosCliente;

}  // namespace korvane
