#pragma once
// Small free routines of the shared unit: the working-set check run after every request,
// Boolean text, character repetition, decimal truncation for prices, the text sanitiser for
// portal texts and the date-time literal of the appointment confirmation.
#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "time/datetime.h"

namespace korvane {

// Resident memory of the process in KB; 0 when it cannot be read.
std::int64_t MemoriaUsadaKB();
// Gives freed heap back to the system; failures are ignored.
void LiberaMemoriaProcesso();

// Lets one caller through per interval, whichever thread asks: the memory check after the
// requests runs at most that often however many requests finish.
class IntervaloDeVerificacao {
public:
    explicit IntervaloDeVerificacao(std::int64_t pIntervaloMs) : iPvIntervaloMs(pIntervaloMs) {}
    // True for the first call at or after the end of the last interval let through.
    bool Devida(std::int64_t pAgoraMs);

private:
    std::int64_t iPvIntervaloMs;
    std::atomic<std::int64_t> iPvProxima{std::numeric_limits<std::int64_t>::min()};
};

// "True" or "False".
std::string BoolParaTexto(bool pValor);

// pCaracter repeated pQuantidade times (UTF-8); a count of 0 or less gives "".
std::string ReplicaCaractere(char32_t pCaracter, int pQuantidade);

// pValor cut to pDecimais decimals after rounding its fraction at the next decimal:
// (2, 1.238) -> 1.23, (2, 1.2396) -> 1.24, (2, 2.9996) -> 3.00, (2, -1.239) -> -1.23,
// (0, 2.94) -> 2, (0, 2.96) -> 3. Independent of the process locale. A negative count
// counts as 0; NaN and infinities come back unchanged.
double TruncaDecimais(int pDecimais, double pValor);

// Keeps ASCII letters, digits, the blank, "!@#$%*()_+-=\,.;/[]|<>:?{} and the characters of
// pExtras; accented Latin letters become their base letter, & becomes "e" (or stays with
// pMantemEComercial), an apostrophe a double quote, anything else a blank; then trimmed.
// Works per UTF-16 unit, as the portal texts were written for.
std::string LimpaTexto(std::string_view pTexto, std::string_view pExtras, bool pMantemEComercial);
// LimpaTexto with no extra characters and & as "e".
std::string RemoveAcentos(std::string_view pTexto);

// SQL expression for pDataHora in the dialect of the database kind pBanco ("ORACLE",
// "SQLSERVER", ...), ready to stand after "=" in a statement.
void DataHoraParaSql(std::string_view pBanco, std::string& pLiteral, platform::time::DateTime pDataHora);

}  // namespace korvane
