#pragma once
// The test of the administrator account typed in the form, through the machine's PAM.
#include <string>

namespace korvane::configurador {

// The PAM service the configurator asks (its file in /etc/pam.d; see the README).
inline constexpr char kServicoPam[] = "veltrakorvane-config";

// The account as the machine knows it: the user alone when the domain is empty or ".",
// else user@domain (the form directory services such as SSSD and winbind accept).
std::string ContaDoAdministrador(const std::string& usuario, const std::string& dominio);

// True when PAM accepts the account with that password.
bool ValidaCredenciais(const std::string& usuario, const std::string& senha, const std::string& dominio,
                       const std::string& servicoPam = kServicoPam);

}  // namespace korvane::configurador
