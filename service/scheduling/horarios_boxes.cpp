// Box search of the slot engine: grids of the boxes' first mechanics, free intervals of
// general and express boxes, pruning by special boxes, answer with reception and delivery.
#include <algorithm>
#include <set>

#include "scheduling/box_pruning.h"
#include "scheduling/channel_list.h"
#include "scheduling/dia_livre.h"
#include "scheduling/horarios_livres.h"

namespace korvane::scheduling {

namespace {
constexpr int kPassoBoxes = 10;
}

void THorariosLivres::CarregaBoxes() {
    boxes_ = {};
    const EscopoAgenda escopo = Escopo();
    const auto lista = fonte_.MecanicosCanal(escopo);
    if (!lista) return;
    const std::vector<int> codigos = CodigosDaLista(*lista);
    if (codigos.empty()) return;
    for (const BoxLido& lido : fonte_.Boxes(escopo, codigos)) {
        TBox b;
        b.Box = lido.Box;
        b.Tipo = lido.Tipo;
        b.Mecanico1 = lido.Mecanico1;
        b.Descricao = lido.Descricao;
        b.NivelHabilidade = lido.NivelHabilidade;
        InsereUnico(boxes_.ListaBoxes, lido.Box, std::move(b), std::to_string(lido.Box));
    }
}

void THorariosLivres::CalculaHorariosBoxes() {
    // Boxes that share a first mechanic share its grid: one sweep per mechanic.
    std::map<int, TAgendaHorarios> grades;
    std::vector<int> mecanicos;
    for (const auto& [codigo, box] : boxes_.ListaBoxes) mecanicos.push_back(box.Mecanico1);
    std::sort(mecanicos.begin(), mecanicos.end());
    mecanicos.erase(std::unique(mecanicos.begin(), mecanicos.end()), mecanicos.end());
    if (!mecanicos.empty()) AnunciaMecanicos(mecanicos);
    for (auto& [codigo, box] : boxes_.ListaBoxes) {
        Tempo = "00:00";
        Intervalo = kPassoBoxes;
        MecanicoId = box.Mecanico1;
        auto it = grades.find(box.Mecanico1);
        if (it == grades.end()) {
            CalculaHorariosMecanico();
            it = grades.emplace(box.Mecanico1, pesquisaHorarios_).first;
        }
        // Each box's sweep leaves its dump, also when its mechanic's grid is reused.
        Dumps().Grava("ListaHorarios", ".txt", it->second);
        Dumps().Grava(box.Descricao, "-Pesq.txt", it->second);
        box.Horarios = it->second;
    }
}

void THorariosLivres::CalculaHorariosTipoBox(int tipo, const std::string& tipoToyota, bool poda) {
    const DateTime duracao = DuracaoDeMicroHoras(SomaMicroHoras(servicos_, tipoToyota));
    const int habilidade = MaiorHabilidade(servicos_, tipoToyota);
    const DateTime passo = DateTime::encodeTime(0, kPassoBoxes, 0);
    std::vector<int> montados;
    for (const auto& [codigo, box] : boxes_.ListaBoxes) {
        if (box.Tipo != tipo || box.NivelHabilidade < habilidade) continue;
        if (auto resultado = MontaHorariosBox(box, duracao, passo, DumpDoTesteDeEncaixe(box.Horarios))) {
            pesquisaBoxesToyota_.IncluirBox(std::move(*resultado));
            montados.push_back(codigo);
        }
    }
    if (poda) RemoveHorariosSemBoxEspecial(pesquisaBoxesToyota_, montados, duracao, passo);
}

void THorariosLivres::CalculaHorariosBoxesToyota() {
    std::set<int> tipos;
    for (const auto& [codigo, box] : boxes_.ListaBoxes) {
        Dumps().Grava(box.Descricao, ".txt", box.Horarios);
        tipos.insert(box.Tipo);
    }
    std::set<std::string> pedidos;
    for (const TServico& s : servicos_.ListaServicos) pedidos.insert(s.TipoToyota);

    pesquisaBoxesToyota_ = {};
    CalculaHorariosTipoBox(kBoxGeral, "*", false);
    if (tipos.contains(kBoxExpressa)) CalculaHorariosTipoBox(kBoxExpressa, "*", false);
    // A special service needs its special box only where the branch has one of that type.
    for (const BoxEspecial& e : kBoxesEspeciais)
        if (tipos.contains(e.Tipo) && pedidos.contains(e.TipoToyota)) CalculaHorariosTipoBox(e.Tipo, e.TipoToyota, true);

    JsonRetornoHorariosLivres =
        MontaRetornoBoxesToyota(pesquisaBoxesToyota_, consultores_.HorariosCombinados, IntervaloRecDev);
}

void THorariosLivres::BuscarHorariosServicosToyota() {
    // Refused before any work: a margin of 60 minutes or more is no time of day.
    DateTime::encodeTime(0, IntervaloRecDev, 0);
    if (const std::string erro = ValidaNroDias(NroDias); !erro.empty()) throw ErroHorariosLivres(erro);
    CarregaBoxes();
    CalculaHorariosBoxes();
    CarregaConsultores();
    CalculaHorariosConsultores();
    CombinaHorariosConsultores();
    CalculaHorariosBoxesToyota();
    Tempo = "00:00";
    Intervalo = kPassoBoxes;
}

}  // namespace korvane::scheduling
