#pragma once
// The new customer of a booking that names no customer number, registered only once the
// booking's validation has passed, inside the booking's transaction, with its person row.
// Two registrations tell themselves apart: the booking request's, through the customer
// record class (checked with the request's validation), and the appointment writer's own
// for a pre-service order (its own checks and statements). Either way a customer with the
// same document that exists by then (a retried request) is used instead of a second one.
#include <functional>
#include <optional>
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
    bool testeUnit = false;                       // dry run: statements collected
    // A new customer number; drawn on another session, outside the booking's transaction.
    std::function<long long()> proximoNumero;
    // The customer of a document, 0 when none.
    std::function<long long(const std::string&)> buscaDocumento;
};

// The customer record class's refusal sentences for a new customer of the branch: its
// parameters, document and telephones ("" when it can be registered).
std::string ValidaClienteNovo(const RegistroCliente& r, const ClienteNovo& c);

// Inside the transaction: the customer with that document once the branch's registrations
// have taken turns, else the number pRegistra gives. A dry run neither waits nor looks.
long long ClienteNaVez(const RegistroCliente& r, const std::string& documento,
                       const std::function<long long()>& pRegistra);

// The branch's values a customer of the appointment writer takes.
struct ParametrosDoCliente {
    std::string tipoCliente;  // empty when the branch has none
    std::string bloqueioCredito;
};

// The appointment writer's checks of its own new customer: the branch's credit block, the
// document and the telephones. Appends its "Erro" messages to mensagens; the branch's
// values when the customer can be registered.
std::optional<ParametrosDoCliente> ConfereClienteDoGravador(const RegistroCliente& r, const ClienteNovo& c,
                                                            std::string& mensagens);

// The appointment writer's own registration inside the transaction, with its own statements
// (customer 909090 in a dry run, its statements added to testeSql): the customer number.
// "Cliente inserido! " is added to mensagens when one was written.
long long RegistraClienteDoGravador(const RegistroCliente& r, const ParametrosDoCliente& p, const ClienteNovo& c,
                                    std::string& mensagens, std::string& testeSql);

}  // namespace korvane::scheduling
