#include "scheduling/request_values.h"

#include <cstddef>

namespace korvane::scheduling {

using platform::time::DateTime;

namespace {

bool Digito(char c) { return c >= '0' && c <= '9'; }

// The digits at [inicio, inicio + n) as a number, or -1 when one is not a digit.
int Campo(std::string_view t, std::size_t inicio, std::size_t n) {
    int v = 0;
    for (std::size_t i = inicio; i < inicio + n; ++i) {
        if (!Digito(t[i])) return -1;
        v = v * 10 + (t[i] - '0');
    }
    return v;
}

std::optional<DateTime> Dia(int ano, int mes, int dia) {
    if (ano < 0 || mes < 0 || dia < 0 || !DateTime::isValidDate(ano, mes, dia)) return std::nullopt;
    return DateTime::encodeDate(ano, mes, dia);
}

}  // namespace

std::optional<long long> NumeroInteiro(std::string_view pTexto) {
    if (pTexto.empty() || pTexto.size() > 18) return std::nullopt;
    long long v = 0;
    for (char c : pTexto) {
        if (!Digito(c)) return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

std::optional<DateTime> DataDaRequisicao(std::string_view t) {
    if (t.size() != 10) return std::nullopt;
    if (t[4] == '-' && t[7] == '-') return Dia(Campo(t, 0, 4), Campo(t, 5, 2), Campo(t, 8, 2));
    if ((t[2] == '/' && t[5] == '/') || (t[2] == '-' && t[5] == '-'))
        return Dia(Campo(t, 6, 4), Campo(t, 3, 2), Campo(t, 0, 2));
    return std::nullopt;
}

}  // namespace korvane::scheduling
