#pragma once
// Sets up the Linux host to run the service: a systemd unit (port, settings folder, the
// administrator's account as the user that runs it), enabled and optionally restarted, and
// the port opened in the firewall (ufw when installed, else nftables). One step text a step
// with the progress bar; each command runs through the command runner.
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "command_runner.h"
#include "configurator_log.h"
#include "field_validation.h"

namespace korvane::configurador {

inline constexpr char kUnidadeServico[] = "veltrakorvane.service";
inline constexpr char kProgramaServico[] = "veltrakorvane";

// Where the system's files and commands are: "/" on the machine; tests point it at a
// temporary folder holding recording stand-ins of the commands.
struct Sistema {
    std::string raiz = "/";

    std::string Caminho(std::string_view relativo) const;
    std::string pastaUnidades() const { return Caminho("etc/systemd/system"); }
    std::string systemctl() const { return Caminho("usr/bin/systemctl"); }
    std::string ufw() const { return Caminho("usr/sbin/ufw"); }
    std::string nft() const { return Caminho("usr/sbin/nft"); }
};

// The form's side of a run: step texts with the bar, and the pauses between steps.
class PassosConfiguracao {
public:
    virtual ~PassosConfiguracao() = default;
    virtual void AtualizaProgresso(const std::string& texto, double posicao) = 0;
    virtual void Pausa(int milissegundos) = 0;
};

class ErroConfiguracao : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The unit's text: the service program in the configurator's folder, reading its settings
// there, on the port of the form, run by the administrator's account. The folder may hold
// blanks, quotes, '$', '%' and backslashes: it is written so that systemd reads it back exactly.
std::string TextoUnidade(const DadosConfiguracao& dados);

// A word of an ExecStart= line: as it stands when it holds only plain path characters,
// else in double quotes with '\' and '"' escaped, control characters as \xNN, '%' doubled
// (specifiers) and '$' doubled (variables), but in the program's path, where systemd
// expands no variables.
std::string PalavraExecStart(std::string_view palavra, bool programa);

// A path for WorkingDirectory=, which systemd takes as it stands but for '%' specifiers
// (it cannot hold a line break).
std::string CaminhoUnidade(std::string_view caminho);

// Step texts of a set-up run (the last one empty).
int TextosConfiguraServico();

// Runs the set-up. The bar moves through the callback avanca, which shows a step text.
// Throws ErroConfiguracao when the unit cannot be written or a step's command fails or
// cannot start (a missing systemctl, or neither ufw nor nft): the message names the step
// and says why; the steps after it do not run.
void ConfiguraServico(const DadosConfiguracao& dados, bool reiniciar, const Sistema& sistema,
                      ExecutorComandos& executor, PassosConfiguracao& passos, const LogConfigurador& log,
                      const std::function<void(const std::string&)>& avanca);

}  // namespace korvane::configurador
