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
    const std::string texto = std::string(pData).append(pHora).append(":00");
    if (texto.find_first_not_of("0123456789-:/TZ ") != std::string::npos) return std::nullopt;
    const auto momento = TextoISOParaDateTimeLido(texto);
    if (!momento) return std::nullopt;
    return momento->datePart().addMinutes(momento->minutesOfDay());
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
