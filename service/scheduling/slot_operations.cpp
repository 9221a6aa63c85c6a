// The free-slot operations of the web actions: free slots (routed to the engine's searches
// or to the module's consultant slot table), the first free reception time and the list of
// booked appointments.
#include <algorithm>
#include <climits>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "data_module.h"
#include "date_routines.h"
#include "list_frame.h"
#include "operation_form.h"
#include "scheduling/horarios_livres.h"
#include "scheduling/request_values.h"
#include "text/encoding.h"

namespace korvane {

namespace {

using platform::db::ResultSet;
using scheduling::THorariosLivres;

// Clamps a 64-bit request number into int, e.g. 2147483648 becomes 2147483647 rather than
// wrapping.
int Limita(long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

// "data" read strictly: absent or empty is no date (0); any other text that is not a date
// raises the conversion error, which the operations let through to the web action.
DateTime DataDaChave(const Value& parametros) {
    const std::string texto = TextoDaChave(parametros, "data");
    // Empty text maps to the default DateTime, which the operations compare against to mean that
    // no date was given.
    if (texto.empty()) return DateTime();
    return scheduling::LeDataDaRequisicao(texto);
}

int CodigoDoTexto(const std::string& texto) {
    // Non-numeric text or a value outside int throws std::invalid_argument, e.g. "'x1' is not a
    // valid integer value"; inside a search, that text reaches the reply through AdicionaErro.
    long long v = 0;
    if (!platform::text::tryToInt(texto, v) || v < INT_MIN || v > INT_MAX)
        throw std::invalid_argument("'" + texto + "' is not a valid integer value");
    return static_cast<int>(v);
}

// Each element's "servico" through incluiServico, then its "kit", in order.
template <class IncluiServico>
void IncluiServicos(const Value& parametros, THorariosLivres& motor, IncluiServico incluiServico) {
    const Value* servicos = parametros.find("servicos");
    // A missing "servicos" key, or one that is not an array, adds nothing; elements that are not
    // objects are skipped.
    if (!servicos || !servicos->isArray()) return;
    for (std::size_t i = 0; i < servicos->size(); ++i) {
        const Value& item = servicos->at(i);
        if (!item.isObject()) continue;
        // Each service goes in before its kit, so the engine receives them in the request's order.
        if (const Value* s = item.find("servico")) incluiServico(motor, CodigoDoTexto(s->text()));
        if (const Value* k = item.find("kit")) motor.IncluirServicoKit(CodigoDoTexto(k->text()));
    }
}

std::string PastaDoArquivo(const std::string& arquivo) {
    // A bare file name gives an empty folder.
    return std::filesystem::path(arquivo).parent_path().string();
}

// The sentence for more days than a search may cover, empty when they may.
std::string RecusaDias(long long dias) { return THorariosLivres::ValidaNroDias(Limita(dias)); }

}  // namespace

// Answers the free-slot web action with one of the engine's four searches, chosen by
// "porMecanicos" and "toyota", or else with the module's consultant slot table, chosen by
// consultorId.
std::string TdmVeltraKorvane::RetornaHorariosLivresOficina(const std::string& pParametros) {
    // Every parameter, the date included, is read before the try, so text that is not a date
    // throws out of the method instead of becoming an error reply.
    const Value parametros = LeParametros(pParametros);
    const std::string empresaRevenda = TextoDaChave(parametros, "empresaRevenda");
    const long long diasLidos = InteiroDaChave(parametros, "dias", 0);
    const int dias = Limita(diasLidos);
    const int consultorId = Limita(InteiroDaChave(parametros, "consultorId", 0));
    const int mecanicoId = Limita(InteiroDaChave(parametros, "mecanicoId", 0));
    const std::string tempo = TextoDaChave(parametros, "tempo", "00:00");
    // When absent the interval is 20; when present but not a number it is 30.
    const int intervalo = TemChave(parametros, "intervalo")
                              ? Limita(platform::text::toIntDef(TextoDaChave(parametros, "intervalo"), 30))
                              : 20;
    const int intervaloRecDev = Limita(InteiroDaChave(parametros, "intervaloRecDev", 20));
    const std::string toyota = TextoDaChave(parametros, "toyota");
    const std::string porMecanicos = TextoDaChave(parametros, "porMecanicos");
    const std::string horaInicio = TextoDaChave(parametros, "horaInicio");
    const std::string horaFim = TextoDaChave(parametros, "horaFim");
    const DateTime data = DataDaChave(parametros);
    GravaLogEmpresaRevenda();
    Value resposta = Value::object();
    // Date and days are demanded only on the consultant-table path; a named engine search runs
    // without them.
    if (toyota.empty() && porMecanicos.empty() && (data == DateTime() || dias == 0)) {
        resposta.add("resposta", "Necessário informar data e dias.");
        return Serializa(resposta);
    }
    // The days are checked first and then the length of the servicos list; the first refusal found
    // is the whole reply.
    std::string recusa = RecusaDias(diasLidos);
    if (recusa.empty()) recusa = scheduling::RecusaListaLonga(parametros, {"servicos"});
    if (!recusa.empty()) {
        resposta.add("resposta", recusa);
        return Serializa(resposta);
    }
    try {
        int empresa = 0;
        int revenda = 0;
        SeparaEmpresaRevenda(empresaRevenda, empresa, revenda);
        // Each search builds its own engine on the module's connection, with company, branch and
        // start date; iPvBanco 1 selects Oracle and any other value SQL Server.
        auto motor = [&] {
            auto m = std::make_unique<THorariosLivres>(conVeltraKorvane());
            m->Banco = iPvBanco == 1 ? "ORACLE" : "SQLSERVER";
            m->Empresa = empresa;
            m->Revenda = revenda;
            m->DataInicialBusca = data;
            return m;
        };
        const auto incluiServico = [](THorariosLivres& m, int s) { m.IncluirServico(s); };
        const auto incluiServicoToyota = [](THorariosLivres& m, int s) { m.IncluirServicoToyota(s); };
        if (porMecanicos == "mecanicos") {
            auto m = motor();
            m->NroDias = dias;
            IncluiServicos(parametros, *m, incluiServico);
            m->BuscarHorariosPorMecanicos();
            resposta.add("horariosLivres", std::move(m->JsonRetornoHorariosLivres));
        }
        if (porMecanicos == "consultores") {
            auto m = motor();
            m->HoraInicio = horaInicio;
            m->HoraFim = horaFim;
            m->Intervalo = intervalo;
            m->BuscarHorariosConsultoresPorMecanicos();
            resposta.add("horariosLivres", std::move(m->JsonRetornoHorariosLivres));
        }
        if (toyota == "mecanicos") {
            auto m = motor();
            m->NroDias = dias;
            m->Tempo = tempo;
            m->Intervalo = intervalo;
            m->IntervaloRecDev = intervaloRecDev;
            IncluiServicos(parametros, *m, incluiServicoToyota);
            // Only this search receives debug mode, the log folder and a log callback; the
            // callback captures this, and the engine is destroyed at the end of this block.
            m->ModoDebug = bPbModoDebug;
            m->PastaLog = PastaDoArquivo(sPvArquivoLog);
            m->Log = [this](const std::string& linha) { GravaLogVeltraKorvane(linha); };
            m->BuscarHorariosServicosToyota();
            resposta.add("horariosLivres", std::move(m->JsonRetornoHorariosLivres));
        }
        if (toyota == "consultores") {
            auto m = motor();
            m->HoraInicio = horaInicio;
            m->HoraFim = horaFim;
            m->Intervalo = intervalo;
            m->NroDias = dias;
            m->BuscarHorariosConsultorToyota();
            resposta.add("horariosLivres", std::move(m->JsonRetornoHorariosLivres));
        }
        // With no engine search named, consultorId picks the answer: 0 gives the first free time
        // among consultants, -1 every day with its consultants, and any other value that
        // consultant's own slots.
        if (toyota.empty() && porMecanicos.empty()) {
            if (consultorId == 0)
                resposta.add("horariosLivres", PrimeiroHorarioLivreConsultores(empresa, revenda, dias, data, tempo));
            else if (consultorId == -1)
                resposta.add("horariosLivres", HorariosLivresPorDia(empresa, revenda, dias, data, tempo));
            else
                resposta.add("horariosLivres",
                             CalculaHorariosLivres(empresa, revenda, dias, consultorId, mecanicoId, data, tempo));
        }
    } catch (const std::exception& e) {
        // The tests see the error as "resposta":"erro" together with the exception text.
        AdicionaErro(resposta, e);
    }
    // Days of every consultant make a long list: its text leaves as it is written.
    return NaSaida(*this, [&](SaidaDeResposta& saida) { EscreveEmPartes(saida, resposta); });
}

// Answers the first free reception time among consultants, counted from a date.
std::string TdmVeltraKorvane::RetornaPrimeiroHorarioLivresOficina(const std::string& pParametros) {
    const Value parametros = LeParametros(pParametros);
    const long long dias = InteiroDaChave(parametros, "dias", 0);
    const DateTime data = DataDaChave(parametros);
    GravaLogEmpresaRevenda();
    Value resposta = Value::object();
    try {
        // Here zero days are accepted; only the date is required.
        if (data == DateTime()) {
            resposta.add("resposta", "Necessário informar data.");
            return Serializa(resposta);
        }
        if (const std::string recusa = RecusaDias(dias); !recusa.empty()) {
            resposta.add("resposta", recusa);
            return Serializa(resposta);
        }
        int empresa = 0;
        int revenda = 0;
        SeparaEmpresaRevenda(TextoDaChave(parametros, "empresaRevenda"), empresa, revenda);
        resposta.add("primeiroHorarioLivre",
                     PrimeiroHorarioLivreConsultores(empresa, revenda, Limita(dias), data, "00:00"));
    } catch (const std::exception& e) {
        AdicionaErro(resposta, e);
    }
    return Serializa(resposta);
}

// Lists the booked appointments of a company and branch over a range of days, or the not-found
// text when the query returns no row.
std::string TdmVeltraKorvane::RetornaHorariosAgendadosOficina(const std::string& pParametros) {
    const Value parametros = LeParametros(pParametros);
    const int dias = Limita(InteiroDaChave(parametros, "dias", 0));
    const DateTime data = DataDaChave(parametros);
    GravaLogEmpresaRevenda();
    Value recusa = Value::object();
    // Zero days is refused but a negative count is not: -3 passes RecusaDias and makes a range
    // that ends before its start, so the reply is the not-found text.
    if (data == DateTime() || dias == 0) {
        recusa.add("resposta", "Necessário informar data e dias.");
        return Serializa(recusa);
    }
    if (const std::string motivo = RecusaDias(dias); !motivo.empty()) {
        recusa.add("resposta", motivo);
        return Serializa(recusa);
    }
    return ListaDaConsulta(
        *this,
        [&]() -> std::optional<std::string> {
            int empresa = 0;
            int revenda = 0;
            SeparaEmpresaRevenda(TextoDaChave(parametros, "empresaRevenda"), empresa, revenda);
            // A company or branch of 0 falls back to the module's own.
            if (empresa == 0) empresa = iPvEmpresa;
            if (revenda == 0) revenda = iPvRevenda;
            // Here iPvBanco 2 selects SQL Server and any other value Oracle.
            const std::string banco = iPvBanco == 2 ? "SQLSERVER" : "ORACLE";
            // The range ends at the last second of its last day, so that day is listed whole.
            const DateTime fim = data.addDays(static_cast<long long>(dias) + 1).addSeconds(-1);
            // Only integers and the dates from DataSQLPorDriver enter the statement. Situations
            // 'E' and 'O' are left out while NULL is kept, and rows are ordered by appointment
            // time.
            return "SELECT CONTATO, DTA_AGENDAMENTO, CHASSI, PLACA, MODELO,  VENDEDOR_AGENDADO, CLIENTE_EMISSAO_NF  FROM "
                   "OFI_ATENDIMENTO  WHERE EMPRESA = " + std::to_string(empresa) + " AND REVENDA = " +
                   std::to_string(revenda) + " AND ORIGEM = 'O' AND DTA_AGENDAMENTO BETWEEN " +
                   DataSQLPorDriver(banco, data) + " AND " + DataSQLPorDriver(banco, fim) +
                   " AND (SITUACAO_AGENDAMENTO not in ('E', 'O') OR SITUACAO_AGENDAMENTO IS NULL)  ORDER BY 2 ";
        },
        [](Value& v, const ResultSet& rs) {
            auto numero = [&rs](std::size_t coluna) {
                // NULL integer columns are written as 0.
                return Value::integer(rs.isNull(coluna) ? 0 : rs.asInteger(coluna));
            };
            v.add("contato", numero(0));
            v.add("datahora", platform::time::formatDateTime("dd/mm/yyyy hh:nn", rs.asDateTime(1)));
            v.add("chassi", rs.asString(2));
            v.add("placa", rs.asString(3));
            v.add("modelo", rs.asString(4));
            v.add("vendedor", numero(5));
            v.add("cliente", numero(6));
        },
        "horariosAgendados", "nenhum horário encontrado!");
}

}  // namespace korvane
