#pragma once
// Workshop boxes with their grids, and the result boxes of a box search (free intervals
// per day).
#include <map>
#include <string>

#include "scheduling/agenda_horarios.h"
#include "scheduling/dia_livre.h"

namespace korvane::scheduling {

constexpr int kBoxGeral = 1;
constexpr int kBoxExpressa = 5;

// Special box types and the service kind each one takes, in the order they prune.
struct BoxEspecial {
    int Tipo;
    const char* TipoToyota;
};
inline constexpr BoxEspecial kBoxesEspeciais[] = {{2, "R"}, {6, "A"}, {4, "D"}, {7, "L"}};

struct TBox {
    int Box = 0;
    int Mecanico1 = 0;
    int Tipo = 0;
    TAgendaHorarios Horarios;
    std::string Descricao;
    int NivelHabilidade = 0;
};

struct TListaBox {
    std::map<int, TBox> ListaBoxes;  // by box code
};

class TToyotaBox {
public:
    MapaDias ListaDias;
    std::string Descricao;
    int Tipo = 0;
    int Id = 0;

    void IncluirDia(TDia NovoDia) { IncluirDiaNoMapa(ListaDias, std::move(NovoDia)); }
    const TDia* BuscaDia(DateTime dia) const;
};

class TToyotaPesquisa {
public:
    std::map<int, TToyotaBox> ListaBoxes;  // by Id (box code)

    void IncluirBox(TToyotaBox Box);
    TToyotaBox* BuscaBox(int Id);
    const TToyotaBox* BuscaBox(int Id) const;
    // Writes the result boxes with their days and intervals; with Debug false it does
    // nothing. Returns false and fills erro when the file cannot be written.
    bool SalvarArquivoDebug(const std::string& Arquivo, bool Debug, std::string* erro = nullptr) const;
};

}  // namespace korvane::scheduling
