#pragma once
// Tsarvo: the service's client of the parts-and-service portal library. It checks that the
// branch uses the portal, hands the library a TAplicacao and the DMS connection, calls it
// in its fixed order and turns the package lines into the package JSON. Every step is
// written to sarvoDebug.log in the service log's folder, whether the log is on or not.
//
// Use (one client per operation, on the request's thread):
//
//   Tsarvo sarvo = Tsarvo::DoModulo(dm);   // connection, library path, debug log
//   sarvo.Empresa = empresa;                // the request's company and branch
//   sarvo.Revenda = revenda;
//   platform::json::Value pacotes = sarvo.BuscaChassiSarvo(chassi, "");
//
// BuscaChassiSarvo throws only for the checks before the library is reached (" Revenda não
// usa Sarvo. ", " Erro ao buscar politica padrao! ", " Erro chassi inexistente no ciclo
// periodicos! ") and database errors; a library that is missing, not configured or failing
// gives the array ["Erro <reason>"] instead. TestaSarvo lets every error through.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "db/connection.h"
#include "json/value.h"
#include "sys/blocking_call.h"
#include "log/text_log.h"

struct SarvoConexao;

namespace korvane {

class BibliotecaSarvo;
class TAplicacao;
class TdmVeltraKorvane;

class Tsarvo {
public:
    int Empresa = 0;
    int Revenda = 0;
    std::string BancoDados;                        // "ORACLE" or "SQLSERVER"
    platform::db::Connection* Conexao = nullptr;   // borrowed: the look-ups run on it, the library gets it
    std::string HostName;                          // connection parameters for the debug log
    std::string DataBase;
    std::string BibliotecaPortal;                  // path of the library; empty: none configured
    std::size_t TamanhoMaximoResposta = 4194304;   // longest text the library may hand back, bytes
    std::string ArquivoLogDebug;                   // empty: no debug log
    RetencaoLog RetencaoLogDebug;                  // it shares the service log's folder and moved-aside files
    // When the action's outside calls must have ended, asked at the first call into the
    // library; unset: the library's calls have no limit.
    std::function<platform::sys::Deadline()> PrazoDaAcao;

    // A client with the module's second connection, database kind, connection parameters,
    // library path, debug log and the deadline of the request's outside calls; Empresa and
    // Revenda are the settings' defaults.
    static Tsarvo DoModulo(TdmVeltraKorvane& pModulo);

    // The revision packages of the chassis: an array of package objects, or of the one
    // string "Erro " + reason. An empty description takes the chassis's own.
    platform::json::Value BuscaChassiSarvo(const std::string& pChassi, const std::string& pDescricaoServico);
    // The library's communication test: an array holding its answer.
    platform::json::Value TestaSarvo();

private:
    void Log(const std::string& pTexto) const;
    void LogConexao() const;
    platform::db::Connection& Banco() const;
    // Loads the library, its calls bound by the action's deadline.
    BibliotecaSarvo& CarregaBiblioteca(std::optional<BibliotecaSarvo>& pBiblioteca) const;
    // Starts the library's work with the settings object and the connection.
    void IniciaBiblioteca(BibliotecaSarvo& pBiblioteca, TAplicacao& pAplicacao, SarvoConexao& pConexao) const;
};

// The text after the first "-" (all of it when there is none), reduced to blanks and the
// letters A to Z, trimmed.
std::string LimpaDescricaoRevisao(const std::string& pTexto);

// HostName and DataBase as the connection's parameters name them, from the database kind
// and the settings' connect text; a whole ODBC connection string gives its server and
// database keys only, so no password can reach the log.
void ParametrosConexaoPortal(const std::string& pBanco, const std::string& pConexao, std::string& pHostName,
                             std::string& pDataBase);

}  // namespace korvane
