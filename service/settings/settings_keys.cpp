/*
 * Holds the table of every known section and key of the settings file, and answers whether a
 * section, or a section and key together, is in it. Both lookups walk the whole table and compare
 * without regard to case, so "config" matches "Config". A section is known once any row names it.
 */
#include "settings/settings_keys.h"

#include "text/encoding.h"

namespace korvane {

namespace {

// One row of the table: a section name and a key name, both viewing string literals that live for
// the whole program.
struct Chave {
    std::string_view secao;
    std::string_view chave;
};

// One line per key. The configurator writes Empresa to Senha and the ConfigIIS section;
// the service reads the rest too.
constexpr Chave kChaves[] = {
    {"Config", "Empresa"},
    {"Config", "Revenda"},
    {"Config", "LogAtivo"},
    {"Config", "ArquivoLog"},
    {"Config", "TamanhoMaximoLog"},
    {"Config", "ArquivosLogMantidos"},
    {"Config", "Porta"},
    {"Config", "DirInstal"},
    {"Config", "IpMaq"},
    {"Config", "LinkPag"},
    {"Config", "ModoDebug"},
    {"Config", "UrlCep"},
    {"Config", "TempoLimiteCep"},
    {"Config", "BibliotecaPortal"},
    {"Config", "VerificaCertificado"},
    {"Config", "ArquivoCA"},
    {"Config", "TempoConexao"},
    {"Config", "TempoLimite"},
    {"Config", "TempoLimiteAcao"},
    {"Config", "TamanhoMaximoResposta"},
    {"Config", "ProxiesConfiaveis"},
    {"Database", "Banco"},
    {"Database", "Host"},
    {"Database", "Conexao"},
    {"Database", "Usuario"},
    {"Database", "Senha"},
    {"Database", "DriverODBC"},
    {"Database", "TempoLimiteComando"},
    {"ConfigIIS", "DominioIIS"},
    {"ConfigIIS", "UsuarioIIS"},
    {"ConfigIIS", "SenhaIIS"},
};

}  // namespace

bool SecaoConhecida(std::string_view secao) {
    for (const Chave& c : kChaves)
        if (platform::text::equalsNoCase(c.secao, secao)) return true;
    return false;
}

// A key counts only under its own section: TempoLimiteComando is listed only under Database, so
// under Config it is unknown.
bool ChaveConhecida(std::string_view secao, std::string_view chave) {
    for (const Chave& c : kChaves)
        if (platform::text::equalsNoCase(c.secao, secao) && platform::text::equalsNoCase(c.chave, chave)) return true;
    return false;
}

}  // namespace korvane
