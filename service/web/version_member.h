#pragma once
// The service's version as the last member of a reply's object.
#include <string>
#include <string_view>

namespace korvane {

// The text with "DSversion":"<versao>" as the last member of its object, when it is exactly
// one JSON object; members of that name it held at the top go first, so the reply names the
// version once and it is the service's. Any other text has no place for it: as it is.
std::string ComMembroVersao(const std::string& texto, std::string_view versao);

}  // namespace korvane
