// Confirmation of a channel appointment, and the branch's channel department.
#include "data_module.h"
#include "db/db_error.h"
#include "operation_form.h"
#include "scheduling/request_values.h"
#include "time/clock.h"
#include "utility_routines.h"

namespace korvane {

// Gives 0 when the branch row is missing or the column is null. That 0 then goes into the
// confirmation filter as the department.
int TdmVeltraKorvane::DepartamentoCanal(int pEmpresa, int pRevenda) {
    platform::db::ResultSet rs = conVeltraKorvane().query(
        SQLDoBanco(" select DEPARTAMENTO_FLYCHAT  from GER_REVENDA  where EMPRESA = " + std::to_string(pEmpresa) +
                   " and REVENDA =" + std::to_string(pRevenda)));
    if (rs.eof() || rs.isNull(0)) return 0;
    return static_cast<int>(rs.asInteger(0));
}

int TdmVeltraKorvane::GravaConfirmacaoAgendamento(int pEmpresa, int pRevenda, const std::string& pAgendamento,
                                                  std::string& pMensagem) {
    // The number goes into the statements unquoted: anything but digits is no appointment.
    const auto contato = scheduling::NumeroInteiro(pAgendamento);
    if (!contato) {
        pMensagem += "Confirmacao agendamento " + pAgendamento + " falhou! ";
        return 0;
    }
    const std::string numero = std::to_string(*contato);
    // The department is read before the transaction starts, so it is not covered by the
    // appointment's lock.
    const int departamento = DepartamentoCanal(pEmpresa, pRevenda);
    platform::db::Connection& con = conVeltraKorvane();
    // The check and the update run under the appointment's row lock.
    platform::db::Transaction transacao(con);
    // Only appointments of origin 'O' in the branch's channel department can be confirmed.
    const std::string filtro = " WHERE EMPRESA = " + std::to_string(pEmpresa) + " AND REVENDA = " +
                               std::to_string(pRevenda) + " AND ORIGEM = 'O' AND DEPARTAMENTO = " +
                               std::to_string(departamento) + " AND CONTATO = " + numero;
    const std::string consulta = iPvBanco == 1 ? " SELECT CONTATO FROM OFI_ATENDIMENTO " + filtro + " FOR UPDATE"
                                               : " SELECT CONTATO FROM OFI_ATENDIMENTO WITH (UPDLOCK, ROWLOCK) " + filtro;
    // When nothing matches, 0 is returned without a commit.
    if (con.query(consulta).eof()) {
        pMensagem += "Confirmacao agendamento " + pAgendamento + " falhou! ";
        return 0;
    }
    std::string agora;
    DataHoraParaSql(iPvBanco == 1 ? "ORACLE" : "SQLSERVER", agora, platform::time::currentClock().now());
    // This WHERE leaves out origin and department, because the locked select has already checked
    // them for this contact.
    con.execute(" UPDATE OFI_ATENDIMENTO     SET STATUS = 'AE',         DTA_CONFIRMACAO_AGENDAMENTO = " + agora +
                "  WHERE EMPRESA = " + std::to_string(pEmpresa) + "    AND REVENDA = " + std::to_string(pRevenda) +
                "    AND CONTATO = " + numero);
    // The commit also releases the row lock taken by the select.
    transacao.commit();
    pMensagem += "Agendamento " + pAgendamento + " confirmado com sucesso! ";
    return 1;
}

// The reply carries 1 or 0 under "confirmacaoAgendamento". A std::exception from any step, the
// update included, goes into the reply through AdicionaErro.
std::string TdmVeltraKorvane::ConfirmaAgendamento(const std::string& pParametros) {
    const Value parametros = LeParametros(pParametros);
    Value resposta = Value::object();
    try {
        const std::string agendamento = TextoDaChave(parametros, "agendamento");
        int empresa = 0;
        int revenda = 0;
        SeparaEmpresaRevenda(TextoDaChave(parametros, "empresaRevenda"), empresa, revenda);
        GravaLogEmpresaRevenda();
        std::string mensagem;
        const int confirmado = GravaConfirmacaoAgendamento(empresa, revenda, agendamento, mensagem);
        resposta.add("confirmacaoAgendamento", Value::integer(confirmado));
        resposta.add("resposta", mensagem);
    } catch (const std::exception& e) {
        AdicionaErro(resposta, e);
    }
    return Serializa(resposta);
}

}  // namespace korvane
