#pragma once
// Strict readers of the scheduling requests' values: text that is not what it claims to
// be never reaches a statement and never depends on the host's date settings.
#include <optional>
#include <string_view>

#include "time/datetime.h"

namespace korvane::scheduling {

// Digits only (1 to 18 of them): the number; anything else, blanks and signs included, none.
std::optional<long long> NumeroInteiro(std::string_view pTexto);

// "dd/mm/yyyy", "dd-mm-yyyy" or "yyyy-mm-dd" naming a real day; anything else, none.
std::optional<platform::time::DateTime> DataDaRequisicao(std::string_view pTexto);

}  // namespace korvane::scheduling
