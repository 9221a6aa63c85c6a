#pragma once
// Helpers of the workshop reference data that tests reach.
#include <string>

namespace korvane {

// A time of day as "HH:mm" when the text reads as a date-time in the regional form
// ("dd/mm/yyyy", "dd/mm/yyyy hh:nn[:ss]" or "hh:nn[:ss]"), else "".
std::string FormataHoraHHmm(const std::string& pTexto);

}  // namespace korvane
