#pragma once
// The check of the form's boxes before a database test or a save, and what they become.
#include <string>
#include <vector>

#include "form_fields.h"

namespace korvane::configurador {

// What the database test and the host set-up use.
struct DadosConfiguracao {
    int tipoBD = kBancoNenhum;
    std::string host;
    std::string database;
    std::string usuario;
    std::string senha;
    std::string dominioIIS;
    std::string usuarioIIS;
    std::string senhaIIS;
    std::string dirArquivoWeb;
    std::string urlVeltraDMS;
    std::string porta;  // the port box's text
};

// Ports below this one need a privilege the unit's capability bound keeps from the service's
// account, so the service could never listen there.
inline constexpr long long kMenorPortaDoServico = 1024;
inline constexpr char kMensagemPortaPrivilegiada[] =
    "Campo Porta abaixo de 1024: a conta que executa o serviço não pode abrir essa porta (a unidade "
    "do systemd não lhe dá permissão para portas abaixo de 1024). Use uma porta de 1024 a 65535.";

struct ResultadoValidacao {
    DadosConfiguracao dados;
    std::string banco;    // "ORACLE", "SQLSERVER", or the earlier kind when none is chosen
    std::string conexao;  // Oracle: the database box; SQL Server: host ":" database
    long long porta = 8085;
    long long empresa = 0;
    long long revenda = 0;
    bool logAtivo = false;
    std::vector<std::string> mensagens;  // in the order of the boxes; empty: all good
};

// Every box is copied as it stands (an emptied box is copied empty). Messages, in order:
// port, domain (needed only when domain, user and password are all empty), user,
// password, folder, machine address, database kind, host (for SQL Server), database, database
// user, database password, company, branch. Besides an empty box: a port that is no whole
// number from 1 to 65535, or one below 1024; a line break in any box; in the boxes that reach the host set-up
// as bare words (domain, user) quotes, '%', blanks or shell symbols; in the folder, which the
// unit quotes, only what systemd refuses in a program's path (quotes, backslashes, control
// characters); no database kind chosen.
ResultadoValidacao ValidaCampos(const CamposFormulario& campos, const std::string& bancoAnterior,
                                const std::string& conexaoAnterior);

// The messages as one dialog text: each followed by CR LF.
std::string ListaMensagens(const std::vector<std::string>& mensagens);

// The whole number 1 to 65535 the text holds, or 0.
long long PortaValida(const std::string& texto);

}  // namespace korvane::configurador
