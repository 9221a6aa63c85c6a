#pragma once
// Runs the set-up commands one at a time, each through a command file in the
// configurator's folder, with the output of the logged ones appended to its log.
#include <string>
#include <vector>

#include "configurator_log.h"

namespace korvane::configurador {

inline constexpr char kArquivoComando[] = "User.cmd";

// The command as one line for the log: the arguments joined by blanks, an argument that
// holds a blank or is empty in double quotes.
std::string TextoDoComando(const std::vector<std::string>& comando);

class ExecutorComandos {
public:
    ExecutorComandos(std::string pastaConfigurador, const LogConfigurador& log);

    // With gravaLog the command line and " >>" + the log's path are logged first and the
    // command's output goes to the log; without it (commands that hold a secret) neither
    // the command nor its output reaches the log. The command file is created for this
    // command only (mode 0600, never through an existing file) and removed afterwards,
    // whatever happened. A command that fails or cannot start is noted in the log with
    // its exit code (its text only when it may be logged). Returns true for exit code 0.
    bool ExecutaComandoBat(const std::vector<std::string>& comando, bool gravaLog);

    int ultimoCodigo() const { return ultimoCodigo_; }
    // Why the last command failed, in Portuguese (empty when it succeeded): the command (only
    // its program when it may not be logged) and its exit code, followed by the end of what
    // it wrote when it is logged; or why it could not be started.
    const std::string& ultimaFalha() const { return ultimaFalha_; }

private:
    std::string pasta_;
    const LogConfigurador& log_;
    int ultimoCodigo_ = 0;
    std::string ultimaFalha_;
};

}  // namespace korvane::configurador
