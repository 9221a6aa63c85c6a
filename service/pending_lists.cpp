// Outreach lists and workshop reference data: still to be built. Each raises, and the web action answers its 298
// reply; the area's own file replaces this one when it lands.
#include "data_module.h"
#include "pending.h"

namespace korvane {

std::string TdmVeltraKorvane::RetornaVeiculosEmRecal(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaClientesRevisao(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaClientesAgendados(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaVeiculosProntos(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaAgendamentosEfetivados(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaAgendamentosNfs(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaAgDeNovosUsados(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaClientesAniver(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaVeiculoFamilia(const std::string&) { NaoImplementada(); }

}  // namespace korvane
