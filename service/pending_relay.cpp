// Relays to the DMS REST API, payment links and /v2: still to be built. Each raises, and the
// web action answers its 298 reply; the area's own file replaces this one when it lands.
#include "data_module.h"
#include "pending.h"

namespace korvane {

// The argument is left unnamed and unread, like every parameter in this file: each body goes
// straight to NaoImplementada, so nothing is parsed, logged with GravaLogEmpresaRevenda or sent to
// a database first.
std::string TdmVeltraKorvane::RetornaLinkPagInicio(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaLinkPagGerar(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaNovoContato(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaConsultaContato(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaNovoLeadContato(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaConsultaClientes(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaCadastrarClienteSimplificado(const std::string&) { NaoImplementada(); }
// Three strings here, as in the other members below that take more than one. The parameter list
// must keep matching the declaration in data_module.h, or the definition no longer belongs to the
// class and the build fails.
std::string TdmVeltraKorvane::RetornaSelRegistroBuscaUsuarioAprovador(const std::string&, const std::string&, const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaManutencaoDeCombustiveisObterLista(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaConsultaVeiculosSelecionaMarca(const std::string&) { NaoImplementada(); }
// Names such as RetornagetGetVeiAcessorio are spelled exactly as the class declares them; a
// spelling change made here alone leaves the declared member without a definition.
std::string TdmVeltraKorvane::RetornagetGetVeiAcessorio(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaConsultaVeiculosSelecionaModelo(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaCadastroCoresVeiculo(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaObterListaVeiAvaliacao(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaInserirAvaliacaoSimplificada(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaInserirAvaliacaoCompleta(const std::string&, const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaAtualizarCadastroClienteSimplificado(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaSelRegistroAvaliador(const std::string&, const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaSelRegistroCombustivel(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaObterModelo(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornagetObterOpcionais(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornagetObterComponente(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaSelRegistroModelo(const std::string&, const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaObterCor(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaReabrirAvaliacao(const std::string&, const std::string&, const std::string&) { NaoImplementada(); }
// RetornaConcluirAvaliacao and RetornaAprovarAvaliacao take four strings, yet every caller gets
// the same outcome whatever it passes, since no argument reaches NaoImplementada.
std::string TdmVeltraKorvane::RetornaConcluirAvaliacao(const std::string&, const std::string&, const std::string&, const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaAprovarAvaliacao(const std::string&, const std::string&, const std::string&, const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaObterMarcas(const std::string&, const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaSelRegistroVendedor(const std::string&, const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaAlterarAvaliacaoCompleta(const std::string&, const std::string&, const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaAtualizarCadastroClienteSimplificadoAAR(const std::string&) { NaoImplementada(); }
// Executa is defined here too. A file that later gives any of these members a real body must take
// its line out of this file, because two definitions of the same member break the link.
std::string TdmVeltraKorvane::Executa(const std::string&, const std::string&, const std::string&) { NaoImplementada(); }

}  // namespace korvane
