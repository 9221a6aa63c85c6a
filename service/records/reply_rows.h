#pragma once
// Rows of a result as reply objects, the columns read by position as texts; shared by the
// lists and look-ups of the records area.
#include <initializer_list>
#include <string>

#include "db/result_set.h"
#include "json/value.h"

namespace korvane {

// One object per remaining row, column i as text under the i-th name.
platform::json::Value LinhasComoTexto(platform::db::ResultSet& rs, std::initializer_list<const char*> pMembros);

// The list under pLista, or "resposta": pVazio when it is empty.
void AdicionaListaOuVazio(platform::json::Value& resposta, platform::json::Value lista, const char* pLista,
                          const char* pVazio);

// The first column of the first row as text, "" without a row.
std::string PrimeiroTexto(const platform::db::ResultSet& rs);

}  // namespace korvane
