/*
 * Turns the settings read from the file into the form's box texts, splitting the stored connect
 * text according to the database kind, and says when the host box applies.
 */
#include "form_fields.h"

namespace korvane::configurador {

CamposFormulario CamposDoArquivo(const ConfiguracaoArquivo& a, const std::string& pasta,
                                 const std::string& enderecoMaquina) {
    CamposFormulario c;
    if (a.banco == "ORACLE") {
        c.tipoBanco = kBancoOracle;
        c.database = a.conexao;
        c.host = a.host;
    } else if (a.banco == "SQLSERVER") {
        c.tipoBanco = kBancoSqlServer;
        // The text is split at the first ':' only, so "srv:DMS:x" gives host "srv" and database
        // "DMS:x"; with no ':' the whole text is the database.
        const std::size_t doisPontos = a.conexao.find(':');
        c.host = !a.host.empty() ? a.host : doisPontos == std::string::npos ? "" : a.conexao.substr(0, doisPontos);
        c.database = doisPontos == std::string::npos ? a.conexao : a.conexao.substr(doisPontos + 1);
    } else {
        c.host = a.host;
    }
    // A host kept in the file is cleared whenever Oracle is chosen.
    if (!HostHabilitado(c.tipoBanco)) c.host.clear();
    c.usuario = a.usuario;
    c.senha = a.senha;
    c.porta = std::to_string(a.porta);
    c.dominioIIS = a.dominioIIS;
    c.usuarioIIS = a.usuarioIIS;
    c.senhaIIS = a.senhaIIS;
    c.dirConfig = pasta;
    c.ipMaquina = enderecoMaquina;
    c.empresa = std::to_string(a.empresa);
    c.revenda = std::to_string(a.revenda);
    c.arquivoLog = a.logAtivo;
    return c;
}

bool HostHabilitado(int tipoBanco) { return tipoBanco != kBancoOracle; }

}  // namespace korvane::configurador
