#pragma once
// The sections and keys of VeltraKorvane.ini that anyone reads or writes: the service, the
// configurator, and the keys an administrator adds by hand. Anything else in the file is
// told as unknown (most often a typing error), so a key added to the service needs its line
// in the table of settings_keys.cpp.
#include <string_view>

namespace korvane {

bool SecaoConhecida(std::string_view secao);
bool ChaveConhecida(std::string_view secao, std::string_view chave);

}  // namespace korvane
