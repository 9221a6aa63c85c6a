#pragma once
// A consultant's reception profile row as the working profile the sweep lays on a day.
#include "scheduling/agenda_source.h"
#include "scheduling/sweep.h"

namespace korvane::scheduling {

PerfilTrabalho PerfilDaRecepcao(const LinhaHorarioRecepcao& linha);

}  // namespace korvane::scheduling
