/*
 * Builds the appointment writer's context from a request's data module. The connection, the
 * database kind and the debug flag are read once, and every service the writer calls is a lambda
 * that captures the module by reference. The module must therefore outlive the returned context
 * and every call made through it.
 */
#include "scheduling/contexto_do_modulo.h"

#include "integration/gm_oss_service.h"
#include "integration/portal_client.h"
#include "time/clock.h"

namespace korvane::scheduling {

ContextoGravacao ContextoDoModulo(TdmVeltraKorvane& dm) {
    ContextoGravacao c;
    c.conexao = &dm.conVeltraKorvane();
    c.banco = dm.Banco();
    // Only kind 1 gives the first text; every other kind, zero included, gives the second.
    c.bancoTexto = dm.Banco() == 1 ? "ORACLE" : "SQLSERVER";
    c.modoDebug = dm.bPbModoDebug;
    c.proximoNumero = [&dm](int empresa, int revenda, const std::string& numerador, const std::string& tabela) {
        return dm.ProximoNumero(dm.conSQLConnetion(), empresa, revenda, numerador, tabela, 1, true);
    };
    c.chassiDoVeiculo = [&dm](const std::string& chave) { return dm.BuscaVeiculoPorChassiPlaca(chave); };
    c.clientePorDocumento = [&dm](const std::string& documento) { return dm.BuscaClientePorDocumento(documento); };
    c.log = [&dm](const std::string& linha) { dm.GravaLogVeltraKorvane(linha); };
    c.agora = [] { return platform::time::currentClock().now(); };
    c.novaConexao = [&dm] { return dm.NovaConexao(); };
    // Each call builds a fresh portal client from the module and sets the company and branch on it
    // before the chassis lookup, so nothing carries over between calls.
    c.pacotesPortal = [&dm](int empresa, int revenda, const std::string& chassi) {
        Tsarvo sarvo = Tsarvo::DoModulo(dm);
        sarvo.Empresa = empresa;
        sarvo.Revenda = revenda;
        return sarvo.BuscaChassiSarvo(chassi, "");
    };
    // Sends through the module's HTTP options; the writer treats a false result as a failed
    // notice.
    c.notificaOssGM = [&dm](const std::string& url, int empresa, int revenda, int contato, const std::string& acao) {
        return EnviaNotificacaoOssGM(dm.OpcoesHttp(), url, empresa, revenda, contato, acao);
    };
    return c;
}

}  // namespace korvane::scheduling
