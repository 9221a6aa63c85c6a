#pragma once
// What an administrator must hear about: mistakes in the settings and a database out of
// reach. Each is told on the standard error (the journal, under systemd) and, when the
// settings switch it on, in the service log; each once, not once per request.
#include <string>
#include <vector>

#include "settings.h"

namespace korvane {

// Tells the findings of this reading of the settings file that its previous reading did not
// have: a finding is told when it first appears, and again only after it was gone.
void AvisaAchadosDaConfiguracao(const std::string& pArquivo, const std::vector<std::string>& pAchados,
                                const Configuracao& pConfig);

// The state of a database (pBanco: its kind, connect text and user, no password), told when
// it changes: out of reach (with pMotivo) after it was reachable or not yet tried, and back.
// The log is the service log when pLogAtivo.
void AvisaBancoInacessivel(const std::string& pBanco, const std::string& pMotivo, bool pLogAtivo,
                           const std::string& pArquivoLog);
void AvisaBancoAcessivel(const std::string& pBanco, bool pLogAtivo, const std::string& pArquivoLog);
// Whether the last notice of this database told it out of reach; the first, without a lock,
// whether that holds for any database (what every connection asks).
bool AlgumBancoInacessivel();
bool BancoTidoPorInacessivel(const std::string& pBanco);

}  // namespace korvane
