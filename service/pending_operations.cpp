// Operations whose areas are still to be built. Each raises, and the web action answers
// its 298 reply; an area's file replaces its entries here when it lands.
#include <stdexcept>

#include "data_module.h"

namespace korvane {

namespace {
[[noreturn]] void NaoImplementada() { throw std::runtime_error("Operacao nao implementada"); }
}  // namespace

std::string TdmVeltraKorvane::RetornaFamiliasOficina(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaModelosOficina(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaPacotesRevisoes(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaHorariosAgendadosOficina(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::CriaAgendamentoOficinaNovo(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaVeiculosEmRecal(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaClientesRevisao(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaClientesAgendados(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaVeiculosProntos(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaPecas(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaPrecoPecas(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaAgendamentosEfetivados(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaAgendamentosNfs(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaAgDeNovosUsados(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaClientesAniver(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaHorariosLivresOficina(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaPacoteServico(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaPrecoOs(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::AberturaPreOScomPacote(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaConsultores(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::CancelarAgendamento(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaItensOS(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaLinkPagInicio(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaLinkPagGerar(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaPrimeiroHorarioLivresOficina(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaConsultaStatusPedidoVenda(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::GeracaoPedidoVenda(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaConsultaEstoque(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaVeiculoFamilia(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaConfiguracoes(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaMecanicos(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaServicoOficina(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::ConfirmaAgendamento(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaNovoContato(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaConsultaContato(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaNovoLeadContato(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaConsultaClientes(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaCadastrarClienteSimplificado(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaSelRegistroBuscaUsuarioAprovador(const std::string&, const std::string&, const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaManutencaoDeCombustiveisObterLista(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaConsultaVeiculosSelecionaMarca(const std::string&) { NaoImplementada(); }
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
std::string TdmVeltraKorvane::RetornaConcluirAvaliacao(const std::string&, const std::string&, const std::string&, const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaAprovarAvaliacao(const std::string&, const std::string&, const std::string&, const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaObterMarcas(const std::string&, const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaSelRegistroVendedor(const std::string&, const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaAlterarAvaliacaoCompleta(const std::string&, const std::string&, const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::RetornaAtualizarCadastroClienteSimplificadoAAR(const std::string&) { NaoImplementada(); }
std::string TdmVeltraKorvane::Executa(const std::string&, const std::string&, const std::string&) { NaoImplementada(); }

}  // namespace korvane
