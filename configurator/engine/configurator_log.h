#pragma once
// The configurator's own log: the set-up commands it runs and the output of the logged
// ones. Appended to, never rotated.
#include <string>
#include <string_view>

#include "time/clock.h"

namespace korvane::configurador {

inline constexpr char kArquivoLogConfigurador[] = "VeltraDMSServices.log";

// The configurator's folder (ending in '/') + the log's name.
std::string CaminhoLogConfigurador(const std::string& pasta);

class LogConfigurador {
public:
    explicit LogConfigurador(std::string caminho,
                             const platform::time::Clock& relogio = platform::time::currentClock());

    const std::string& caminho() const { return caminho_; }
    // Each entry: CR LF, 152 '=', CR LF, "dd/mm/yyyy hh:nn:ss - " and the text, CR LF. An
    // empty text writes nothing. Throws std::runtime_error when the file cannot be opened
    // or written, so the action in progress ends with that message.
    void GravaLog(std::string_view texto) const;

private:
    std::string caminho_;
    const platform::time::Clock& relogio_;
};

}  // namespace korvane::configurador
