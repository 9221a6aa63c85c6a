/*
 * Commits a transaction and, when the commit fails because its session was lost, asks fresh
 * sessions whether the written data is there before deciding between success, the commit's own
 * error, or an uncertain outcome. Also builds the reply text for that uncertain outcome.
 */
#include "verified_commit.h"

namespace korvane {

void ConfirmaCommit(platform::db::Transaction& pTransacao, const NovaConexao& pNovaConexao,
                    const std::function<bool(platform::db::Connection&)>& pGravou, const EsperaNumerador& pEspera) {
    try {
        pTransacao.commit();
        return;
    } catch (const platform::db::DbError& e) {
        if (!e.connectionLost()) throw;
        // An empty pNovaConexao skips the loop and goes straight to the uncertain outcome.
        for (int tentativa = 1; pNovaConexao && tentativa <= kTentativasVerificacao; ++tentativa) {
            // Only between attempts: three attempts make two waits.
            if (tentativa > 1) pEspera(kEsperaVerificacao);
            bool gravou = false;
            try {
                const std::unique_ptr<platform::db::Connection> nova = pNovaConexao();
                gravou = pGravou(*nova);
            } catch (const std::exception&) {
                continue;  // this session cannot tell either
            }
            if (gravou) return;
            // Still inside the outer handler, so this rethrows the commit's own error, not the
            // check's.
            throw;
        }
        throw GravacaoIncerta(e.what(), e.sqlState(), e.nativeError());
    }
}

std::string TextoGravacaoIncerta(const std::string& pGravacao, const std::string& pRegistro, const std::string& pErro) {
    return "Resultado desconhecido ao gravar " + pGravacao + " [" + pErro +
           "]: a conexão com o banco de dados caiu na confirmação; verifique se existe " + pRegistro +
           " antes de repetir o pedido. ";
}

}  // namespace korvane
