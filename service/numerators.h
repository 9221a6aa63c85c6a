#pragma once
// Record numbers the DMS hands out: the counter rows of GER_NUMERADOR, or database
// sequences for a few tables. TdmVeltraKorvane::ProximoNumero is the entry point of the
// operations; the routines here let tests and benchmarks choose the wait between attempts.
#include <chrono>
#include <functional>
#include <string>

#include "db/connection.h"

namespace korvane {

// Attempts at the counter row's update before the reservation is given up, and the pause
// between them.
inline constexpr int kTentativasNumerador = 10;
inline constexpr std::chrono::milliseconds kEsperaNumerador{1000};

using EsperaNumerador = std::function<void(std::chrono::milliseconds)>;

// Sleeps the calling thread.
void EsperaReal(std::chrono::milliseconds pTempo);

// Reserves pQuantidade (at least 1) numbers of counter pNumerador of table pTabela for the
// company and branch on pConexao and returns the first. Throws DbError when the reservation
// did not succeed (no number is handed out then), including when every update attempt
// failed; throws ConvertError for an SQL Server version that is not a number.
long long ReservaNumeros(platform::db::Connection& pConexao, int pEmpresa, int pRevenda,
                         const std::string& pNumerador, const std::string& pTabela, int pQuantidade,
                         bool pUsaTransacao, const EsperaNumerador& pEspera);

// Dialect word of a driver or connection kind name: MSSQL and DevartSQLServer give
// SQLSERVER, ORACLE and DevartOracle give ORACLE, Firebird and DevartInterBase give
// INTERBASE; any other name comes back as it is (exact case).
std::string DialetoDoNomeDoDriver(const std::string& pNome);

}  // namespace korvane
