#include "scheduling/request_values.h"

#include "date_routines.h"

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

struct CamposData {
    int ano, mes, dia;
};

// Year, month and day of a text in one of the three forms, whatever their values; none for
// any other text.
std::optional<CamposData> Campos(std::string_view t) {
    if (t.size() != 10) return std::nullopt;
    CamposData c{};
    if (t[4] == '-' && t[7] == '-')
        c = {Campo(t, 0, 4), Campo(t, 5, 2), Campo(t, 8, 2)};
    else if ((t[2] == '/' && t[5] == '/') || (t[2] == '-' && t[5] == '-'))
        c = {Campo(t, 6, 4), Campo(t, 3, 2), Campo(t, 0, 2)};
    else
        return std::nullopt;
    if (c.ano < 0 || c.mes < 0 || c.dia < 0) return std::nullopt;
    return c;
}

// The digits of a date text with the separators the ISO-like reader drops ('-', ':', '/',
// 'T', 'Z', blank); none when it holds anything else. One '.' may start the fraction of the
// seconds, once a date and a time to the second have come.
std::optional<std::string> DigitosISO(std::string_view t) {
    bool fracao = true;
    std::string d;
    for (char c : t) {
        if (Digito(c))
            d.push_back(c);
        else if (c == '.' && fracao && d.size() >= 14)
            fracao = false;
        else if (c != '-' && c != ':' && c != '/' && c != 'T' && c != 'Z' && c != ' ')
            return std::nullopt;
    }
    return d;
}

struct CamposHoraMinuto {
    int hora, minuto, segundo;
};

// Hour, minute and second of "hh:mm" or "hh:mm:ss", whatever their values; none for any
// other text. Every character has its place: a zone, a sign or a digit out of place would
// otherwise move into the next field or be dropped, and the booking would stand at a time
// the text does not say.
std::optional<CamposHoraMinuto> CamposHora(std::string_view t) {
    if ((t.size() != 5 && t.size() != 8) || t[2] != ':' || (t.size() == 8 && t[5] != ':')) return std::nullopt;
    const CamposHoraMinuto c{Campo(t, 0, 2), Campo(t, 3, 2), t.size() == 8 ? Campo(t, 6, 2) : 0};
    if (c.hora < 0 || c.minuto < 0 || c.segundo < 0) return std::nullopt;
    return c;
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
    const auto c = Campos(t);
    if (!c || !DateTime::isValidDate(c->ano, c->mes, c->dia)) return std::nullopt;
    return DateTime::encodeDate(c->ano, c->mes, c->dia);
}

DateTime LeDataDaRequisicao(std::string_view t) {
    const auto c = Campos(t);
    if (!c) throw platform::time::ConvertError("'" + std::string(t) + "' is not a valid date");
    return DateTime::encodeDate(c->ano, c->mes, c->dia);
}

std::optional<DateTime> MomentoDaRequisicao(std::string_view pData, std::string_view pHora) {
    // The day of "data" at the time of "hora": a time of day inside "data" other than
    // midnight would name another moment than "hora" does, in the busy checks too.
    const auto data = DigitosISO(pData);
    if (!data || (data->size() != 8 && data->size() != 12 && data->size() < 14)) return std::nullopt;
    if (data->find_first_not_of('0', 8) != std::string::npos) return std::nullopt;
    const auto hora = CamposHora(pHora);
    if (!hora) return std::nullopt;
    const DateTime dia = TextoAAAAMMDDParaData(data->substr(0, 8));
    const auto [h, m, s] = *hora;
    // Validated with its seconds, which are then dropped: "24:00" and "10:20:60" are refused.
    DateTime::encodeTime(h, m, s);
    return dia.addMinutes(h * 60 + m);
}

std::string HoraNoMinuto(std::string_view pHora) {
    const std::size_t minutos = pHora.find(':');
    const std::size_t segundos = minutos == std::string_view::npos ? minutos : pHora.find(':', minutos + 1);
    if (segundos == std::string_view::npos) return std::string(pHora);
    const std::size_t n = pHora.size() - segundos - 1;
    const int s = n == 0 || n > 2 ? -1 : Campo(pHora, segundos + 1, n);
    return s < 0 || s > 59 ? std::string(pHora) : std::string(pHora.substr(0, segundos));
}

std::string RecusaListaLonga(const platform::json::Value& pParametros, std::initializer_list<std::string_view> pChaves) {
    for (std::string_view chave : pChaves) {
        const platform::json::Value* lista = pParametros.find(chave);
        if (lista && lista->isArray() && lista->size() > kMaxItensLista)
            return "Número de itens em \"" + std::string(chave) + "\" acima do limite de " +
                   std::to_string(kMaxItensLista) + ".";
    }
    return {};
}

}  // namespace korvane::scheduling
