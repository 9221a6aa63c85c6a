#pragma once
// Free intervals of one day, keyed by their start "hh:mm"; and the keyed-map insertion
// that refuses a key already present.
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

#include "time/datetime.h"

namespace korvane::scheduling {

using platform::time::DateTime;

// Adding under a key the map already holds is a fault of the search, never a silent
// overwrite.
template <class Map, class Key, class Item>
typename Map::mapped_type& InsereUnico(Map& mapa, const Key& chave, Item&& item, const std::string& chaveTexto) {
    auto [it, novo] = mapa.try_emplace(chave, std::forward<Item>(item));
    if (!novo) throw std::runtime_error("Chave duplicada: " + chaveTexto);
    return it->second;
}

struct THorarioLivreServicos {
    DateTime Horario;
    DateTime HorarioFinal;
};

class TDia {
public:
    DateTime Dia;
    std::string DiaSemana;
    std::map<std::string, THorarioLivreServicos> ListaHorarios;  // "hh:mm" of Horario

    void IncluirHorario(const THorarioLivreServicos& NovoHorarioLivre);
    const THorarioLivreServicos* BuscaHorario(const std::string& hora) const;
};

// Day maps are keyed by the date (00:00), so they enumerate in calendar order.
using MapaDias = std::map<DateTime, TDia>;
void IncluirDiaNoMapa(MapaDias& mapa, TDia NovoDia);

}  // namespace korvane::scheduling
