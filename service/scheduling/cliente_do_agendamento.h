#pragma once
// The customer of a booking that names no customer number: registered only once the
// booking's validation has passed, inside the booking's transaction, with its person row.
// A customer with the same document that exists by then (a retried request) is used
// instead of a second one.
#include <functional>
#include <string>

#include "db/connection.h"

namespace korvane::scheduling {

struct ClienteNovo {
    std::string documento, nome, dddTelefone, telefone, email, dddCelular, celular;
};

struct RegistroCliente {
    platform::db::Connection* conexao = nullptr;  // the booking's, inside its transaction
    std::string banco;                            // database kind text
    int empresa = 0;
    int revenda = 0;
    bool testeUnit = false;                       // dry run: customer 909090, statements collected
    // A new customer number; drawn on another session, outside the booking's transaction.
    std::function<long long()> proximoNumero;
    // The customer of a document, 0 when none.
    std::function<long long(const std::string&)> buscaDocumento;
};

// The refusal sentences of the customer's branch parameters and document ("" when it can be
// registered); checked during the validation, before anything is written.
std::string ValidaClienteNovo(const RegistroCliente& r, const ClienteNovo& c);

// Inside the transaction: the number of the customer with that document, registering it
// when none exists ("Cliente inserido! " added to mensagens, its statements to testeSql in a
// dry run). Throws when the customer cannot be written, which rolls the booking back.
long long RegistraClienteDoAgendamento(const RegistroCliente& r, const ClienteNovo& c, std::string& mensagens,
                                       std::string& testeSql);

}  // namespace korvane::scheduling
