/*
 * Turns the decimal hours stored per service into integer millionths, sums them or takes the
 * highest skill over the services of one kind, and renders a summed total as an hours-and-minutes
 * time value. Totals must be summed from MicroHoras per service, so each stored value is rounded
 * once.
 */
#include "scheduling/servicos.h"

#include <algorithm>
#include <cmath>

namespace korvane::scheduling {

void TListaServicos::IncuirServico(int Servico, int Habilidade, const std::string& TipoToyota, double Tempo) {
    TServico s;
    s.Servico = Servico;
    s.NivelHabilidade = Habilidade;
    s.TipoToyota = TipoToyota;
    s.Tempo = Tempo;
    ListaServicos.push_back(std::move(s));
}

std::int64_t MicroHoras(double horas) {
    // Beyond a million hours nothing is a real service time, and llround would overflow.
    if (!std::isfinite(horas) || std::fabs(horas) > 1'000'000.0) throw platform::time::ConvertError("Tempo de serviço inválido");
    // Example: 0.7 is 0.69999... as a double; multiplied by 1000000 and rounded, it is exactly
    // 700000.
    return std::llround(horas * 1'000'000.0);
}

std::int64_t SomaMicroHoras(const TListaServicos& servicos, const std::string& tipo) {
    std::int64_t soma = 0;
    for (const TServico& s : servicos.ListaServicos)
        if (tipo == "*" || s.TipoToyota == tipo) soma += MicroHoras(s.Tempo);
    return soma;
}

int MaiorHabilidade(const TListaServicos& servicos, const std::string& tipo) {
    int maior = 0;
    for (const TServico& s : servicos.ListaServicos)
        if (tipo == "*" || s.TipoToyota == tipo) maior = std::max(maior, s.NivelHabilidade);
    return maior;
}

DateTime DuracaoDeMicroHoras(std::int64_t microHoras) {
    // Floor division, so a negative total stays negative and is refused by the composition.
    const std::int64_t minutos = (microHoras * 60 - (microHoras < 0 ? 999'999 : 0)) / 1'000'000;
    // A negative total becomes hour -1 and 24 h becomes hour 24, and encodeTime refuses both; the
    // clamp keeps huge totals inside int.
    const std::int64_t horas = minutos >= 0 ? minutos / 60 : -1;
    return DateTime::encodeTime(static_cast<int>(std::clamp<std::int64_t>(horas, -1, 99)),
                                static_cast<int>(minutos >= 0 ? minutos % 60 : 0), 0);
}

}  // namespace korvane::scheduling
