#pragma once
// The test of the database settings: a connection opened exactly as the service opens its
// own (same ODBC layer, same connection-string rules).
#include <memory>
#include <string>

#include "db/connection.h"
#include "db/connection_factory.h"
#include "field_validation.h"

namespace korvane::configurador {

inline constexpr char kMensagemFormatoOracle[] =
    "Preencha o endereço da máquina e o nome do banco de dados. Exemplo: 192.168.0.10/ZEPHRA.";

// False only when Oracle is chosen and the database box holds neither "/" nor
// "CONNECT_DATA=".
bool FormatoOracleAceito(int tipoBanco, const std::string& database);

// A driver message on one line: CR LF becomes one blank, other line feeds go, then trimmed.
std::string MontaMensagem(const std::string& mensagem);

// The ODBC driver the service uses when the settings name none.
std::string DriverOdbcDoBanco(int tipoBanco);

class TdmBD {
public:
    explicit TdmBD(platform::db::ConnectionFactory& fabrica = platform::db::odbcFactory());

    // Opens a connection with the data (Oracle: the database box is the connect text;
    // SQL Server: host ":" database). driverOdbc empty: the usual driver of the kind. On
    // failure sPbMensagem holds the error on one line. No kind chosen is refused.
    bool ConexaoBanco(const DadosConfiguracao& dados, const std::string& driverOdbc);

    std::string sPbMensagem;

private:
    platform::db::ConnectionFactory& fabrica_;
    // Stays open after a good test until the next test replaces it.
    std::unique_ptr<platform::db::Connection> conConexao_;
};

}  // namespace korvane::configurador
