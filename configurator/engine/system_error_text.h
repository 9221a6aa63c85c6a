#pragma once
// The reason of a failed system call in the form's language, whatever the machine's locale.
#include <string>

namespace korvane::configurador {

// A Portuguese text for the errno value; one the table lacks gives "Erro do sistema número N".
std::string TextoErroSistema(int erro);

}  // namespace korvane::configurador
