#pragma once
// The branch's channel lists (GER_REVENDA.VENDEDORES_FLYCHAT, MECANICOS_FLYCHAT): comma-
// separated codes read from the database, parsed into numbers before they reach SQL.
#include <string>
#include <string_view>
#include <vector>

namespace korvane::scheduling {

// The whole-number items of the list, ascending, without repeats; blanks around an item
// are ignored and any other item is dropped, so "1, 11,x" gives 1 and 11.
std::vector<int> CodigosDaLista(std::string_view lista);

// "1,11,30": the body of an IN (...) of codes. Callers never pass an empty list.
std::string ListaSQL(const std::vector<int>& codigos);

}  // namespace korvane::scheduling
