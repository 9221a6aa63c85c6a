#pragma once
// SIGHUP, as log rotation's postrotate, `systemctl reload` or a closed terminal send it: the
// service goes on, reopens its log file and reads its settings file again at once (both would
// happen anyway at the next request), and says so. main.cpp then has the database probe look
// at once.
#include <string>

namespace korvane {

// The line told on the standard error and in the log.
inline constexpr const char* kAvisoSinalDeRecarga =
    "sinal SIGHUP recebido: arquivo de log reaberto e configuração lida de novo";

// pPasta: the folder of the settings file. Never throws.
void AtendeSinalDeRecarga(const std::string& pPasta) noexcept;

}  // namespace korvane
