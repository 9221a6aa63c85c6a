/*
 * Lookups and insertion for workshop boxes and result boxes: a box finds a day by its date part
 * only, and a search keys its boxes by Id; each lookup gives null when absent.
 */
#include "scheduling/boxes.h"

namespace korvane::scheduling {

const TDia* TToyotaBox::BuscaDia(DateTime dia) const {
    auto it = ListaDias.find(dia.datePart());
    return it == ListaDias.end() ? nullptr : &it->second;
}

void TToyotaPesquisa::IncluirBox(TToyotaBox Box) {
    const int id = Box.Id;
    InsereUnico(ListaBoxes, id, std::move(Box), std::to_string(id));
}

TToyotaBox* TToyotaPesquisa::BuscaBox(int Id) {
    auto it = ListaBoxes.find(Id);
    return it == ListaBoxes.end() ? nullptr : &it->second;
}

const TToyotaBox* TToyotaPesquisa::BuscaBox(int Id) const {
    auto it = ListaBoxes.find(Id);
    return it == ListaBoxes.end() ? nullptr : &it->second;
}

}  // namespace korvane::scheduling
