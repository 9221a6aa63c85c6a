#pragma once
// What an administrator must hear about: mistakes in the settings, a database out of reach,
// a company or branch it lacks, a trusted proxy that names no client, and changes of a settings
// file the kernel may not have told. Each is told on the standard error (the journal, under
// systemd) and, when the settings switch it on, in the service log; each once, not once per request.
#include <chrono>
#include <string>
#include <vector>

#include "settings/settings.h"

namespace korvane {

// The service log a notice also goes to, when ativo.
struct LogDoAviso {
    bool ativo = false;
    std::string arquivo;
    RetencaoLog retencao;
};

// Tells the findings of this reading of the settings file that its previous reading did not
// have: a finding is told when it first appears, and again only after it was gone. A reading
// without findings after one with some is told too, unless a company and branch the DMS lacks
// still stands: "Configuração <path> lida sem problemas de novo". A database told out of reach
// that no settings file names any more is told so, "Banco de dados não é mais usado (<the
// database>)", and forgotten; so is a log path that could not be written (text_log.h).
void AvisaAchadosDaConfiguracao(const std::string& pArquivo, const std::vector<std::string>& pAchados,
                                const Configuracao& pConfig);

// The state of a database (pBanco: its kind, connect text and user, no password), told when
// it changes: out of reach (with pMotivo) after it was reachable or not yet tried, and back.
// One the settings stopped naming while it was out of reach is not told again until they name
// it again.
void AvisaBancoInacessivel(const std::string& pBanco, const std::string& pMotivo, const LogDoAviso& pLog);
void AvisaBancoAcessivel(const std::string& pBanco, const LogDoAviso& pLog);
// Whether the company and branch of the settings file pArquivo are a branch of the DMS
// (pChave: the database and the pair), a mistake of the file: told when found missing, and
// again only after the file named a branch the DMS has, or another database or pair. Found,
// the mistake ends; when it was the file's last, so says "Configuração <path> lida sem
// problemas de novo".
void AvisaRevendaInexistente(const std::string& pArquivo, const std::string& pChave, const std::string& pTexto,
                             const LogDoAviso& pLog);
void RegistraRevendaExistente(const std::string& pArquivo, const LogDoAviso& pLog);
// The kernel lost the events of the folder of the settings file pArquivo while the file
// changed: whether its writer closed it is not known, and the settings in force (pConfig) stand
// until it is told closed or left alone for pSossego. Told by the reading once per loss.
void AvisaEventosPerdidos(const std::string& pArquivo, std::chrono::seconds pSossego, const Configuracao& pConfig);
// A trusted proxy (pProxy, its canonical address) that sent a request without X-Forwarded-For:
// told once per address for the life of the process.
void AvisaProxySemCliente(const std::string& pProxy, const LogDoAviso& pLog);
// Every place of the requests at the database held and none of them answered for pSegundos:
// requests to it are refused (pTravado, told once), until one is answered again (told too).
void AvisaBancoSemResposta(bool pTravado, long long pSegundos, const LogDoAviso& pLog);
// The folder where long replies wait for their readers (pPasta) found unusable (pMotivo: the
// system's reason) or usable again: while it stands unusable, long replies are refused.
void AvisaPastaDeRespostas(bool pUtilizavel, const std::string& pPasta, const std::string& pMotivo,
                           const LogDoAviso& pLog);
// Whether the last notice of this database told it out of reach; the first, without a lock,
// whether that holds for any database (what every connection asks).
bool AlgumBancoInacessivel();
bool BancoTidoPorInacessivel(const std::string& pBanco);

}  // namespace korvane
