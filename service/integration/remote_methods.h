#pragma once
// Connection mode of the numerators. The remote mode ("DATASNAP") would reserve numbers
// through the methods of an application server; nothing in the service selects it, so the
// text stays empty and every reservation runs on the request's own connection. The remote
// client is therefore not built here.
#include <string>
#include <string_view>

namespace korvane {

// The word that would select the remote mode (compared with exact case).
inline constexpr std::string_view kModoConexaoRemoto = "DATASNAP";

// The process-wide connection mode: always empty in this service.
const std::string& ModoConexao();

// True when the numerators would have to go through the application server.
bool ModoConexaoRemoto();

}  // namespace korvane
