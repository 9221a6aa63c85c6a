#pragma once
// How a database is named where an administrator reads of it (notices, the log): its kind, its
// connect text with any password hidden, and the user the connection gives the driver.
#include <string>

#include "db/connection_factory.h"
#include "settings/settings.h"

namespace korvane {

// A connect text may be a whole ODBC string: its password never reaches the log.
std::string OcultaSenha(const std::string& conexao);
// The user the connection really uses: the one a whole connection string names, else the
// settings' Usuario; a text that says so when it names none.
std::string UsuarioDoBanco(const platform::db::ConnectionSettings& pConexao);
// The connection the settings' database values make (the driver's default for the kind when
// none is named): one mapping, so that a database is named alike wherever it is told of.
platform::db::ConnectionSettings ConexaoDoBanco(const std::string& pBanco, const std::string& pConexao,
                                                const std::string& pUsuario, const std::string& pSenha,
                                                const std::string& pDriverOdbc);
// "<kind> <connect text without password>, usuário <user>", as notices name the database.
std::string NomeDoBanco(const platform::db::ConnectionSettings& pConexao);
// The same for the database the settings name.
std::string NomeDoBanco(const Configuracao& pConfig);

}  // namespace korvane
