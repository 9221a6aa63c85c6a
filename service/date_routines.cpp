/*
 * Turns request texts into dates by cutting fields out by character position (UTF-8 characters,
 * not bytes) and reading each as a number with a default, then composing the date with validation.
 * It also writes dates as SQL literals: Decompoe splits a value into zero-padded text parts once,
 * and each dialect writer joins those parts in its own order. ConverteHoraTexto reads time texts,
 * and TransformaSenha shifts each password character.
 */
#include "date_routines.h"

#include <climits>
#include <cmath>

#include "text/encoding.h"

namespace korvane {

namespace {

// The year a field gives when it is no number; also the year of DataPadrao.
constexpr int kAnoPadrao = 1980;

// Characters pInicio (from 1) to pInicio + pQuantos - 1 of UTF-8 text; shorter or empty
// past the end.
std::string_view Copia(std::string_view pTexto, std::size_t pInicio, std::size_t pQuantos) {
    // Counts characters by skipping UTF-8 continuation bytes (10xxxxxx). begin and end start at
    // the text's size, so a start past the end gives empty and an end past the end runs to the
    // end. For example, Copia("dd/mm/yyyy", 7, 4) sets begin at byte 6 and never reaches character
    // 11, so it gives "yyyy". A pQuantos of 0 sets begin and end on the same byte and gives empty.
    std::size_t character = 0;
    std::size_t begin = pTexto.size();
    std::size_t end = pTexto.size();
    for (std::size_t i = 0; i < pTexto.size(); ++i) {
        if ((static_cast<unsigned char>(pTexto[i]) & 0xC0) == 0x80) continue;
        ++character;
        if (character == pInicio) begin = i;
        if (character == pInicio + pQuantos) {
            end = i;
            break;
        }
    }
    return begin >= end ? std::string_view() : pTexto.substr(begin, end - begin);
}

// Counts lead bytes only, so a two-byte character such as "ç" counts once, matching Copia's
// positions.
std::size_t Tamanho(std::string_view pTexto) {
    std::size_t count = 0;
    for (char c : pTexto) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

// The platform's text-to-integer conversion works on 32-bit integers: anything beyond
// gives the default too.
int Inteiro(std::string_view pTexto, int pPadrao) {
    const long long value = platform::text::toIntDef(pTexto, pPadrao);
    return (value < INT_MIN || value > INT_MAX) ? pPadrao : static_cast<int>(value);
}

// Whether a text is a whole number in the platform's reading (blanks, sign, "$" or "0x" for
// hexadecimal), however many digits it has.
bool PareceNumero(std::string_view pTexto) {
    // A text that is empty or all blanks is no number. So is a lone sign or "0x" with no digits,
    // through the digitos.empty() test. For example, "-0x1F" is one.
    std::size_t i = pTexto.find_first_not_of(' ');
    if (i == std::string_view::npos) return false;
    if (pTexto[i] == '+' || pTexto[i] == '-') ++i;
    std::string_view digitos = pTexto.substr(i);
    bool hexadecimal = false;
    if (digitos.starts_with('$') || digitos.starts_with("0x") || digitos.starts_with("0X")) {
        hexadecimal = true;
        digitos.remove_prefix(digitos.front() == '$' ? 1 : 2);
    }
    const std::string_view validos = hexadecimal ? "0123456789abcdefABCDEF" : "0123456789";
    return !digitos.empty() && digitos.find_first_not_of(validos) == std::string_view::npos;
}

// A field of a time text: a number beyond 32 bits is no time of day (-1, refused by the
// validating composition) rather than the default 0, which would make "2562047788:00" no
// time at all; any other text that is no number is 0.
int CampoDeHora(std::string_view pTexto) {
    long long value = 0;
    // If tryToInt fails on text that still looks like a number, the number is too large for it, so
    // -1 is returned. Empty text is 0, so "10:" reads as 10 hours and 0 minutes.
    if (platform::text::tryToInt(pTexto, value)) return (value < INT_MIN || value > INT_MAX) ? -1 : static_cast<int>(value);
    return PareceNumero(pTexto) ? -1 : 0;
}

DateTime Data(std::string_view ano, std::string_view mes, std::string_view dia) {
    return DateTime::encodeDate(Inteiro(ano, kAnoPadrao), Inteiro(mes, 1), Inteiro(dia, 1));
}

// Pads with zeros on the left up to pLargura and never cuts. Digitos(7, 2) gives "07", and a
// five-digit year stays five digits.
std::string Digitos(int pValor, int pLargura) {
    std::string text = std::to_string(pValor);
    if (static_cast<int>(text.size()) < pLargura) text.insert(0, pLargura - text.size(), '0');
    return text;
}

// The text pieces all the SQL writers share. temHora decides whether they write the time at all.
struct Partes {
    std::string ano, mes, dia, hora, minuto, segundo;
    bool temHora;
};

// The milliseconds in z are decoded but not written by any of the writers.
Partes Decompoe(DateTime pDataHora) {
    int y, m, d, h, n, s, z;
    pDataHora.decodeDate(y, m, d);
    pDataHora.decodeTime(h, n, s, z);
    return {Digitos(y, 4), Digitos(m, 2), Digitos(d, 2), Digitos(h, 2), Digitos(n, 2), Digitos(s, 2),
            pDataHora.hasTime()};
}

// Day first, with a 24-hour mask, so the literal does not depend on the session's date format.
std::string DataSQLOracle(const Partes& p) {
    if (!p.temHora) return "TO_DATE('" + p.dia + "/" + p.mes + "/" + p.ano + "','dd/mm/yyyy')";
    return "TO_DATE('" + p.dia + "/" + p.mes + "/" + p.ano + " " + p.hora + ":" + p.minuto + ":" + p.segundo +
           "','dd/mm/yyyy HH24:MI:SS')";
}

std::string DataSQLServer(const Partes& p) {
    std::string text = "CAST('" + p.dia + "-" + p.mes + "-" + p.ano;
    if (p.temHora) text += " " + p.hora + ":" + p.minuto + ":" + p.segundo;
    return text + "' AS DATETIME)";
}

}  // namespace

DateTime DataPadrao() { return DateTime::encodeDate(kAnoPadrao, 1, 1); }

DateTime TextoDDMMAAAAParaData(std::string_view pTexto) {
    return Data(Copia(pTexto, 7, 4), Copia(pTexto, 4, 2), Copia(pTexto, 1, 2));
}

DateTime TextoAAAAMMDDParaData(std::string_view pTexto) {
    return Data(Copia(pTexto, 1, 4), Copia(pTexto, 5, 2), Copia(pTexto, 7, 2));
}

DateTime TextoISOParaData(std::string_view pTexto) {
    // Checked first, because a short text such as "yyyy-m" would otherwise read a partial month
    // and could fail validation instead of giving the default.
    if (Tamanho(pTexto) < 10) return DataPadrao();
    return Data(Copia(pTexto, 1, 4), Copia(pTexto, 6, 2), Copia(pTexto, 9, 2));
}

DateTime TextoISOParaDataHora(std::string_view pTexto, int pHora) {
    if (Tamanho(pTexto) < 10) return DataPadrao();
    const DateTime data = TextoISOParaData(pTexto);
    // Adds the time of day, as milliseconds from midnight, to the date's midnight. Only hours
    // above 23 are clamped.
    return data.addMs(DateTime::encodeTime(pHora > 23 ? 23 : pHora, 0, 0).ms());
}

DateTime TextoISOParaDateTime(std::string_view pTexto) { return TextoISOParaDateTimeLido(pTexto).value_or(DataPadrao()); }

std::optional<DateTime> TextoISOParaDateTimeLido(std::string_view pTexto) {
    std::string limpo;
    limpo.reserve(pTexto.size());
    // For example, "yyyy-mm-ddThh:nn:ssZ" leaves 14 characters and reads with its time, while
    // "yyyy-mm-dd" leaves 8 and reads as a date only.
    for (char c : pTexto) {
        if (c != '-' && c != ':' && c != '/' && c != 'T' && c != 'Z' && c != ' ') limpo.push_back(c);
    }
    const std::size_t tamanho = Tamanho(limpo);
    if (tamanho == 8) return TextoAAAAMMDDParaData(limpo);
    // Counts of 9 to 13, or fewer than 8, are unreadable.
    if (tamanho < 14) return std::nullopt;
    const DateTime data = Data(Copia(limpo, 1, 4), Copia(limpo, 5, 2), Copia(limpo, 7, 2));
    // Characters after the 14th, such as fractions of a second, are ignored. Each time field that
    // is no number is 0.
    return data.addMs(DateTime::encodeTime(Inteiro(Copia(limpo, 9, 2), 0), Inteiro(Copia(limpo, 11, 2), 0),
                                           Inteiro(Copia(limpo, 13, 2), 0))
                          .ms());
}

std::string DataHoraParaTextoCompacto(DateTime pDataHora) {
    return std::to_string(pDataHora.year()) + platform::time::formatDateTime("mmddhhnnsszzz", pDataHora);
}

std::string DataSQLPorBanco(int pBanco, DateTime pDataHora) {
    const Partes partes = Decompoe(pDataHora);
    return pBanco == 1 ? DataSQLOracle(partes) : DataSQLServer(partes);
}

std::string DataSQLPadrao(DateTime pDataHora) {
    const Partes p = Decompoe(pDataHora);
    if (!p.temHora) return "CAST('" + p.ano + "-" + p.mes + "-" + p.dia + "' AS DATE)";
    return "CAST('" + p.ano + "-" + p.mes + "-" + p.dia + " " + p.hora + ":" + p.minuto + ":" + p.segundo +
           "' AS TIMESTAMP)";
}

std::string DataSQLPorDriver(std::string_view pDriver, DateTime pDataHora) {
    // Upper-cased so the comparison ignores case. Because parteDe asks whether the name is a piece
    // of the literal, "devart" matches "DEVARTORACLE" first and gives Oracle, while "SQLSERVER"
    // only matches the SQL Server test.
    const std::string nome = platform::text::upperAscii(pDriver);
    // An empty name is part of every text, but names no database.
    auto parteDe = [&nome](std::string_view todo) {
        return !nome.empty() && todo.find(nome) != std::string_view::npos;
    };
    if (parteDe("DEVARTORACLE")) return DataSQLOracle(Decompoe(pDataHora));
    if (nome == "INTERBASE") return DataSQLPadrao(pDataHora);
    if (nome == "MSSQL" || parteDe("DEVARTSQLSERVER")) return DataSQLServer(Decompoe(pDataHora));
    return DataSQLPadrao(pDataHora);
}

DateTime ConverteHoraTexto(std::string_view pTexto) {
    // Text before the first ':' is hours. Without ':' the hours are empty, which reads as 0, and
    // the whole text is minutes. For example, "7:30:15:99" reads as 7, 30 and 15, and "99" is
    // ignored.
    const std::size_t doisPontos = pTexto.find(':');
    std::string_view horas, resto = pTexto;
    if (doisPontos != std::string_view::npos) {
        horas = pTexto.substr(0, doisPontos);
        resto = pTexto.substr(doisPontos + 1);
    }
    const std::size_t fimMinutos = resto.find(':');
    const std::string_view minutos = resto.substr(0, fimMinutos);
    std::string_view segundos;
    if (fimMinutos != std::string_view::npos) {
        segundos = resto.substr(fimMinutos + 1);
        segundos = segundos.substr(0, segundos.find(':'));
    }
    // The seconds are checked as the minutes are, then dropped.
    const int s = CampoDeHora(segundos);
    return DateTime::encodeTime(CampoDeHora(horas), CampoDeHora(minutos), s).addSeconds(-s);
}

std::string TransformaSenha(std::string_view pSenha) {
    // Works on UTF-16 code units. For example, "abc" has n=3: 'a' gains round(√2)+1=2, 'b' gains
    // round(√1)+1=2 and 'c' gains 0+1, which gives "cdd".
    std::u16string texto = platform::text::utf8ToUtf16(pSenha);
    const std::size_t n = texto.size();
    for (std::size_t i = 0; i < n; ++i) {
        const long raiz = std::lround(std::sqrt(static_cast<double>(n - 1 - i)));
        texto[i] = static_cast<char16_t>(texto[i] + raiz + kTransformaSenhaAdendo);
    }
    return platform::text::utf16ToUtf8(texto);
}

}  // namespace korvane
