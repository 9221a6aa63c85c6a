// The pre-service-order opening of "/postAberturaPreOS": two parallel arrays of package
// kinds and codes become request elements, which the appointment writer books with a
// consultant.
#include "data_module.h"
#include "operation_form.h"
#include "scheduling/agendamento_valores.h"
#include "scheduling/contexto_do_modulo.h"
#include "scheduling/request_values.h"
#include "text/encoding.h"

namespace korvane {

namespace {

// The element of one package kind and code; none for other kinds.
std::optional<Value> ElementoDoPacote(const std::string& tipo, const std::string& servico) {
    // The object is built first and dropped on the nullopt path. For example, "P" with "Lav"
    // becomes {"tipo":"lavagem","codigo":"S"}, while "P" with any other code yields nothing.
    Value e = Value::object();
    if (tipo == "R") {
        e.add("tipo", "kitrevisao");
        e.add("codigo", servico);
    } else if (tipo == "P" && servico == "Lav") {
        e.add("tipo", "lavagem");
        e.add("codigo", "S");
    } else if (tipo == "RC") {
        e.add("tipo", "recall");
        e.add("codigo", servico);
    } else {
        return std::nullopt;
    }
    return e;
}

}  // namespace

std::string TdmVeltraKorvane::AberturaPreOScomPacote(const std::string& pParametros) {
    const Value p = LeParametros(pParametros);
    Value resposta = Value::object();
    // This runs before the try block and before any other key is read. A non-empty text from
    // RecusaListaLonga about the two arrays is the whole reply.
    if (std::string recusa = scheduling::RecusaListaLonga(p, {"tipoServ", "servico"}); !recusa.empty()) {
        resposta.add("resposta", std::move(recusa));
        return Serializa(resposta);
    }
    try {
        std::string mensagens;
        // Upper-cased so that the partner matching further down ignores case.
        const std::string parceiroTexto = platform::text::upperAscii(TextoDaChave(p, "parceiro"));
        const bool validaHorario = TextoDaChave(p, "validaHorario") == "TRUE";
        // The key's presence decides. An absent key gives 0, the new-client case. A present key
        // goes through InteiroDaChave with -1 as its fallback, which is not 0 and so is not
        // treated as a new client.
        const long long clienteId = TemChave(p, "clienteId") ? InteiroDaChave(p, "clienteId", -1) : 0;
        scheduling::DadosAgendamentoOficina d;
        d.novoCliente.nome = TextoDaChave(p, "nomeCliente");
        d.novoCliente.documento = TextoDaChave(p, "cpf");
        d.novoCliente.email = TextoDaChave(p, "email");
        d.novoCliente.dddTelefone = TextoDaChave(p, "dddTelefone");
        d.novoCliente.telefone = TextoDaChave(p, "telefone");
        d.novoCliente.dddCelular = TextoDaChave(p, "dddCelular");
        d.novoCliente.celular = TextoDaChave(p, "celular");
        d.placa = TextoDaChave(p, "placa");
        d.chassi = TextoDaChave(p, "chassi");
        d.km = InteiroDaChave(p, "km", 0);
        const long long consultor = InteiroDaChave(p, "consultorId", 0);
        // A consultant code outside the int range becomes 0 instead of being narrowed; for
        // example, 3000000000 gives 0.
        d.consultorId = consultor >= INT32_MIN && consultor <= INT32_MAX ? static_cast<int>(consultor) : 0;
        d.aguardaNaLoja = FlagDaChave(p, "aguardaNaLoja");
        d.precisaTransporte = FlagDaChave(p, "precisaTransporte");
        d.desejaLavagemCortesia = FlagDaChave(p, "desejaLavagemCortesia");
        d.observacao = TextoDaChave(p, "obs");

        // Messages accumulate, so one reply lists every missing item at once instead of stopping
        // at the first.
        if (clienteId == 0 && (d.novoCliente.nome.empty() || d.novoCliente.telefone.empty()))
            mensagens += "Cliente nao cadastrado, necessario nome e telefone! ";
        if (d.placa.empty() && d.chassi.empty()) mensagens += "Necessario placa ou chassi! ";
        // An impossible date or time raises into the error reply; an unreadable text is refused,
        // never booked at 1980-01-01.
        const std::string data = TextoDaChave(p, "data");
        const std::string hora = TextoDaChave(p, "hora");
        std::optional<platform::time::DateTime> momento;
        // The moment is asked for only when both texts are present. An empty text, or no moment
        // from MomentoDaRequisicao, adds the date message below.
        if (!data.empty() && !hora.empty()) momento = scheduling::MomentoDaRequisicao(data, hora);
        if (momento)
            d.dataHora = *momento;
        else
            mensagens += "Necessario data e hora agendamento! ";
        const Value* tipos = p.find("tipoServ");
        const Value* servicos = p.find("servico");
        if (tipos && servicos && tipos->isArray() && servicos->isArray()) {
            // The two arrays pair by index, so different lengths or empty arrays are refused.
            // Pairs of an unknown kind are skipped without a message, so a request made only of
            // such pairs reaches the writer with no solicitacoes.
            if (tipos->size() != servicos->size() || tipos->size() == 0) {
                mensagens += "Atributos TipoServ e/ou Serviços invalidos! ";
            } else {
                for (std::size_t i = 0; i < tipos->size(); ++i)
                    if (auto e = ElementoDoPacote(tipos->at(i).text(), servicos->at(i).text())) d.solicitacoes.push(*e);
            }
        } else {
            mensagens += "Necessario serviços para agendamento! ";
        }
        // The two known partner names are shortened to one-letter codes; any other name passes on
        // upper-cased as it came.
        if (parceiroTexto == "SMARTERS")
            d.parceiro = std::string(1, 'S');
        else if (parceiroTexto == "REWEB")
            d.parceiro = std::string(1, 'R');
        else
            d.parceiro = parceiroTexto;
        // This call comes before the messages check, so it also runs for requests that are
        // refused.
        GravaLogEmpresaRevenda();
        if (!mensagens.empty()) {
            resposta.add("resposta", mensagens);
            return Serializa(resposta);
        }
        // empresaRevenda is split only after validation has passed, straight into the booking's
        // company and branch.
        SeparaEmpresaRevenda(TextoDaChave(p, "empresaRevenda"), d.empresa, d.revenda);
        d.cliente = clienteId;
        d.validaHorario = validaHorario;
        const scheduling::ResultadoGravacao r = scheduling::GravaAgendamentoOficina(scheduling::ContextoDoModulo(*this), d);
        // A contact number of 1 or more means the booking was written. The consultorId member
        // carries the consultant's name from the result, not a number.
        if (r.contato >= 1) {
            resposta.add("valid", "true");
            resposta.add("idPre", Value::integer(r.contato));
            resposta.add("consultorId", r.consultorNome);
            // A notification failure does not turn the reply into a failure; it only adds a member
            // with the failure text.
            if (!r.falhaNotificacaoGM.empty()) resposta.add("notificacaoGM", "Falha ao notificar OSS GM [" + r.falhaNotificacaoGM + "]");
        } else {
            resposta.add("valid", "false");
            resposta.add("resposta", r.mensagens);
        }
    } catch (const std::exception& e) {
        // Any exception, including an impossible date or time, is answered as valid false plus
        // AdicionaErro's members instead of leaving the method.
        resposta.add("valid", "false");
        AdicionaErro(resposta, e);
    }
    return Serializa(resposta);
}

}  // namespace korvane
