// Slot operations, confirmation and cancellation: still to be built. Each raises, and the web action answers its 298
// reply; the area's own file replaces this one when it lands.
#include "data_module.h"
#include "pending.h"

namespace korvane {

std::string TdmVeltraKorvane::RetornaHorariosAgendadosOficina(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaHorariosLivresOficina(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaPrimeiroHorarioLivresOficina(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::CancelarAgendamento(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::ConfirmaAgendamento(const std::string&) { NaoImplementada(); }

}  // namespace korvane
