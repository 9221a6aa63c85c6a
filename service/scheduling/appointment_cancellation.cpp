/*
 * Cancels a workshop appointment inside one transaction. CancelarAgendamento reads the request and
 * the appointment's moment, then calls CancelaAgendamentoDMS. That opens the transaction, locks
 * the appointment row through ConfirmaAgendamento and runs Cancelar. Cancelar gathers refusal
 * reasons through Refusals. If there are none, it reads the next note number and runs a fixed list
 * of statements that ends with the note insert. The lock must be taken before the MAX read, and
 * the transaction is committed only when Cancelar returns true.
 */
#include "scheduling/appointment_cancellation.h"

#include "data_module.h"
#include "date_routines.h"
#include "db/db_error.h"
#include "operation_form.h"
#include "scheduling/request_values.h"
#include "time/clock.h"

namespace korvane::scheduling {

using platform::db::ResultSet;

namespace {

// Gives an empty text when there is no row or the column is null, so a missing appointment row
// never compares equal to "9".
std::string Texto(const ResultSet& rs, std::size_t coluna) { return rs.eof() || rs.isNull(coluna) ? "" : rs.asString(coluna); }

// A whole number as SQL: NULL when the column is empty, as the note columns take it.
std::string NumeroOuNull(const std::string& valor) { return NumeroInteiro(valor) ? valor : "NULL"; }

}  // namespace

// Appended to every statement of the removal list, so each one touches only this contact's rows in
// this company and branch.
std::string TAgendamentoCancelar::Filtro() const {
    return " where EMPRESA = " + std::to_string(Empresa) + "   and REVENDA = " + std::to_string(Revenda) +
           "   and CONTATO = " + std::to_string(Contato);
}

bool TAgendamentoCancelar::ConfirmaAgendamento() {
    // Matching DTA_AGENDAMENTO means DataAgend must equal the stored moment exactly; any other
    // minute finds nothing.
    const std::string filtro = " where  EMPRESA = " + std::to_string(Empresa) + " and REVENDA = " +
                               std::to_string(Revenda) + " and CONTATO = " + std::to_string(Contato) +
                               " and DTA_AGENDAMENTO = " + DataSQLPorBanco(Banco, DataAgend);
    // Locked, so a second cancellation of the same appointment waits and then finds it gone.
    const std::string sql = Banco == 1 ? " select CONTATO from OFI_ATENDIMENTO" + filtro + " for update"
                                       : " select CONTATO from OFI_ATENDIMENTO with (updlock, rowlock)" + filtro;
    // True for at least one row; the lock lasts until the caller's transaction ends.
    return !FConexao.query(sql).eof();
}

std::string TAgendamentoCancelar::Refusals() {
    std::string recusas;
    const std::string empRev = " WHERE EMPRESA = " + std::to_string(Empresa) + "   AND REVENDA = " +
                               std::to_string(Revenda) + "   AND CONTATO = " + std::to_string(Contato);
    ResultSet atendimento = FConexao.query("SELECT SITUACAO   FROM OFI_ATENDIMENTO" + empRev);
    // The three checks all run, and their reasons accumulate, each ending with a space. A SITUACAO
    // of 9 is refused as already closed.
    if (Texto(atendimento, 0) == "9") recusas += "Erro agendamento já fechado! ";
    if (!FConexao.query("SELECT NRO_OS   FROM OFI_ORDEM_SERVICO " + empRev).eof())
        recusas += "Erro agendamento com ordem de serviço! ";
    // Only requested parts with SITUACAO above 1 refuse the cancellation; the others are deleted
    // with it.
    if (!FConexao.query("SELECT SITUACAO   FROM OFI_PECA_SOLICITADA " + empRev + "   AND SITUACAO > 1").eof())
        recusas += "Erro agendamento com pedido de peças! ";
    return recusas;
}

bool TAgendamentoCancelar::Cancelar() {
    Mensagem.clear();
    Mensagem = Refusals();
    // A refusal returns before any write, and the caller then rolls back.
    if (!Mensagem.empty()) return false;
    const std::string empRev = " where EMPRESA = " + std::to_string(Empresa) + "   and REVENDA = " + std::to_string(Revenda);
    // Either setting may be missing. Texto then gives an empty text, and NumeroOuNull writes NULL
    // in the note.
    const std::string formaContato = Texto(FConexao.query("select FORMA_CONTATO   from OFI_PARAMETRO " + empRev), 0);
    const std::string usuario = Texto(FConexao.query("select USUARIO_FLYCHAT   from GER_REVENDA " + empRev), 0);
    // Read inside the transaction, behind the appointment's lock: two cancellations never
    // draw the same note number.
    ResultSet maximo = FConexao.query("Select MAX(PROVIDENCIA)   from CAC_PROVIDENCIA " + empRev +
                                      "   and CONTATO = " + std::to_string(Contato));
    // With no notes yet, MAX is null and the number is 1; with notes up to 4, it is 5.
    const long long providencia = (maximo.eof() || maximo.isNull(0) ? 0 : maximo.asInteger(0)) + 1;

    // One timestamp serves both the contact's closing date and the note's date.
    const std::string agora = DataSQLPorBanco(Banco, platform::time::currentClock().now());
    const std::string filtro = Filtro();
    // The dependent rows go before OFI_ATENDIMENTO. Check-ins are kept but unlinked from the
    // contact. The contact itself is closed, not deleted, and receives the note last.
    const std::string comandos[] = {
        "Delete from OFI_FORMA_PAGAMENTO" + filtro,
        "Delete from OFI_PECA_SOLICITADA" + filtro,
        "Delete from OFI_SERVICO_SOLICITADO" + filtro,
        "Delete from OFI_SOLICITACAO" + filtro,
        "Delete from OFI_ORCAMENTO_MECANICO" + filtro,
        "Delete from OFI_ORCAMENTO" + filtro,
        "Update MOB_CHECKIN set CONTATO = null" + filtro,
        "Delete from OFI_PROGRAMACAO_OFICINA" + filtro,
        "Delete from OFI_ATENDIMENTO" + filtro,
        "Update CAC_CONTATO set SITUACAO = 'F', DTA_FECHAMENTO = " + agora + ", RESULTADO = 'P'" + filtro,
        "delete from GER_APROVACAO" + filtro,
        "Insert into CAC_PROVIDENCIA (EMPRESA, REVENDA, CONTATO, PROVIDENCIA, USUARIO, FORMA_CONTATO, "
        "TIPO_PROVIDENCIA, SUB_TIPO_PROVIDENCIA, DTA_PROVIDENCIA, DES_PROVIDENCIA, ATIVO_PASSIVO, "
        "USUARIO_ENCAMINHADO, POSSIBILIDADE_FECHAR, TIPO_ATENDIMENTO, AGENDA_TIPO_PROV, TENTATIVA_VALIDA) values (" +
            std::to_string(Empresa) + ", " + std::to_string(Revenda) + ", " + std::to_string(Contato) + ", " +
            std::to_string(providencia) + ", " + NumeroOuNull(usuario) + ", " + NumeroOuNull(formaContato) +
            ", 'F', 'P', " + agora + ", 'CONTATO ENCERRADO ATRAVÉS FLYCHATS', 'P', " + NumeroOuNull(usuario) +
            ", 0, 0, 'O', 'N')",
    };
    try {
        for (const std::string& comando : comandos) FConexao.execute(comando);
    } catch (const platform::db::DbError& e) {
        Mensagem = "Erro ao cancelar agendamento! " + std::string(e.what());
        return false;
    }
    Mensagem = "Agendamento cancelado com sucesso! ";
    return true;
}

}  // namespace korvane::scheduling

