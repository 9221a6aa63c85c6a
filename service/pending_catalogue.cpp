// Packages, service orders and parts, vehicle sales orders: still to be built. Each raises, and the web action answers its 298
// reply; the area's own file replaces this one when it lands.
#include "data_module.h"
#include "pending.h"

namespace korvane {

std::string TdmVeltraKorvane::RetornaPacotesRevisoes(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaPacoteServico(const std::string&) { NaoImplementada(); }

}  // namespace korvane
