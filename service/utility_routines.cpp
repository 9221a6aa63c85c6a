/*
 * Thin wrappers over the platform for resident memory and heap release, plus a lock-free gate that
 * admits one caller per interval. It also holds character repetition built through UTF-16 and
 * fraction truncation done through locale-free text conversion. The sanitiser fixes a few
 * mis-decoded UTF-8 pairs, then maps each UTF-16 unit through fixed tables and trims the result.
 * The SQL date literal is handed to DataSQLPorDriver.
 */
#include "utility_routines.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "date_routines.h"
#include "sys/process_memory.h"
#include "text/encoding.h"

namespace korvane {

std::int64_t MemoriaUsadaKB() { return static_cast<std::int64_t>(platform::sys::residentKB()); }

void LiberaMemoriaProcesso() { platform::sys::releaseFreeMemory(); }

// The starting value of the minimum int64 lets the first call through. With an interval of 1000, a
// call at 5000 sets the next slot to 6000, a call at 5999 gets false and a call at 6000 gets true
// and sets 7000. When threads race for the same slot, compare_exchange succeeds for only one of
// them.
bool IntervaloDeVerificacao::Devida(std::int64_t pAgoraMs) {
    std::int64_t proxima = iPvProxima.load(std::memory_order_relaxed);
    if (pAgoraMs < proxima) return false;
    return iPvProxima.compare_exchange_strong(proxima, pAgoraMs + iPvIntervaloMs, std::memory_order_relaxed);
}

std::string BoolParaTexto(bool pValor) { return pValor ? "True" : "False"; }

std::string ReplicaCaractere(char32_t pCaracter, int pQuantidade) {
    if (pQuantidade <= 0) return {};
    // Code points below 0x10000 take one unit, and larger ones up to 0x10FFFF take a surrogate
    // pair: U+1F600 minus 0x10000 is 0xF600, giving 0xD83D and 0xDE00. Anything above that becomes
    // U+FFFD.
    const std::string one = platform::text::utf16ToUtf8(
        pCaracter < 0x10000 ? std::u16string(1, static_cast<char16_t>(pCaracter))
        : pCaracter <= 0x10FFFF
            ? std::u16string{static_cast<char16_t>(0xD800 + ((pCaracter - 0x10000) >> 10)),
                             static_cast<char16_t>(0xDC00 + ((pCaracter - 0x10000) & 0x3FF))}
            : std::u16string(1, u'\uFFFD'));
    std::string out;
    out.reserve(one.size() * static_cast<std::size_t>(pQuantidade));
    for (int i = 0; i < pQuantidade; ++i) out += one;
    return out;
}

double TruncaDecimais(int pDecimais, double pValor) {
    if (!std::isfinite(pValor)) return pValor;
    // Beyond 17 decimals a double has nothing left to cut.
    const int decimals = std::clamp(pDecimais, 0, 30);
    const double whole = std::trunc(pValor);
    const double fraction = pValor - whole;  // exact, same sign as the value
    // The fraction rounded at one decimal more, as "0.ddd" ('.' whatever the locale).
    char text[64];
    // With (2, 1.2396) the fraction prints as "0.240" and the first 4 characters, "0.24", are read
    // back, giving 1.24. With (2, 2.9996) the print is "1.000", cut to "1.00", giving 3. With
    // -1.239 the print is "-0.239", and the sign adds one character, so "-0.23" is kept.
    const auto written = std::to_chars(text, text + sizeof text, fraction, std::chars_format::fixed, decimals + 1);
    const char* begin = text;
    const bool negative = *begin == '-';
    // Keep "0." (or "1." after a carry) and the first decimals; the sign does not count.
    const std::ptrdiff_t keep = std::min<std::ptrdiff_t>(written.ptr - text, (negative ? 1 : 0) + decimals + 2);
    double kept = 0;
    std::from_chars(begin, text + keep, kept);
    return whole + kept;
}

namespace {

bool allowedAscii(char16_t c) {
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) return true;
    static constexpr std::u16string_view kSymbols = u"\"!@#$%*()_+-=\\,.;/[]|<>:?{} ";
    return kSymbols.find(c) != std::u16string_view::npos;
}

// Compares raw UTF-16 unit values, so only the listed ranges give a letter. Any other unit becomes
// a blank, and that includes each half of a surrogate pair.
std::u16string_view replacement(char16_t c, bool keepAmpersand) {
    if (c < 32) return u" ";
    if (c == u'&') return keepAmpersand ? u"&" : u"e";
    if (c == u'\'') return u"\"";
    if (c == 170) return u"a";
    if (c == 186) return u"o";
    if (c >= 192 && c <= 196) return u"A";
    if (c == 199) return u"C";
    if (c >= 200 && c <= 203) return u"E";
    if (c >= 204 && c <= 207) return u"I";
    if (c == 209) return u"N";
    if (c >= 210 && c <= 214) return u"O";
    if (c >= 217 && c <= 220) return u"U";
    if (c >= 224 && c <= 228) return u"a";
    if (c == 231) return u"c";
    if (c >= 232 && c <= 235) return u"e";
    if (c >= 236 && c <= 239) return u"i";
    if (c == 241) return u"n";
    if (c >= 242 && c <= 246) return u"o";
    if (c >= 249 && c <= 252) return u"u";
    return u" ";
}

}  // namespace

std::string LimpaTexto(std::string_view pTexto, std::string_view pExtras, bool pMantemEComercial) {
    // Texts once read with the wrong code page.
    std::string fixed = platform::text::replaceAll(pTexto, "Ã§", "c");
    fixed = platform::text::replaceAll(fixed, "Ã£", "a");
    fixed = platform::text::replaceAll(fixed, "Ãº", "u");

    const std::u16string extras = platform::text::utf8ToUtf16(pExtras);
    const std::u16string text = platform::text::utf8ToUtf16(fixed);
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        // Extras are matched per UTF-16 unit as well, so a character outside the single-unit range
        // in pExtras is kept unit by unit.
        if (allowedAscii(c) || extras.find(c) != std::u16string::npos)
            out += c;
        else
            out += replacement(c, pMantemEComercial);
    }
    // Units up to 32 are trimmed after the mapping, so blanks made from control characters go too:
    // "\tÁgua&" becomes " Aguae" and then "Aguae".
    std::size_t begin = 0, end = out.size();
    while (begin < end && out[begin] <= 32) ++begin;
    while (end > begin && out[end - 1] <= 32) --end;
    return platform::text::utf16ToUtf8(std::u16string_view(out).substr(begin, end - begin));
}

std::string RemoveAcentos(std::string_view pTexto) { return LimpaTexto(pTexto, {}, false); }

// pLiteral is overwritten with the driver's literal, and nothing else is done here.
void DataHoraParaSql(std::string_view pBanco, std::string& pLiteral, platform::time::DateTime pDataHora) {
    pLiteral = DataSQLPorDriver(pBanco, pDataHora);
}

}  // namespace korvane
