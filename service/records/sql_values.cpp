/*
 * Turns request and stored texts into SQL pieces. TextoSQL quotes a text. ListaSQL splits a stored
 * list with ItensDaLista, keeps an item NumeroDecimal accepts as it stands, and passes every other
 * item through TextoSQL. NumeroSQL, TelefoneSQL and TelefoneOuNull check values meant to stand
 * unquoted and give nothing rather than a text with anything but digits. No function keeps state.
 */
#include "records/sql_values.h"

#include <stdexcept>
#include <vector>

#include "text/encoding.h"

namespace korvane {

namespace {

// Doubling each quote is the only escape here. A backslash is copied as it is, so on Oracle-kind
// servers TextoSQL never hands it one.
void AcrescentaEntreAspas(std::string& out, std::string_view texto) {
    out += '\'';
    for (char c : texto) {
        if (c == '\'') out += '\'';
        out += c;
    }
    out += '\'';
}

}  // namespace

std::string TextoSQL(std::string_view pTexto, std::string_view pBanco) {
    if (pTexto.find('\0') != std::string_view::npos)
        throw std::invalid_argument("Texto com caractere nulo nao pode ser gravado");
    std::string out;
    out.reserve(pTexto.size() + 2);
    const std::size_t barra = pTexto.find('\\');
    if (barra == std::string_view::npos || platform::text::equalsNoCase(pBanco, "SQLSERVER")) {
        AcrescentaEntreAspas(out, pTexto);
        return out;
    }
    out += '(';
    bool primeiro = true;
    std::size_t inicio = 0;
    // Each pass writes the run before the next backslash, if the run is not empty, then CHR(92),
    // with || only between pieces as tracked by primeiro. C:\Temp gives ('C:'||CHR(92)||'Temp').
    // Empty runs, as between two backslashes or after a final one, write nothing, so a lone
    // backslash gives (CHR(92)).
    for (std::size_t pos = barra; inicio <= pTexto.size(); pos = pTexto.find('\\', inicio)) {
        const std::size_t fim = pos == std::string_view::npos ? pTexto.size() : pos;
        if (fim > inicio) {
            if (!primeiro) out += "||";
            AcrescentaEntreAspas(out, pTexto.substr(inicio, fim - inicio));
            primeiro = false;
        }
        if (pos == std::string_view::npos) break;
        if (!primeiro) out += "||";
        out += "CHR(92)";
        primeiro = false;
        inicio = pos + 1;
    }
    out += ')';
    return out;
}

namespace {

bool SoDigitos(std::string_view texto) {
    if (texto.empty()) return false;
    for (char c : texto)
        if (c < '0' || c > '9') return false;
    return true;
}

// A signed decimal such as 12, -3 or 1.5.
bool NumeroDecimal(std::string_view texto) {
    // Only one leading minus is taken. A lone - leaves an empty text, which SoDigitos refuses, as
    // it refuses a point with no digits on one side, such as 1. or .5.
    if (!texto.empty() && texto.front() == '-') texto.remove_prefix(1);
    const std::size_t ponto = texto.find('.');
    if (ponto == std::string_view::npos) return SoDigitos(texto);
    return SoDigitos(texto.substr(0, ponto)) && SoDigitos(texto.substr(ponto + 1));
}

// Splits at commas outside single quotes ('' inside quotes is one quote).
std::vector<std::string> ItensDaLista(std::string_view lista) {
    // The vector starts with one item, so an empty list gives one empty item, which ListaSQL
    // drops. A doubled quote toggles twice and so leaves the state as it was.
    std::vector<std::string> itens(1);
    bool entreAspas = false;
    for (char c : lista) {
        if (c == '\'') entreAspas = !entreAspas;
        if (c == ',' && !entreAspas) {
            itens.emplace_back();
            continue;
        }
        itens.back() += c;
    }
    return itens;
}

}  // namespace

std::optional<std::string> NumeroSQL(std::string_view pTexto) {
    std::string texto = platform::text::trim(pTexto);
    if (!SoDigitos(texto)) return std::nullopt;
    return texto;
}

std::string ApenasDigitos(std::string_view pTexto) {
    std::string out;
    for (char c : pTexto)
        if (c >= '0' && c <= '9') out += c;
    return out;
}

std::optional<std::string> TelefoneSQL(std::string_view pTexto) {
    const std::string texto = platform::text::trim(pTexto);
    std::string digitos;
    for (std::size_t i = 0; i < texto.size(); ++i) {
        const char c = texto[i];
        if (c >= '0' && c <= '9')
            digitos += c;
        else if (c != ' ' && c != '(' && c != ')' && c != '-' && c != '.' && !(c == '+' && i == 0))
            return std::nullopt;
    }
    return digitos;
}

std::string TelefoneOuNull(std::string_view pTexto) {
    // A refused text gives NULL, the same as a text with no digits.
    const std::string digitos = TelefoneSQL(pTexto).value_or("");
    return digitos.empty() ? "NULL" : digitos;
}

std::string ListaSQL(std::string_view pLista, std::string_view pBanco) {
    std::string out;
    for (const std::string& bruto : ItensDaLista(pLista)) {
        std::string item = platform::text::trim(bruto);
        if (item.empty()) continue;
        std::string valor;
        if (item.size() >= 2 && item.front() == '\'' && item.back() == '\'') {
            // The outer quotes are stripped and doubled quotes are undone before TextoSQL quotes
            // again. So 'O''NEIL' comes back unchanged, and a backslash inside becomes a CHR(92)
            // chain on Oracle kinds.
            valor = TextoSQL(platform::text::replaceAll(item.substr(1, item.size() - 2), "''", "'"), pBanco);
        } else if (NumeroDecimal(item)) {
            valor = item;
        } else {
            valor = TextoSQL(item, pBanco);
        }
        if (!out.empty()) out += ",";
        out += valor;
    }
    return out;
}

}  // namespace korvane