namespace korvane {

int TdmVeltraKorvane::CancelaAgendamentoDMS(int pEmpresa, int pRevenda, long long pContato, long long pCliente,
                                            platform::time::DateTime pDataAgend, std::string& pMensagem) {
    platform::db::Connection& con = conVeltraKorvane();
    scheduling::TAgendamentoCancelar cancelamento(con);
    cancelamento.Banco = iPvBanco;
    cancelamento.Empresa = pEmpresa;
    cancelamento.Revenda = pRevenda;
    cancelamento.Contato = pContato;
    cancelamento.Cliente = pCliente;
    cancelamento.DataAgend = pDataAgend;
    // Existence, refusal checks, note number, removal and note: one transaction.
    platform::db::Transaction transacao(con);
    // When no appointment exists at that moment, status 0 is returned with a message, and Cancelar
    // never runs.
    if (!cancelamento.ConfirmaAgendamento()) {
        pMensagem += "Inexistente agendamento! ";
        return 0;
    }
    if (cancelamento.Cancelar())
        transacao.commit();
    else
        transacao.rollback();
    pMensagem += cancelamento.Mensagem;
    // Returns 1 even when Cancelar refused or failed; the outcome is then only in the message.
    return 1;
}

std::string TdmVeltraKorvane::CancelarAgendamento(const std::string& pParametros) {
    const Value parametros = LeParametros(pParametros);
    Value resposta = Value::object();
    try {
        std::string mensagem;
        const std::string empresaRevenda = TextoDaChave(parametros, "empresaRevenda");
        // Absent is no appointment; anything but a whole number is none either, and never
        // reaches a statement.
        const auto contato = scheduling::NumeroInteiro(TextoDaChave(parametros, "contato", "0"));
        platform::time::DateTime momento;
        bool temMomento = false;
        if (TemChave(parametros, "data")) {
            if (TemChave(parametros, "hora")) {
                // Read as the booking read it, at its minute; a text it cannot read names no
                // appointment.
                const std::string data = TextoDaChave(parametros, "data");
                const std::string hora = TextoDaChave(parametros, "hora");
                // temMomento stays true here, so the lookup still runs with DataPadrao as the
                // moment.
                momento = scheduling::MomentoDaRequisicao(data, hora).value_or(DataPadrao());
                temMomento = true;
            } else {
                mensagem += "Erro necessario hora agendamento! ";
            }
        } else {
            mensagem += "Erro necessario data agendamento! ";
        }
        int empresa = 0;
        int revenda = 0;
        SeparaEmpresaRevenda(empresaRevenda, empresa, revenda);
        GravaLogEmpresaRevenda();
        int status = 0;
        // A missing data or hora leaves both its own error and "Inexistente agendamento! " in the
        // reply, with status 0.
        if (contato && *contato > 0 && temMomento)
            status = CancelaAgendamentoDMS(empresa, revenda, *contato, 0, momento, mensagem);
        else
            mensagem += "Inexistente agendamento! ";
        resposta.add("status", Value::integer(status));
        resposta.add("resposta", mensagem);
    } catch (const std::exception& e) {
        // Any std::exception, a non-database failure inside Cancelar included, becomes an error in
        // the reply instead of escaping.
        AdicionaErro(resposta, e);
    }
    return Serializa(resposta);
}

}  // namespace korvane
