// The booking request of "/postAgendamentoOficina": decoded, validated, the customer found
// (or left to be registered by the booking's transaction), then booked by mechanic or box
// through the booking class, or with a consultant through the appointment writer.
#include <functional>
#include <memory>
#include <stdexcept>

#include "data_module.h"
#include "date_routines.h"
#include "operation_form.h"
#include "scheduling/agendamento_agendar.h"
#include "scheduling/agendamento_valores.h"
#include "scheduling/contexto_do_modulo.h"
#include "scheduling/request_values.h"
#include "text/encoding.h"
#include "time/clock.h"

namespace korvane {

namespace {

using platform::time::DateTime;
using scheduling::ClienteNovo;

// Known partner names are matched case-insensitively and mapped to one letter, for example "reweb"
// to "R". Any other text is returned upper-cased, so "other" becomes "OTHER" and the default "F"
// passes through as "F".
std::string CodigoDoParceiro(const std::string& texto) {
    const std::string p = platform::text::upperAscii(texto);
    if (p == "FLYCHAT") return "F";
    if (p == "REWEB") return "R";
    if (p == "SMARTERS") return "S";
    return p;
}

// A missing customer object gives an all-empty record, which later produces each of the
// missing-field messages.
ClienteNovo ClienteDoPedido(const Value* cliente) {
    ClienteNovo c;
    if (!cliente) return c;
    c.documento = TextoDaChave(*cliente, "documento");
    c.nome = TextoDaChave(*cliente, "nome");
    c.dddTelefone = TextoDaChave(*cliente, "dddTelefone");
    c.telefone = TextoDaChave(*cliente, "telefone");
    c.email = TextoDaChave(*cliente, "email");
    c.dddCelular = TextoDaChave(*cliente, "dddCelular");
    c.celular = TextoDaChave(*cliente, "celular");
    return c;
}

}  // namespace

// Validation only collects messages. Any message returns them before a single write, and only a
// clean request reaches either booking path.
std::string TdmVeltraKorvane::CriaAgendamentoOficinaNovo(const std::string& pParametros) {
    // Accented letters arrive as their base letters, never as '?'.
    const Value p = LeParametros(pParametros);
    Value resposta = Value::object();
    // An over-long list is refused before any other reading or logging.
    if (std::string recusa = scheduling::RecusaListaLonga(p, {"solicitacoes"}); !recusa.empty()) {
        resposta.add("resposta", std::move(recusa));
        return Serializa(resposta);
    }
    std::string mensagens;

    // 1. Company and branch.
    int empresa = 0, revenda = 0;
    SeparaEmpresaRevenda(TextoDaChave(p, "empresaRevenda"), empresa, revenda);
    // 2. Members and vehicle.
    const std::string parceiroTexto = TextoDaChave(p, "parceiro", "F");
    const bool validaHorario = FlagDaChave(p, "validaHorario");
    // Without a km key the mileage is 0.
    const long long km = TemChave(p, "km") ? InteiroDaChave(p, "km", 1) : 0;
    const bool aguardaNaLoja = FlagDaChave(p, "aguardaNaLoja");
    const bool precisaTransporte = FlagDaChave(p, "precisaTransporte");
    const bool desejaLavagem = FlagDaChave(p, "desejaLavagemCortesia");
    const std::string observacao = TextoDaChave(p, "observacao");
    const long long consultor = InteiroDaChave(p, "consultorId", 0);
    const long long mecanico = InteiroDaChave(p, "mecanicoId", 0);
    const bool porMecanico = FlagDaChave(p, "agendaPorMecanico");
    const Value* veiculo = p.find("veiculo");
    const std::string placa = veiculo ? TextoDaChave(*veiculo, "placa") : std::string();
    const std::string chassi = veiculo ? TextoDaChave(*veiculo, "chassi") : std::string();
    const std::string tempo = TextoDaChave(p, "tempo", "00:00");
    // Missing plate and chassis add a message, but reading continues so that every problem is
    // reported together.
    if (placa.empty() && chassi.empty()) mensagens += "Placa ou chassi necessarios! ";
    // 3. The moment: an impossible date or time raises out of the operation; an unreadable
    // text is the reader's 1980-01-01, refused as past.
    DateTime dataHora;
    const std::string data = TextoDaChave(p, "data");
    const std::string hora = TextoDaChave(p, "hora");
    // Either part missing skips the past-date check, so only this message is added.
    if (data.empty() || hora.empty()) {
        mensagens += "Necessario data e hora agendamento! ";
    } else {
        dataHora = scheduling::MomentoDaRequisicao(data, hora).value_or(DataPadrao());
        const DateTime agora = platform::time::currentClock().now();
        // The comparison uses the platform clock. A time earlier today is refused the same way as
        // an earlier day.
        if (dataHora < agora)
            mensagens += "Data agendamento(" + platform::time::toRegionalText(dataHora) + ") menor que data atual" +
                         platform::time::toRegionalText(agora) + ")! ";
    }
    // 4. Requests.
    const Value* solicitacoes = p.find("solicitacoes");
    // A missing or non-array list is reported here. That guarantees solicitacoes is non-null
    // whenever the booking code later dereferences it, because any message returns at the check
    // below.
    if (!solicitacoes || !solicitacoes->isArray()) mensagens += "Solicitacoes inexistente! ";
    // 5. Partner.
    const std::string parceiro = CodigoDoParceiro(parceiroTexto);
    // 6. Customer: found by document, or checked now by the customer record class and
    // registered through it by the booking's transaction once everything else has passed.
    const Value* clienteJson = p.find("cliente");
    const ClienteNovo novo = ClienteDoPedido(clienteJson);
    long long cliente = 0;
    // Lookup by document only happens when a document was sent; otherwise cliente stays 0 and the
    // new-customer checks run.
    if (clienteJson && !novo.documento.empty()) cliente = BuscaClientePorDocumento(novo.documento);
    // Built for every request and copied into registraCliente, so it must be complete before the
    // lambda is created.
    scheduling::RegistroCliente cadastro;
    cadastro.conexao = &conVeltraKorvane();
    cadastro.banco = BancoTexto();
    cadastro.empresa = empresa;
    cadastro.revenda = revenda;
    cadastro.testeUnit = bPbModoDebug;
    cadastro.buscaDocumento = [this](const std::string& documento) { return BuscaClientePorDocumento(documento); };
    if (cliente > 0) {
        // No messages are added after this point, so the contact acceptance changes only for a
        // request that will go on to be booked.
        if (mensagens.empty()) AtualizaAceitaContatoCanal(cliente, true);
    } else {
        if (novo.documento.empty()) mensagens += "Cliente nao cadastrado, necessario documento. ";
        if (novo.nome.empty()) mensagens += "Cliente nao cadastrado, necessario nome. ";
        if (novo.dddTelefone.empty() && novo.dddCelular.empty())
            mensagens += "Cliente nao cadastrado, necessario dddTelefone ou dddCelular. ";
        if (novo.telefone.empty() && novo.celular.empty())
            mensagens += "Cliente nao cadastrado, necessario telefone ou  celular.! ";
        // The deeper new-customer check runs only when the required fields are all present.
        if (mensagens.empty()) mensagens += scheduling::ValidaClienteNovo(cadastro, novo);
    }
    // Inside the booking's transaction: the customer registered by then under the document,
    // or the new one.
    const std::function<long long()> registraCliente = [this, cadastro, novo] {
        return scheduling::ClienteNaVez(cadastro, novo.documento, [&] {
            std::string recusa;
            const long long numero =
                CadastraClienteNovo(cadastro.empresa, cadastro.revenda, novo.documento, novo.nome, novo.dddTelefone,
                                    novo.telefone, novo.email, novo.dddCelular, novo.celular, true, recusa);
            // A registration below 1 raises with the refusal text instead of returning an unusable
            // number.
            if (numero < 1) throw std::runtime_error("Cliente nao cadastrado:" + recusa);
            return numero;
        });
    };
    // 7. Box booking and its times.
    const bool toyota = FlagDaChave(p, "agendaToyota");
    const std::string horaInicio = TextoDaChave(p, "horaInicio");
    const std::string horaFim = TextoDaChave(p, "horaFim");
    const std::string horaRecepcao = TextoDaChave(p, "horaRecepcao");
    const std::string horaEntrega = TextoDaChave(p, "horaEntrega");
    // Logging happens before the refusal check, so refused requests are logged too.
    GravaLogEmpresaRevenda();

    if (!mensagens.empty()) {
        resposta.add("resposta", mensagens);
        return Serializa(resposta);
    }
    // An id outside the int range becomes 0. For example, 3000000000 becomes 0, the same value as
    // an absent id.
    const auto inteiro = [](long long v) { return v >= INT32_MIN && v <= INT32_MAX ? static_cast<int>(v) : 0; };
    try {
        // Either flag selects the booking class; otherwise the consultant appointment writer is
        // used.
        if (toyota || porMecanico) {
            scheduling::TAgendamentoAgendar a(conVeltraKorvane());
            a.BancoNumero = Banco();
            // A bank number of 1 is treated as Oracle, and any other number as SQL Server.
            a.BancoTexto = Banco() == 1 ? "ORACLE" : "SQLSERVER";
            a.SetEmpresa(empresa);
            a.SetRevenda(revenda);
            a.SetClienteId(cliente);
            a.SetKm(km);
            a.SetConsultorId(inteiro(consultor));
            a.SetMecanicoId(inteiro(mecanico));
            a.Placa = placa;
            a.Chassi = chassi;
            a.Observacao = observacao;
            a.Parceiro = parceiro;
            a.DataHoraAgendar = dataHora;
            a.SetSolicitacoesJson(*solicitacoes);
            a.ValidarHorario = validaHorario;
            a.AgendaPorMecanico = porMecanico;
            a.AguardaNaLoja = aguardaNaLoja;
            a.PrecisaTransporte = precisaTransporte;
            a.DesejaLavagemCortesia = desejaLavagem;
            a.SetHoraInicio(horaInicio);
            a.SetHoraFim(horaFim);
            a.SetHoraRecepcao(horaRecepcao);
            a.SetHoraEntrega(horaEntrega);
            a.Toyota = toyota;
            a.TesteUnit = bPbModoDebug;
            a.NovaSessao = [this] { return NovaConexao(); };
            // Registration is handed over only when no customer was found; a found customer goes
            // in through SetClienteId.
            if (cliente < 1) a.RegistraCliente = registraCliente;
            // Debug mode uses a fixed contact number, so no number is drawn from the counter.
            const int contato = bPbModoDebug ? 919191
                                             : static_cast<int>(ProximoNumero(conSQLConnetion(), empresa, revenda,
                                                                              "CONTATO", "CAC_CONTATO", 1, true));
            // Debug responses use keys with the "Novo" suffix, for example "agendamentoNovo" and
            // "respostaNovo".
            const std::string sufixo = bPbModoDebug ? "Novo" : "";
            // Only a return of 1 or more counts as booked. Otherwise only the booking's messages
            // are returned.
            if (a.Agendar(contato) >= 1) {
                resposta.add("agendamento" + sufixo, Value::integer(a.ContatoId()));
                resposta.add("consultor" + sufixo, a.VendedorNome);
                resposta.add("resposta" + sufixo, a.Mensagem);
                if (bPbModoDebug) resposta.add("SQLNovo", a.TesteSQL);
            } else {
                resposta.add("resposta" + sufixo, a.Mensagem);
            }
        } else {
            scheduling::DadosAgendamentoOficina d;
            d.empresa = empresa;
            d.revenda = revenda;
            d.cliente = cliente;
            d.km = km;
            d.consultorId = inteiro(consultor);
            d.mecanicoId = inteiro(mecanico);
            if (cliente < 1) d.registraCliente = registraCliente;
            d.placa = placa;
            d.chassi = chassi;
            d.observacao = observacao;
            d.parceiro = parceiro;
            d.tempo = tempo;
            d.dataHora = dataHora;
            d.solicitacoes = *solicitacoes;
            d.validaHorario = validaHorario;
            d.aguardaNaLoja = aguardaNaLoja;
            d.precisaTransporte = precisaTransporte;
            d.desejaLavagemCortesia = desejaLavagem;
            // The writer's result mirrors the class path: a contact of 1 or more means booked, and
            // anything less returns its messages alone.
            const scheduling::ResultadoGravacao r = scheduling::GravaAgendamentoOficina(scheduling::ContextoDoModulo(*this), d);
            if (r.contato >= 1) {
                resposta.add("agendamento", Value::integer(r.contato));
                resposta.add("consultor", r.consultorNome);
                resposta.add("resposta", r.mensagens);
                // The new customer's statements stand first, among the module's own.
                if (bPbModoDebug) resposta.add("SQL", TesteSQL() + r.testeSQL);
            } else {
                resposta.add("resposta", r.mensagens);
            }
        }
    } catch (const std::exception& e) {
        // Any std::exception from either path, including a failed customer registration that
        // propagates here, becomes an error entry, and a response is still serialized.
        AdicionaErro(resposta, e);
    }
    return Serializa(resposta);
}

}  // namespace korvane
