#pragma once
// How the administrator's password is kept in the settings file: the password with a fixed
// suffix, as UTF-8, in standard Base64. It only keeps the text from being read at a
// glance; it is no protection.
#include <string>
#include <string_view>

namespace korvane::configurador {

inline constexpr char kSufixoSenha[] = "/Q4t72Wz#";

// One line: up to 48 bytes of password it is exactly the Base64 of password + suffix (at
// most 76 characters); a longer password is kept whole on one line as well, since a
// settings value cannot hold the line break that would follow the 76th character.
std::string CodificaSenhaIIS(std::string_view senha);
// Base64 decoded (blanks and line breaks skipped, reading stops at '=' or any other
// character outside the alphabet), then every occurrence of the suffix removed.
std::string DecodificaSenhaIIS(std::string_view texto);

}  // namespace korvane::configurador
