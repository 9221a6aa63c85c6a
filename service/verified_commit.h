#pragma once
// A commit whose session is lost on the way may or may not have happened: it is no failure
// until a new session has been asked whether what the transaction wrote is there.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "db/connection.h"
#include "db/db_error.h"
#include "numerators.h"

namespace korvane {

// A new session of the same database, apart from the request's own.
using NovaConexao = std::function<std::unique_ptr<platform::db::Connection>()>;

// No new session could tell whether a lost commit happened; what() is the commit's error.
class GravacaoIncerta : public platform::db::DbError {
public:
    using DbError::DbError;
};

// New sessions tried before the outcome is given up as unknown, and the pause between them
// (a restarting server answers again within a few seconds).
inline constexpr int kTentativasVerificacao = 3;
inline constexpr std::chrono::milliseconds kEsperaVerificacao{1000};

// Commits pTransacao. A commit that fails with its session alive throws as it did, nothing
// written. One whose session was lost asks new sessions of pNovaConexao whether pGravou finds
// what the transaction wrote: found, it returns as a commit does; not found, it throws the
// commit's error; when none can tell, GravacaoIncerta with that error.
void ConfirmaCommit(platform::db::Transaction& pTransacao, const NovaConexao& pNovaConexao,
                    const std::function<bool(platform::db::Connection&)>& pGravou,
                    const EsperaNumerador& pEspera = EsperaReal);

// The reply text of a write whose outcome is unknown: pGravacao names the write
// ("agendamento"), pRegistro what the partner must look for ("o contato 5121"), pErro the
// commit's error.
std::string TextoGravacaoIncerta(const std::string& pGravacao, const std::string& pRegistro, const std::string& pErro);

}  // namespace korvane
