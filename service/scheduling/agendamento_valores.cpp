/*
 * Formats and checks the values that the booking statements embed. Money becomes at most two
 * decimals, worked out from its decimal text. Texts are quoted or left as NULL. Request integers
 * are held to 32 bits, and database values written unquoted must parse as finite numbers. A
 * booking's date and hour are parsed strictly from digit runs. The functions share no state: a bad
 * value either throws (runtime_error or ConvertError) or, for the moment, gives an empty optional.
 */
#include "scheduling/agendamento_valores.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "records/sql_values.h"
#include "scheduling/servicos.h"
#include "text/encoding.h"

namespace korvane::scheduling {

std::string FormataValorSQL(double valor) {
    // The 1e15 cap keeps the cent count well inside long long and the "%.10f" text inside the
    // 64-byte buffer.
    if (!std::isfinite(valor) || std::fabs(valor) >= 1e15) throw std::runtime_error("Valor inválido para a instrução");
    // Ten decimals first, so that the binary error of a value entered as 12.345 is gone; then
    // half away from zero at the second decimal, on the decimal digits.
    char texto[64];
    // Works on the magnitude and adds the sign at the end, so rounding is symmetric: -1.239 gives
    // -1.24.
    std::snprintf(texto, sizeof texto, "%.10f", std::fabs(valor));
    const std::string s = texto;
    const std::size_t ponto = s.find('.');
    // 12.345 prints as 12.3450000000, because ten decimals absorb its binary error. The whole part
    // 12 and the digits 3 and 4 give 1234 cents, and the third decimal, 5, then rounds it up to
    // 1235.
    long long centavos = std::stoll(s.substr(0, ponto)) * 100 + (s[ponto + 1] - '0') * 10 + (s[ponto + 2] - '0');
    // Only the third decimal decides. 99.999 gives 9999 + 1 = 10000 cents, which is written as
    // "100".
    if (s[ponto + 3] >= '5') ++centavos;
    // A value that rounds to zero, negative ones included, is written as "0" and never "-0".
    if (centavos == 0) return "0";
    std::string r(valor < 0 ? "-" : "");
    r += std::to_string(centavos / 100);
    const int resto = static_cast<int>(centavos % 100);
    // Trailing zero decimals are dropped: 1250 cents gives "12.5" and 700 gives "7".
    if (resto != 0) {
        r += '.';
        r += static_cast<char>('0' + resto / 10);
        if (resto % 10 != 0) r += static_cast<char>('0' + resto % 10);
    }
    return r;
}

std::string TextoOuNull(std::string_view texto, std::string_view banco) {
    // Only the exact upper-case word counts; "null" is quoted as ordinary text.
    if (texto == "NULL") return "NULL";
    return TextoSQL(texto, banco);
}

platform::time::DateTime HorasParaTempo(double horas) { return DuracaoDeMicroHoras(MicroHoras(horas)); }

int InteiroDoTextoValor(std::string_view texto) {
    long long valor = 0;
    // A text that does not parse, or parses beyond 32 bits (such as 99999999999), throws before
    // the narrowing cast.
    if (!platform::text::tryToInt(texto, valor) || valor < INT32_MIN || valor > INT32_MAX)
        throw platform::time::ConvertError("'" + std::string(texto) + "' is not a valid integer value");
    return static_cast<int>(valor);
}

// Round-trips through int so the text is canonical: "007" becomes "7".
std::string InteiroDoTexto(std::string_view texto) { return std::to_string(InteiroDoTextoValor(texto)); }

std::string NumeroDoBanco(std::string_view valor, std::string_view coluna) {
    double numero = 0;
    // The trimmed text itself is returned, not a reformatted number, so " 3 " gives "3".
    const std::string limpo = platform::text::trim(valor);
    // isfinite also rejects texts that parse to infinity or NaN.
    if (!platform::text::tryToDouble(limpo, numero) || !std::isfinite(numero))
        throw std::runtime_error("Valor de " + std::string(coluna) + " invalido para gravar: '" + std::string(valor) +
                                 "'");
    return limpo;
}

}  // namespace korvane::scheduling

namespace korvane::scheduling {

namespace {

// The digit runs of a text whose other characters are all separators; nothing when another
// character stands in it.
std::optional<std::vector<std::string>> Numeros(std::string_view texto, std::string_view separadores) {
    // Runs are collected in order. Each separator ends the current run.
    std::vector<std::string> partes;
    std::string atual;
    for (char c : texto) {
        if (c >= '0' && c <= '9') {
            atual += c;
            continue;
        }
        // Any character that is neither a digit nor a listed separator rejects the whole text.
        if (separadores.find(c) == std::string_view::npos) return std::nullopt;
        // Consecutive separators add no empty run, so a doubled dash still gives two runs.
        if (!atual.empty()) partes.push_back(std::move(atual));
        atual.clear();
    }
    if (!atual.empty()) partes.push_back(std::move(atual));
    return partes;
}

}  // namespace

std::optional<platform::time::DateTime> MomentoDoAgendamento(std::string_view data, std::string_view hora) {
    // T and Z let an ISO-style date-time through; its time digits become extra runs, which are
    // ignored.
    const auto d = Numeros(data, "-/:TZ ");
    const auto h = Numeros(hora, ": ");
    // The hour must give two or three runs: hours, minutes and optional seconds.
    if (!d || !h || d->empty() || h->size() < 2 || h->size() > 3) return std::nullopt;
    std::string ano, mes, dia;
    // A single eight-digit run is split four, two, two into year, month and day.
    if ((*d)[0].size() == 8) {
        ano = (*d)[0].substr(0, 4);
        mes = (*d)[0].substr(4, 2);
        dia = (*d)[0].substr(6, 2);
    } else if (d->size() >= 3 && (*d)[0].size() == 4 && (*d)[1].size() <= 2 && (*d)[2].size() <= 2) {
        ano = (*d)[0];
        mes = (*d)[1];
        dia = (*d)[2];
    } else {
        return std::nullopt;
    }
    // Each hour part must be at most two digits, so the later stoi calls work on at most four
    // digits and cannot overflow.
    for (const std::string& p : *h)
        if (p.size() > 2) return std::nullopt;
    const int horas = std::stoi((*h)[0]);
    const int minutos = std::stoi((*h)[1]);
    // Digits only, so no part is negative. The calendar check is left to isValidDate, and seconds
    // are dropped by encoding 0.
    if (!platform::time::DateTime::isValidDate(std::stoi(ano), std::stoi(mes), std::stoi(dia)) || horas > 23 ||
        minutos > 59)
        return std::nullopt;
    return platform::time::DateTime::encodeDateTime(std::stoi(ano), std::stoi(mes), std::stoi(dia), horas, minutos, 0);
}

}  // namespace korvane::scheduling
