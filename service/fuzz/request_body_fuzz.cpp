// A request body as the slot and booking operations read it: parsed by the operation form,
// every key they read taken by each key reader, and the texts through the strict readers of
// numbers, dates, moments and times. Any bytes must end in values or the refusals the web
// action answers, never a crash, a leak or a runaway; readers that answer the same question
// must agree.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include "date_routines.h"
#include "json/parser.h"
#include "operation_form.h"
#include "scheduling/agendamento_solicitacao.h"
#include "scheduling/agendamento_valores.h"
#include "scheduling/request_values.h"

namespace {

using korvane::Value;
using platform::time::ConvertError;
using platform::time::DateTime;
namespace sc = korvane::scheduling;

// The keys the slot, booking, pre-service-order, confirmation and cancellation requests read,
// and those of their nested objects and list elements.
const char* const kChaves[] = {
    "empresaRevenda", "data", "dias", "consultorId", "mecanicoId", "tempo", "intervalo", "intervaloRecDev", "toyota",
    "porMecanicos", "horaInicio", "horaFim", "horaRecepcao", "horaEntrega", "parceiro", "validaHorario", "km",
    "aguardaNaLoja", "precisaTransporte", "desejaLavagemCortesia", "observacao", "obs", "agendaPorMecanico",
    "agendaToyota", "hora", "clienteId", "nomeCliente", "cpf", "email", "placa", "chassi", "contato", "agendamento",
    "documento", "nome", "dddTelefone", "telefone", "dddCelular", "celular", "servico", "kit", "servicoId", "tipo",
    "codigo", "descricao", "servicoQtd", "servicoValUnit"};
const char* const kObjetos[] = {"veiculo", "cliente"};
const char* const kListas[] = {"servicos", "solicitacoes", "tipoServ", "servico"};

void Exige(bool condicao) {
    if (!condicao) std::abort();
}

// Each reader of a text that the operations use on request values.
void LeTexto(const std::string& texto) {
    if (const auto n = sc::NumeroInteiro(texto)) Exige(!texto.empty() && texto.size() <= 18 && *n >= 0);

    const auto data = sc::DataDaRequisicao(texto);
    try {
        const DateTime lida = sc::LeDataDaRequisicao(texto);
        Exige(data && *data == lida);
    } catch (const ConvertError&) {
        Exige(!data);
    }

    std::optional<DateTime> hora;
    try {
        hora = korvane::ConverteHoraTexto(texto);
        Exige(hora->ms() >= 0 && hora->ms() < platform::time::kMsPerDay && hora->ms() % 60000 == 0);
    } catch (const ConvertError&) {
    }
    // An hour text at its minute loses only valid seconds: it reads as the same time, or is
    // refused as the text was.
    const std::string minuto = sc::HoraNoMinuto(texto);
    if (minuto != texto) {
        Exige(texto.starts_with(minuto) && std::count(minuto.begin(), minuto.end(), ':') == 1);
        std::optional<DateTime> doMinuto;
        try {
            doMinuto = korvane::ConverteHoraTexto(minuto);
        } catch (const ConvertError&) {
        }
        Exige(doMinuto == hora);
    }

    try {
        const auto lido = korvane::TextoISOParaDateTimeLido(texto);
        const DateTime momento = korvane::TextoISOParaDateTime(texto);
        Exige(lido ? *lido == momento : momento == DateTime::encodeDate(1980, 1, 1));
    } catch (const ConvertError&) {
    }

    try {
        sc::InteiroDoTextoValor(texto);
    } catch (const ConvertError&) {
    }
}

void LeChaves(const Value& obj) {
    for (const char* chave : kChaves) {
        std::string texto;
        try {
            texto = korvane::TextoDaChave(obj, chave);
            const long long n = korvane::InteiroDaChave(obj, chave, -1);
            Exige(n >= INT32_MIN && n <= INT32_MAX);
            korvane::FlagDaChave(obj, chave);
        } catch (const std::invalid_argument&) {
            Exige(obj.find(chave) && (obj.find(chave)->isArray() || obj.find(chave)->isObject()));
            continue;
        }
        Exige(korvane::TemChave(obj, chave) == (obj.find(chave) != nullptr));
        LeTexto(texto);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string corpo(reinterpret_cast<const char*>(bytes), size);
    Value p;
    try {
        p = korvane::LeParametros(corpo);
    } catch (const platform::json::ParseError&) {
        return 0;
    } catch (const std::invalid_argument&) {
        return 0;
    }
    Exige(p.isObject());
    LeChaves(p);
    for (const char* nome : kObjetos)
        if (const Value* o = p.find(nome); o && o->isObject()) LeChaves(*o);

    const std::string recusa = sc::RecusaListaLonga(p, {"servicos", "solicitacoes", "tipoServ", "servico"});
    bool longa = false;
    for (const char* nome : kListas) {
        const Value* lista = p.find(nome);
        if (!lista || !lista->isArray()) continue;
        if (lista->size() > sc::kMaxItensLista) {
            longa = true;
            continue;
        }
        for (std::size_t i = 0; i < lista->size(); ++i) {
            const Value& e = lista->at(i);
            if (!e.isObject()) {
                LeTexto(e.text());
                continue;
            }
            LeChaves(e);
            try {
                sc::TAgendamentoSolicitacao::DoJson(e);
            } catch (const std::invalid_argument&) {
            }
        }
    }
    Exige(recusa.empty() != longa);

    try {
        const std::string data = korvane::TextoDaChave(p, "data");
        const std::string hora = korvane::TextoDaChave(p, "hora");
        // The moment is the day of "data" at the time of "hora" as the plain reader reads
        // them, at its minute; "data" holds no time of day but midnight.
        if (const auto momento = sc::MomentoDaRequisicao(data, hora)) {
            const std::string dia = platform::time::formatDateTime("yyyymmdd", *momento);
            const DateTime lido = korvane::TextoISOParaDateTime(dia + hora + ":00");
            Exige(momento->second() == 0 && momento->millisecond() == 0);
            Exige(momento->datePart() == lido.datePart() && momento->minutesOfDay() == lido.minutesOfDay());
            std::string digitos;
            for (char c : data)
                if (c >= '0' && c <= '9') digitos.push_back(c);
            Exige(digitos.starts_with(dia) && digitos.find_first_not_of('0', 8) == std::string::npos);
            // "hora" named it only as "hh:mm" or "hh:mm:ss": no zone, sign or digit elsewhere.
            const auto d = [&](std::size_t i) { return i < hora.size() && hora[i] >= '0' && hora[i] <= '9'; };
            Exige((hora.size() == 5 || (hora.size() == 8 && hora[5] == ':' && d(6) && d(7))) && hora[2] == ':' &&
                  d(0) && d(1) && d(3) && d(4));
            Exige(momento->minutesOfDay() == ((hora[0] - '0') * 10 + hora[1] - '0') * 60 + (hora[3] - '0') * 10 + hora[4] - '0');
        }
    } catch (const std::invalid_argument&) {
    } catch (const ConvertError&) {
    }
    return 0;
}
