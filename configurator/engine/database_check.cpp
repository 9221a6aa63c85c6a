/*
 * Checks the Oracle connect text, flattens driver messages onto one line, and opens a test
 * connection through the injected factory. The connection settings are built the same way the
 * service builds its own.
 */
#include "database_check.h"

#include "text/encoding.h"

namespace korvane::configurador {

bool FormatoOracleAceito(int tipoBanco, const std::string& database) {
    // Any other kind is accepted, whatever the database box holds, including an empty box.
    return tipoBanco != kBancoOracle || database.find('/') != std::string::npos ||
           database.find("CONNECT_DATA=") != std::string::npos;
}

std::string MontaMensagem(const std::string& mensagem) {
    std::string linha;
    linha.reserve(mensagem.size());
    for (std::size_t i = 0; i < mensagem.size(); ++i) {
        // CR LF becomes one blank, a lone LF is dropped, and a lone CR is kept. For example,
        // "a\r\nb" gives "a b" and "a\nb" gives "ab".
        if (mensagem[i] == '\r' && i + 1 < mensagem.size() && mensagem[i + 1] == '\n') {
            linha += ' ';
            ++i;
        } else if (mensagem[i] != '\n') {
            linha += mensagem[i];
        }
    }
    return platform::text::trim(linha);
}

// Every kind other than SQL Server gives "Oracle". ConexaoBanco refuses the case of no kind before
// asking for a driver.
std::string DriverOdbcDoBanco(int tipoBanco) { return tipoBanco == kBancoSqlServer ? "FreeTDS" : "Oracle"; }

TdmBD::TdmBD(platform::db::ConnectionFactory& fabrica) : fabrica_(fabrica) {}

bool TdmBD::ConexaoBanco(const DadosConfiguracao& dados, const std::string& driverOdbc) {
    // The earlier connection and message go first, so a failed test leaves neither behind.
    conConexao_.reset();
    sPbMensagem.clear();
    platform::db::ConnectionSettings parametros;
    if (dados.tipoBD == kBancoOracle) {
        parametros.kind = "ORACLE";
        parametros.connect = dados.database;
    } else if (dados.tipoBD == kBancoSqlServer) {
        parametros.kind = "SQLSERVER";
        parametros.connect = dados.host + ":" + dados.database;
    } else {
        sPbMensagem = "Banco de dados não selecionado.";
        return false;
    }
    parametros.user = dados.usuario;
    parametros.password = dados.senha;
    // A driver named in the settings wins over the usual driver of the kind.
    parametros.odbcDriver = driverOdbc.empty() ? DriverOdbcDoBanco(dados.tipoBD) : driverOdbc;
    try {
        conConexao_ = fabrica_.open(parametros);
        return true;
    } catch (const std::exception& e) {
        sPbMensagem = MontaMensagem(e.what());
        return false;
    }
}

}  // namespace korvane::configurador
