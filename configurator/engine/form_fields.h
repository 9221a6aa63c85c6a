#pragma once
// The texts of the form's boxes, as the engine sees them (the widgets stay in the form).
#include <string>

#include "settings_file.h"

namespace korvane::configurador {

inline constexpr int kBancoNenhum = -1;
inline constexpr int kBancoOracle = 0;
inline constexpr int kBancoSqlServer = 1;

struct CamposFormulario {
    std::string porta;
    std::string ipMaquina;
    std::string dirConfig;
    int tipoBanco = kBancoNenhum;
    std::string host;
    std::string database;
    std::string usuario;
    std::string senha;
    std::string usuarioIIS;
    std::string senhaIIS;
    std::string dominioIIS;
    std::string empresa;
    std::string revenda;
    bool arquivoLog = false;
};

// The boxes as the form shows them after reading the settings: the kind "ORACLE" (exactly
// so) gives Oracle and its connect text; "SQLSERVER" gives SQL Server, the host from Host
// or else from the connect text before its first ':', the database after that ':'; any
// other kind gives none and an empty database box. The address box gets the machine's
// address.
CamposFormulario CamposDoArquivo(const ConfiguracaoArquivo& arquivo, const std::string& pasta,
                                 const std::string& enderecoMaquina);

// The host box is cleared and disabled while Oracle is chosen.
bool HostHabilitado(int tipoBanco);

}  // namespace korvane::configurador
