#pragma once
// Requested services of a search and the exact conversion of their hours into a duration.
#include <cstdint>
#include <string>
#include <vector>

#include "time/datetime.h"

namespace korvane::scheduling {

using platform::time::DateTime;

struct TServico {
    int Servico = 0;
    double Tempo = 0;  // hours, as the DMS keeps them
    std::string TipoToyota;
    int NivelHabilidade = 0;
    int Mecanico = 0;
    DateTime HoraAgenda;
};

class TListaServicos {
public:
    std::vector<TServico> ListaServicos;

    void IncuirServico(int Servico, int Habilidade, const std::string& TipoToyota, double Tempo);
};

// Hours in millionths, rounded once from the stored decimal, so that sums stay exact
// (0.7 h is 700000, never 699999).
std::int64_t MicroHoras(double horas);

// Sum of the services whose TipoToyota equals tipo, or of all of them for "*".
std::int64_t SomaMicroHoras(const TListaServicos& servicos, const std::string& tipo);

// Highest skill level among the same services (0 when none).
int MaiorHabilidade(const TListaServicos& servicos, const std::string& tipo);

// Hours and whole minutes of a total as a time of day: 0.7 h gives 00:42, 0.33 h 00:19.
// A total below 0 or of 24 hours or more cannot be a time of day and throws ConvertError.
DateTime DuracaoDeMicroHoras(std::int64_t microHoras);

}  // namespace korvane::scheduling
