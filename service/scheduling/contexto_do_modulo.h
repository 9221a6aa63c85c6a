#pragma once
// The appointment writer's view of the request's data module.
#include "data_module.h"
#include "scheduling/gravacao_agendamento.h"

namespace korvane::scheduling {

ContextoGravacao ContextoDoModulo(TdmVeltraKorvane& dm);

}  // namespace korvane::scheduling
