/*
 * Keeps, in one process-wide state behind one mutex, what administrators were already told, so a
 * notice is written when a state changes rather than on every request. The state covers findings
 * per settings file, reachability per database, a missing company and branch per file, and proxies
 * seen without X-Forwarded-For. Every public function takes the lock and writes through
 * AvisaSemTravar. Each reading of a settings file also records which database and log it names. A
 * database or log path no file names any more then has its alarm ended instead of left standing.
 */
#include "settings/notices.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "http/response.h"
#include "log/text_log.h"
#include "settings/database_name.h"

namespace korvane {

namespace {

// The database and the log (empty: none) a reading of a settings file names.
struct Nomeados {
    std::string banco;
    std::string log;
    // The defaulted equality is what lets a reading naming the same database and log return early
    // in AvisaFimDoUso.
    bool operator==(const Nomeados&) const = default;
};

// What was told, shared by every request: behind this one lock.
struct Contados {
    std::mutex mutex;
    std::map<std::string, std::vector<std::string>> achados;  // per settings file
    std::map<std::string, bool> bancoAcessivel;                // per database
    std::map<std::string, std::string> revendaAusente;         // per settings file: the database and pair told
    std::set<std::string> proxiesSemCliente;                   // told, per proxy address
    // Raised and lowered only under the mutex, alongside each change of bancoAcessivel. It is read
    // without the lock, so a reader may briefly see the count from before a notice in progress.
    std::atomic<int> bancosInacessiveis{0};  // false entries of bancoAcessivel; read without the lock
    std::map<std::string, Nomeados> nomeados;  // per settings file, by its last reading
    std::set<std::string> bancosDeixados;      // out of reach when the settings stopped naming them
};

Contados& Estado() {
    // A function-local static is built on first use, and that initialisation is thread-safe in
    // C++11.
    static Contados estado;
    return estado;
}

// Under the lock, so that two notices never interleave.
void AvisaSemTravar(const std::string& pTexto, const LogDoAviso& pLog) {
    const std::string texto = EscapaControles(pTexto);
    AvisaNaSaida(texto);
    if (pLog.ativo) GravaLogArquivo(pLog.arquivo, texto, pLog.retencao);
}

// Under the lock. What was told of the file stays the journal's last word on it until this
// says it is over.
void AvisaSemProblemas(const std::string& pArquivo, const LogDoAviso& pLog) {
    AvisaSemTravar("Configuração " + CaminhoExibido(pArquivo) + " lida sem problemas de novo", pLog);
}

// The member pointer picks banco or log. The search runs after the file's own entry has been
// replaced, so only the file's new naming and other files' namings count.
bool NomeadoPorAlguma(std::string Nomeados::*pCampo, const std::string& pValor) {
    return std::ranges::any_of(Estado().nomeados, [&](const auto& par) { return par.second.*pCampo == pValor; });
}

// Under the lock. An alarm stands until what ends it is told: a database or a log path out of
// use, whose state would never change again, is told so and forgotten. The lines a request
// begun under the earlier settings still gives them are not told.
void AvisaFimDoUso(const std::string& pArquivo, const Configuracao& pConfig, const LogDoAviso& pLog) {
    // A switched-off log is stored as an empty path, so it counts as naming no log.
    const Nomeados agora{NomeDoBanco(pConfig), pConfig.logAtivo ? pConfig.arquivoLog : std::string()};
    // Naming a left database again clears it from bancosDeixados, so its next failure is told
    // again.
    Estado().bancosDeixados.erase(agora.banco);
    if (!agora.log.empty()) LogEmUso(agora.log);
    const auto [it, primeira] = Estado().nomeados.try_emplace(pArquivo, agora);
    // A file's first reading only records its names: nothing it named before can have gone out of
    // use.
    if (primeira || it->second == agora) return;
    const Nomeados antes = std::exchange(it->second, agora);
    if (!NomeadoPorAlguma(&Nomeados::banco, antes.banco)) {
        const auto banco = Estado().bancoAcessivel.find(antes.banco);
        // Only a database still held out of reach is told as left. Erasing it and decrementing
        // keeps bancosInacessiveis equal to the false entries. Entering it in bancosDeixados
        // silences requests still running under the earlier settings.
        if (banco != Estado().bancoAcessivel.end() && !banco->second) {
            Estado().bancoAcessivel.erase(banco);
            --Estado().bancosInacessiveis;
            Estado().bancosDeixados.insert(antes.banco);
            AvisaSemTravar("Banco de dados não é mais usado (" + antes.banco + ")", pLog);
        }
    }
    if (!antes.log.empty() && !NomeadoPorAlguma(&Nomeados::log, antes.log)) LogDeixouDeSerUsado(antes.log);
}

}  // namespace

void AvisaAchadosDaConfiguracao(const std::string& pArquivo, const std::vector<std::string>& pAchados,
                                const Configuracao& pConfig) {
    std::lock_guard lock(Estado().mutex);
    const LogDoAviso log{pConfig.logAtivo, pConfig.arquivoLog, RetencaoDoLog(pConfig)};
    // Runs before the early return below, so a changed database or log is handled even when the
    // findings are unchanged.
    AvisaFimDoUso(pArquivo, pConfig, log);
    // A file read for the first time gets an empty list here. A clean first reading therefore
    // equals it and returns without an all-clear.
    auto& anteriores = Estado().achados[pArquivo];
    if (anteriores == pAchados) return;
    // These views point into anteriores, which stays untouched until the loop ends. Example:
    // before {A,B}, now {B,C}, so only C is told. A later {A} tells A again, since it was gone.
    const std::unordered_set<std::string_view> ditos(anteriores.begin(), anteriores.end());
    for (const std::string& achado : pAchados)
        if (!ditos.contains(achado)) AvisaSemTravar(achado, log);
    // Reached with empty findings only after a reading that had some, since equal lists returned
    // above.
    if (pAchados.empty() && !Estado().revendaAusente.contains(pArquivo)) AvisaSemProblemas(pArquivo, log);
    anteriores = pAchados;
}

void AvisaBancoInacessivel(const std::string& pBanco, const std::string& pMotivo, const LogDoAviso& pLog) {
    std::lock_guard lock(Estado().mutex);
    // A database the settings stopped naming stays silent here until a reading names it again.
    if (Estado().bancosDeixados.contains(pBanco)) return;
    const auto [it, novo] = Estado().bancoAcessivel.try_emplace(pBanco, false);
    // Both a new entry and a change from reachable set false and raise the counter, so every false
    // entry is counted once.
    if (!novo && !it->second) return;
    it->second = false;
    ++Estado().bancosInacessiveis;
    AvisaSemTravar("Banco de dados inacessível (" + pBanco + "): " + pMotivo, pLog);
}

void AvisaBancoAcessivel(const std::string& pBanco, const LogDoAviso& pLog) {
    std::lock_guard lock(Estado().mutex);
    const auto [it, novo] = Estado().bancoAcessivel.try_emplace(pBanco, true);
    // A database never told out of reach is not told reachable either; only a change from false is
    // told.
    if (novo || it->second) return;
    it->second = true;
    --Estado().bancosInacessiveis;
    AvisaSemTravar("Banco de dados acessível de novo (" + pBanco + ")", pLog);
}

void AvisaRevendaInexistente(const std::string& pArquivo, const std::string& pChave, const std::string& pTexto,
                             const LogDoAviso& pLog) {
    std::lock_guard lock(Estado().mutex);
    const auto [it, nova] = Estado().revendaAusente.try_emplace(pArquivo, pChave);
    // The same database and pair for the same file stay silent; a different one replaces it and is
    // told.
    if (!nova && it->second == pChave) return;
    it->second = pChave;
    AvisaSemTravar(pTexto, pLog);
}

void RegistraRevendaExistente(const std::string& pArquivo, const LogDoAviso& pLog) {
    std::lock_guard lock(Estado().mutex);
    // Nothing stood for the file, so there is no change to tell.
    if (Estado().revendaAusente.erase(pArquivo) == 0) return;
    const auto achados = Estado().achados.find(pArquivo);
    // With no recorded reading, or a last reading without findings, this missing branch was the
    // file's last mistake.
    if (achados == Estado().achados.end() || achados->second.empty()) AvisaSemProblemas(pArquivo, pLog);
}

void AvisaEventosPerdidos(const std::string& pArquivo, std::chrono::seconds pSossego, const Configuracao& pConfig) {
    std::lock_guard lock(Estado().mutex);
    // No state is kept here: every call writes one notice.
    const std::string ate = "até o arquivo ser fechado ou ficar " + std::to_string(pSossego.count()) + " s sem escritas";
    AvisaSemTravar("Configuração: o sistema perdeu eventos da pasta do arquivo " + CaminhoExibido(pArquivo) +
                       " (fila do inotify cheia); mantidos os valores da última leitura " + ate,
                   {pConfig.logAtivo, pConfig.arquivoLog, RetencaoDoLog(pConfig)});
}

void AvisaProxySemCliente(const std::string& pProxy, const LogDoAviso& pLog) {
    std::lock_guard lock(Estado().mutex);
    // The insert fails for an address already told, which silences it for the life of the process.
    if (!Estado().proxiesSemCliente.insert(pProxy).second) return;
    AvisaSemTravar("Proxy confiável " + pProxy +
                       " (Config/ProxiesConfiaveis) enviou uma requisição sem X-Forwarded-For: os clientes atrás "
                       "dele contam como um só endereço nas tentativas de /auth, e as senhas erradas de um bloqueiam "
                       "todos; configure o proxy para enviar X-Forwarded-For",
                   pLog);
}

void AvisaBancoSemResposta(bool pTravado, long long pSegundos, const LogDoAviso& pLog) {
    std::lock_guard lock(Estado().mutex);
    // Keeps no state of its own: each call is one notice, either stalled or recovered.
    AvisaSemTravar(pTravado ? "Banco de dados sem resposta: nenhuma requisição atendida por ele há " +
                                  std::to_string(pSegundos) +
                                  " s com todas as vagas ocupadas; as que chegam são recusadas (\"" +
                                  platform::http::kOverloadText + "\")"
                            : std::string("Banco de dados respondendo de novo: requisições aceitas"),
                   pLog);
}

void AvisaPastaDeRespostas(bool pUtilizavel, const std::string& pPasta, const std::string& pMotivo,
                           const LogDoAviso& pLog) {
    std::lock_guard lock(Estado().mutex);
    AvisaSemTravar(pUtilizavel ? "Pasta temporária das respostas longas " + pPasta +
                                     " utilizável de novo: respostas longas aceitas"
                               : "Pasta temporária das respostas longas " + pPasta + " inutilizável (" + pMotivo +
                                     "): respostas longas são recusadas (\"" + platform::http::kOverloadText + "\")",
                   pLog);
}

// Reads only the atomic counter, without taking the mutex.
bool AlgumBancoInacessivel() { return Estado().bancosInacessiveis.load() > 0; }

bool BancoTidoPorInacessivel(const std::string& pBanco) {
    std::lock_guard lock(Estado().mutex);
    // A database that was never told of counts as reachable.
    const auto it = Estado().bancoAcessivel.find(pBanco);
    return it != Estado().bancoAcessivel.end() && !it->second;
}

}  // namespace korvane
