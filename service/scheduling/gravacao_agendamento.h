#pragma once
// The appointment writer of the simple booking with a consultant (the booking request and
// the pre-service-order opening end in it): checks the channel parameters and the vehicle,
// completes each request element with the DMS codes it needs and the portal's packages, and
// writes contact, attendance, requests with their items and a follow-up note in one
// transaction. A GM dealership's notice goes out after the commit.
#include <functional>
#include <optional>
#include <string>

#include "db/connection.h"
#include "json/value.h"
#include "scheduling/cliente_do_agendamento.h"
#include "time/datetime.h"
#include "verified_commit.h"

namespace korvane::scheduling {

using platform::time::DateTime;

// What the writer needs from the data module, lent for one booking.
struct ContextoGravacao {
    platform::db::Connection* conexao = nullptr;  // statements and the transaction
    int banco = 1;                                // 1 Oracle, other SQL Server (date literals)
    std::string bancoTexto = "ORACLE";
    bool modoDebug = false;                       // dry run: statements collected
    // A new number of a counter (table, counter), on another session.
    std::function<long long(int empresa, int revenda, const std::string& numerador, const std::string& tabela)>
        proximoNumero;
    std::function<std::string(const std::string&)> chassiDoVeiculo;  // chassis of a plate or chassis, "" when none
    std::function<long long(const std::string&)> clientePorDocumento;
    std::function<void(const std::string&)> log;
    // The portal's packages of a chassis for the branch (a JSON array).
    std::function<platform::json::Value(int empresa, int revenda, const std::string& chassi)> pacotesPortal;
    // Sends the GM OSS appointment notice to the address: true when the service took it;
    // throws when it could not be reached.
    std::function<bool(const std::string& url, int empresa, int revenda, int contato, const std::string& acao)>
        notificaOssGM;
    std::function<DateTime()> agora;
    // A new session of the database, asked whether a commit that lost its session happened.
    NovaConexao novaConexao;
};

struct DadosAgendamentoOficina {
    int empresa = 0, revenda = 0;
    long long cliente = 0;  // below 1: the customer below is found by document or registered
    long long km = 0;
    int consultorId = 0;
    int mecanicoId = 0;
    ClienteNovo novoCliente;
    // Set by a caller that registers its new customer itself (and has checked it): called
    // inside the booking's transaction in place of the writer's own registration, its
    // number is the booking's customer.
    std::function<long long()> registraCliente;
    std::string placa, chassi, observacao, parceiro;
    std::string tempo = "00:00";
    DateTime dataHora;
    platform::json::Value solicitacoes = platform::json::Value::array();
    bool validaHorario = false;
    bool aguardaNaLoja = false, precisaTransporte = false, desejaLavagemCortesia = false;
};

struct ResultadoGravacao {
    long long contato = 0;      // the new contact number, 0 when nothing was written
    std::string mensagens;      // validation or progress messages
    std::string consultorNome;
    std::string testeSQL;       // statements of a dry run
    std::string falhaNotificacaoGM;  // why the GM notice failed after the commit, "" otherwise
};

ResultadoGravacao GravaAgendamentoOficina(const ContextoGravacao& ctx, const DadosAgendamentoOficina& dados);

}  // namespace korvane::scheduling
