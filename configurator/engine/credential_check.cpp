/*
 * Forms the account name from the user and the domain and asks the given PAM service whether the
 * password matches it. An empty user is refused without asking PAM.
 */
#include "credential_check.h"

#include "pam/credential_check.h"

namespace korvane::configurador {

std::string ContaDoAdministrador(const std::string& usuario, const std::string& dominio) {
    return dominio.empty() || dominio == "." ? usuario : usuario + "@" + dominio;
}

bool ValidaCredenciais(const std::string& usuario, const std::string& senha, const std::string& dominio,
                       const std::string& servicoPam) {
    if (usuario.empty()) return false;
    return platform::pam::checkPassword(servicoPam, ContaDoAdministrador(usuario, dominio), senha);
}

}  // namespace korvane::configurador
