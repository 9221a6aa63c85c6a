#pragma once
// Cancellation of a workshop appointment: removes it and everything that hangs on it,
// closes its contact and leaves a follow-up note, unless it has already progressed.
#include <string>

#include "db/connection.h"
#include "time/datetime.h"

namespace korvane::scheduling {

class TAgendamentoCancelar {
public:
    // Borrows the connection. The caller runs ConfirmaAgendamento and Cancelar inside one
    // transaction of it, and commits only when Cancelar succeeds.
    explicit TAgendamentoCancelar(platform::db::Connection& oPfConexao) : FConexao(oPfConexao) {}

    platform::db::Connection& Conexao() const { return FConexao; }
    int Banco = 0;  // 1 Oracle, any other SQL Server
    long long Contato = 0;
    int Empresa = 0;
    int Revenda = 0;
    int Situacao = 0;
    long long Cliente = 0;
    platform::time::DateTime DataAgend;  // the appointment's exact moment
    std::string Mensagem;

    // True when the appointment is at DataAgend; its row stays locked until the caller's
    // transaction ends.
    bool ConfirmaAgendamento();
    // Refuses (the reasons in Mensagem, nothing written) or removes the appointment and
    // writes the note; false when refused or when a statement failed ("Erro ao cancelar
    // agendamento! " and the database message), and the caller then rolls back.
    bool Cancelar();

private:
    std::string Filtro() const;
    std::string Refusals();
    platform::db::Connection& FConexao;
};

}  // namespace korvane::scheduling
