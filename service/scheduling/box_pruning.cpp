/*
 * Builds per-box free intervals from a box's grid, prunes general-box intervals against special
 * boxes, and turns a search into its JSON answer. MontaHorariosBox wraps IntervalosLivresPorDia
 * into a result box. RemoveHorariosSemBoxEspecial then edits the general boxes of a
 * TToyotaPesquisa in place. MontaRetornoBoxesToyota reads the search together with the
 * consultants' combined times, so pruning must run before the answer is built for it to show.
 */
#include "scheduling/box_pruning.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "scheduling/sweep.h"

namespace korvane::scheduling {

using platform::json::Value;

std::optional<TToyotaBox> MontaHorariosBox(const TBox& box, DateTime duracao, DateTime passo,
                                           const AoTestarFn& aoTestar) {
    const auto& pontos = box.Horarios.ListaHorarios;
    if (pontos.empty()) return std::nullopt;
    TToyotaBox resultado;
    // For example, box "BOX 3" of type 1 becomes "BOX 3 Tipo: 1".
    resultado.Descricao = box.Descricao + " Tipo: " + std::to_string(box.Tipo);
    resultado.Tipo = box.Tipo;
    resultado.Id = box.Box;

    resultado.ListaDias = IntervalosLivresPorDia(pontos, duracao, passo, aoTestar);
    return resultado;
}

void RemoveHorariosSemBoxEspecial(TToyotaPesquisa& pesquisa, const std::vector<int>& especiais,
                                  DateTime duracaoEspecial, DateTime passo) {
    // A zero or negative step would leave the start loop below never advancing.
    if (passo.ms() <= 0) throw std::invalid_argument("grid step must be positive");
    std::vector<const TToyotaBox*> caixas;
    for (int id : especiais)
        if (const TToyotaBox* e = pesquisa.BuscaBox(id)) caixas.push_back(e);

    // Without a special-box result nothing is judged.
    if (caixas.empty()) return;

    // Tries every grid start from the interval's start up to its end minus the special duration.
    // Interval 08:20-09:20 with 30 minutes and 10-minute steps tries 08:20 to 08:50. A start
    // counts when a special box's day lists it, because a special result box lists only starts
    // where its own service fits.
    auto cabeEmAlgumEspecial = [&](const THorarioLivreServicos& intervalo) {
        const DateTime ultimoInicio = intervalo.HorarioFinal.addMs(-duracaoEspecial.ms());
        for (const TToyotaBox* e : caixas) {
            const TDia* dia = e->BuscaDia(intervalo.Horario);
            if (!dia) return true;  // a day the special box lacks is not held against the interval
            for (DateTime c = intervalo.Horario; c <= ultimoInicio; c = c.addMs(passo.ms()))
                if (dia->BuscaHorario(TextoHora(c))) return true;
        }
        return false;
    };

    // Only general boxes are pruned; special and express boxes keep every interval.
    for (auto& [id, caixa] : pesquisa.ListaBoxes) {
        if (caixa.Tipo != kBoxGeral) continue;
        for (auto& [data, dia] : caixa.ListaDias)
            std::erase_if(dia.ListaHorarios, [&](const auto& item) { return !cabeEmAlgumEspecial(item.second); });
    }
}

Value MontaRetornoBoxesToyota(const TToyotaPesquisa& pesquisa, const TListaDiasHorarios& combinados,
                              int intervaloRecDev) {
    Value resposta = Value::array();
    for (const auto& [id, caixa] : pesquisa.ListaBoxes) {
        if (caixa.Tipo != kBoxGeral && caixa.Tipo != kBoxExpressa) continue;
        Value dias = Value::array();
        for (const auto& [data, dia] : caixa.ListaDias) {
            Value objDia = Value::object();
            objDia.add("dia", TextoDia(dia.Dia));
            objDia.add("diaSemana", dia.DiaSemana);
            std::vector<std::string> textos;
            for (const auto& [hora, intervalo] : dia.ListaHorarios) {
                // The reception time is looked up at the interval start minus intervaloRecDev:
                // 08:00 with 20 gives 07:40. Delivery is looked up likewise after the interval's
                // end.
                const std::string rec =
                    combinados.BuscarHorarioRecepcao(intervalo.Horario.addMinutes(-intervaloRecDev));
                const std::string dev =
                    combinados.BuscarHorarioDevolucao(intervalo.HorarioFinal.addMinutes(intervaloRecDev));
                // "--:--" marks no consultant time, and the interval is dropped while its day
                // stays.
                if (rec == "--:--" || dev == "--:--") continue;
                textos.push_back(TextoHora(intervalo.Horario) + "-" + TextoHora(intervalo.HorarioFinal) + " " + rec +
                                 "-" + dev);
            }
            // The texts are sorted as plain strings; fixed-width HH:MM starts make that time
            // order.
            std::sort(textos.begin(), textos.end());
            Value horarios = Value::array();
            for (auto& t : textos) horarios.push(Value::string(std::move(t)));
            objDia.add("horarios", std::move(horarios));
            dias.push(std::move(objDia));
        }
        Value elemento = Value::object();
        elemento.add("box", caixa.Descricao);
        // Code and type are emitted as strings, not numbers.
        elemento.add("codigo", std::to_string(caixa.Id));
        elemento.add("tipo", std::to_string(caixa.Tipo));
        elemento.add("dias", std::move(dias));
        resposta.push(std::move(elemento));
    }
    return resposta;
}

}  // namespace korvane::scheduling
