// Booking request and pre-service-order opening: still to be built. Each raises, and the web action answers its 298
// reply; the area's own file replaces this one when it lands.
#include "data_module.h"
#include "pending.h"

namespace korvane {

std::string TdmVeltraKorvane::CriaAgendamentoOficinaNovo(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::AberturaPreOScomPacote(const std::string&) { NaoImplementada(); }

}  // namespace korvane
