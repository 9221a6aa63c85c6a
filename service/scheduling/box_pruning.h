#pragma once
// Free intervals of workshop boxes: where the services fit in a box's grid, the pruning of
// general-box intervals by the special boxes a requested special service needs, and the
// answer with the consultants' reception and delivery times around each interval.
#include <optional>
#include <vector>

#include "json/value.h"
#include "scheduling/boxes.h"
#include "scheduling/consultores.h"
#include "scheduling/sweep.h"

namespace korvane::scheduling {

// The result box of a box: per day of its grid, every start from which duracao fits on
// points of length passo. No points, no result box; a day without a fitting start stays
// with no intervals.
std::optional<TToyotaBox> MontaHorariosBox(const TBox& box, DateTime duracao, DateTime passo,
                                           const AoTestarFn& aoTestar = {});

// Keeps an interval of a general box only when one of the special result boxes (ids in
// especiais) lacks its day or can take the special service of length duracaoEspecial inside it, starting
// on the grid of passo. With no special result box nothing can take it.
void RemoveHorariosSemBoxEspecial(TToyotaPesquisa& pesquisa, const std::vector<int>& especiais,
                                  DateTime duracaoEspecial, DateTime passo);

// Answer of the box search: general and express boxes, by code, days in calendar order;
// an interval is offered only with a consultant reception time at least intervaloRecDev
// minutes before it and a delivery time as long after it.
platform::json::Value MontaRetornoBoxesToyota(const TToyotaPesquisa& pesquisa,
                                              const TListaDiasHorarios& combinados, int intervaloRecDev);

}  // namespace korvane::scheduling
