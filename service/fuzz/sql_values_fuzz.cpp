// Request texts that a statement writes unquoted: a telephone or area code and a plain
// number. Whatever the bytes, what passes is digits only (nothing else can reach the
// statement), and a telephone passes exactly when it held nothing but digits and their usual
// formatting.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "records/sql_values.h"

namespace {

bool SoDigitos(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// What the service trims from request values: blanks and control characters.
bool Branco(char c) { return static_cast<unsigned char>(c) <= ' '; }

// The telephone rule, written out plainly: blanks around it ignored, then digits, blanks,
// parentheses, hyphens and points, with a + only as the first character.
bool TelefoneValido(std::string_view s) {
    while (!s.empty() && Branco(s.front())) s.remove_prefix(1);
    while (!s.empty() && Branco(s.back())) s.remove_suffix(1);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const bool permitido = (c >= '0' && c <= '9') || c == ' ' || c == '(' || c == ')' || c == '-' || c == '.' ||
                               (c == '+' && i == 0);
        if (!permitido) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view texto(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> telefone = korvane::TelefoneSQL(texto);
    if (telefone.has_value() != TelefoneValido(texto)) std::abort();
    if (telefone && !SoDigitos(*telefone)) std::abort();
    const std::optional<std::string> numero = korvane::NumeroSQL(texto);
    if (numero && (numero->empty() || !SoDigitos(*numero))) std::abort();
    return 0;
}
