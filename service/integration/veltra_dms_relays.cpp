// The relays of the used-vehicle evaluation, catalogue, simplified-customer and lead
// functions of the DMS REST API.
#include "data_module.h"
#include "integration/relay_form.h"

namespace korvane {

namespace {

using Membros = std::vector<std::pair<const char*, int>>;

// Filled by SeparaEmpresaRevenda from one text. The first number goes where the API expects
// Empresa, the second where it expects Revenda or RevendaVendedor.
struct Escopo {
    int e = 0;
    int r = 0;
};

// Each relay resolves its scope text anew; no result is kept between calls.
Escopo Resolve(TdmVeltraKorvane& dm, const std::string& texto) {
    Escopo s;
    dm.SeparaEmpresaRevenda(texto, s.e, s.r);
    return s;
}

// Sends through EnviaRelay and wraps the reply under chave through EmbrulhaRelay, with
// dm.TamanhoMaximoResposta() as the size limit. Body-less GET and PUT relays pass nullptr for
// corpo. The erroEmbrulhado and semFracaoZero flags are handed to EmbrulhaRelay unchanged.
std::string Relay(TdmVeltraKorvane& dm, const char* verbo, const std::string& caminho, const std::string* corpo,
                  const char* chave, bool erroEmbrulhado = false, bool semFracaoZero = false,
                  platform::httpc::Headers extras = {}) {
    return EmbrulhaRelay(EnviaRelay(dm, {verbo, caminho, corpo, std::move(extras)}), chave, erroEmbrulhado,
                         semFracaoZero, dm.TamanhoMaximoResposta());
}

// The relays that take their scope from the body's "EmpresaCnpj" and rewrite it.
std::string RelayDoCnpj(TdmVeltraKorvane& dm, const std::string& pParametros, const std::string& caminho,
                        const char* chave, bool empresaVendedor, bool erroEmbrulhado, bool comDepartamento = false) {
    // The scope comes from the body's EmpresaCnpj field, not from a separate parameter, so the
    // body must carry it.
    Escopo s = Resolve(dm, EmpresaCnpjDoCorpo(pParametros));
    Membros m;
    // With empresaVendedor, the first number fills both Empresa and EmpresaVendedor and the second
    // fills RevendaVendedor, plus RevendaDepartamento when comDepartamento is set. Otherwise only
    // Empresa and Revenda are written.
    if (empresaVendedor) {
        m = {{"Empresa", s.e}, {"EmpresaVendedor", s.e}, {"RevendaVendedor", s.r}};
        if (comDepartamento) m.push_back({"RevendaDepartamento", s.r});
    } else {
        m = {{"Empresa", s.e}, {"Revenda", s.r}};
    }
    // The rewritten body is a local that Relay receives by address, and it lives until Relay
    // returns.
    const std::string corpo = ReescreveCorpo(pParametros, m);
    return Relay(dm, "POST", caminho, &corpo, chave, erroEmbrulhado);
}

// P passes caller text through CodificaCaminho before it becomes a path segment. N writes resolved
// numbers, which are plain decimal text.
std::string P(const std::string& valor) { return CodificaCaminho(valor); }
std::string N(int valor) { return std::to_string(valor); }

}  // namespace

// Writes the same four scope members as the complete insert, but takes the scope from pEmpRev
// instead of the body. Example: a pEmpRev resolving to 3 and 7 sends PUT
// .../AlterarAvaliacaoCompleta/3/ followed by the encoded pAvaliacao, with Empresa 3,
// EmpresaVendedor 3, RevendaVendedor 7 and RevendaDepartamento 7 in the body.
std::string TdmVeltraKorvane::RetornaAlterarAvaliacaoCompleta(const std::string& pParametros,
                                                              const std::string& pEmpRev,
                                                              const std::string& pAvaliacao) {
    GravaLogEmpresaRevenda();
    Escopo s = Resolve(*this, pEmpRev);
    const std::string corpo = ReescreveCorpo(
        pParametros, {{"Empresa", s.e}, {"EmpresaVendedor", s.e}, {"RevendaVendedor", s.r}, {"RevendaDepartamento", s.r}});
    return Relay(*this, "PUT", "/Faa/FichaAvaliacao/AlterarAvaliacaoCompleta/" + N(s.e) + "/" + P(pAvaliacao), &corpo,
                 "AlterarAvaliacaoCompleta");
}

// The body goes out unchanged. The scope only shapes the path, where pUsuario comes before the
// first number, and the second number is unused.
std::string TdmVeltraKorvane::RetornaAprovarAvaliacao(const std::string& pParametros, const std::string& pUsuario,
                                                      const std::string& pEmpRev, const std::string& pAvaliacao) {
    GravaLogEmpresaRevenda();
    Escopo s = Resolve(*this, pEmpRev);
    return Relay(*this, "PUT",
                 "/Faa/FichaAvaliacao/AprovarAvaliacao/" + P(pUsuario) + "/" + N(s.e) + "/" + P(pAvaliacao),
                 &pParametros, "AprovarAvaliacao");
}

// Does not call GravaLogEmpresaRevenda, unlike the approve and reopen relays, and puts both
// resolved numbers in the path.
std::string TdmVeltraKorvane::RetornaConcluirAvaliacao(const std::string& pParametros, const std::string& pUsuario,
                                                       const std::string& pEmpRev, const std::string& pAvaliacao) {
    Escopo s = Resolve(*this, pEmpRev);
    return Relay(*this, "PUT",
                 "/Faa/FichaAvaliacao/ConcluirAvaliacao/" + P(pUsuario) + "/" + N(s.e) + "/" + N(s.r) + "/" +
                     P(pAvaliacao),
                 &pParametros, "ConcluirAvaliacao");
}

// Sends no body; the path alone names the user, company and evaluation.
std::string TdmVeltraKorvane::RetornaReabrirAvaliacao(const std::string& pUsuario, const std::string& pEmpRev,
                                                      const std::string& pAvaliacao) {
    GravaLogEmpresaRevenda();
    Escopo s = Resolve(*this, pEmpRev);
    return Relay(*this, "PUT",
                 "/Faa/FichaAvaliacao/ReabrirAvaliacao/" + P(pUsuario) + "/" + N(s.e) + "/" + P(pAvaliacao), nullptr,
                 "ReabrirAvaliacao");
}

// Sets empresaVendedor and comDepartamento, so the body gets all four scope members; the user goes
// in the path.
std::string TdmVeltraKorvane::RetornaInserirAvaliacaoCompleta(const std::string& pParametros,
                                                              const std::string& pUsuario) {
    return RelayDoCnpj(*this, pParametros, "/Faa/FichaAvaliacao/InserirAvaliacaoCompleta/" + P(pUsuario),
                       "InserirAvaliacaoCompleta", true, false, true);
}

// The same members as the complete insert except RevendaDepartamento.
std::string TdmVeltraKorvane::RetornaInserirAvaliacaoSimplificada(const std::string& pParametros) {
    return RelayDoCnpj(*this, pParametros, "/Faa/FichaAvaliacao/InserirAvaliacaoSimplificada",
                       "InserirAvaliacaoSimplificada", true, false);
}

// Rewrites only Empresa and Revenda in the body.
std::string TdmVeltraKorvane::RetornaObterListaVeiAvaliacao(const std::string& pParametros) {
    return RelayDoCnpj(*this, pParametros, "/Faa/FichaAvaliacao/ObterListaVeiAvaliacao", "ObterListaVeiAvaliacao",
                       false, false);
}

// Only the first resolved number is used; the second is discarded.
std::string TdmVeltraKorvane::RetornaObterCor(const std::string& pEmp) {
    GravaLogEmpresaRevenda();
    return Relay(*this, "GET", "/Faa/FichaAvaliacao/ObterCor/" + N(Resolve(*this, pEmp).e), nullptr, "ObterCor");
}

// As in ObterCor, only the first number reaches the path.
std::string TdmVeltraKorvane::RetornagetObterComponente(const std::string& pEmp) {
    GravaLogEmpresaRevenda();
    return Relay(*this, "GET", "/Faa/FichaAvaliacao/ObterComponente/" + N(Resolve(*this, pEmp).e), nullptr,
                 "ObterComponente");
}

// Same single-number path shape as ObterCor and ObterComponente.
std::string TdmVeltraKorvane::RetornagetObterOpcionais(const std::string& pEmp) {
    GravaLogEmpresaRevenda();
    return Relay(*this, "GET", "/Faa/FichaAvaliacao/ObterOpcionais/" + N(Resolve(*this, pEmp).e), nullptr,
                 "ObterOpcionais");
}

// The parameter is ignored, and the reply is wrapped under the key ObterModelo with erroEmbrulhado
// set.
std::string TdmVeltraKorvane::RetornaObterModelo(const std::string&) {
    // The brand function of the evaluation form; the request body is not sent.
    return Relay(*this, "GET", "/Faa/FichaAvaliacao/ObterMarca", nullptr, "ObterModelo", true);
}

// The scope goes into the query string, not the body, and both erroEmbrulhado and semFracaoZero
// are set.
std::string TdmVeltraKorvane::RetornaSelRegistroAvaliador(const std::string& pParametros, const std::string& pEmpresa) {
    Escopo s = Resolve(*this, pEmpresa);
    return Relay(*this, "POST", "/Faa/FichaAvaliacao/SelRegistroAvaliador?empresa=" + N(s.e) + "&revenda=" + N(s.r),
                 &pParametros, "SelRegistroAvaliador", true, true);
}

// The same query shape as the evaluator relay, but with erroEmbrulhado off.
std::string TdmVeltraKorvane::RetornaSelRegistroVendedor(const std::string& pParametros, const std::string& pEmpresa) {
    Escopo s = Resolve(*this, pEmpresa);
    return Relay(*this, "POST", "/Faa/FichaAvaliacao/SelRegistroVendedor?empresa=" + N(s.e) + "&revenda=" + N(s.r),
                 &pParametros, "SelRegistroVendedor", false, true);
}

// Only the first number is used, as a path segment.
std::string TdmVeltraKorvane::RetornaSelRegistroModelo(const std::string& pParametros, const std::string& pEmpresa) {
    Escopo s = Resolve(*this, pEmpresa);
    return Relay(*this, "POST", "/Faa/FichaAvaliacao/SelRegistroModelo/" + N(s.e), &pParametros, "SelRegistroModelo",
                 false, true);
}

// Takes no scope; the body is passed through as received.
std::string TdmVeltraKorvane::RetornaSelRegistroCombustivel(const std::string& pParametros) {
    return Relay(*this, "POST", "/Faa/FichaAvaliacao/SelRegistroCombustivel", &pParametros, "SelRegistroCombustivel",
                 true);
}

// pEmp and pRev are encoded into the path as given, not resolved through SeparaEmpresaRevenda.
std::string TdmVeltraKorvane::RetornaObterMarcas(const std::string& pEmp, const std::string& pRev) {
    GravaLogEmpresaRevenda();
    return Relay(*this, "GET", "/FluxoAtendimento/Resgate/ObterMarcas/" + P(pEmp) + "/" + P(pRev), nullptr,
                 "ObterMarcas");
}

// The three caller texts each become an encoded path segment, and the reply is wrapped under
// UsuarioAprovador.
std::string TdmVeltraKorvane::RetornaSelRegistroBuscaUsuarioAprovador(const std::string& pUsuario,
                                                                      const std::string& pFuncao,
                                                                      const std::string& pLogados) {
    GravaLogEmpresaRevenda();
    return Relay(*this, "GET",
                 "/Geral/BuscaAprovacao/SelRegistroBuscaUsuarioAprovador/" + P(pUsuario) + "/" + P(pFuncao) + "/" +
                     P(pLogados),
                 nullptr, "UsuarioAprovador");
}

// The body passes through unchanged with default flags, as in the catalogue relays that follow.
std::string TdmVeltraKorvane::RetornaConsultaVeiculosSelecionaMarca(const std::string& pParametros) {
    return Relay(*this, "POST", "/Veiculos/ConsultaVeiculos/SelecionaMarca", &pParametros, "SelecionaMarca");
}

std::string TdmVeltraKorvane::RetornaConsultaVeiculosSelecionaModelo(const std::string& pParametros) {
    return Relay(*this, "POST", "/Veiculos/ConsultaVeiculos/SelecionaModelo", &pParametros, "SelecionaModelo");
}

std::string TdmVeltraKorvane::RetornaCadastroCoresVeiculo(const std::string& pParametros) {
    return Relay(*this, "POST", "/Cadastro/CoresVeiculo", &pParametros, "CoresVeiculo");
}

std::string TdmVeltraKorvane::RetornaManutencaoDeCombustiveisObterLista(const std::string& pParametros) {
    return Relay(*this, "POST", "/Veiculos/Cadastros/ManutencaoDeCombustiveis/ObterLista", &pParametros,
                 "ObterLista");
}

// pEmpRev is put in the path whole, encoded, rather than split into two numbers.
std::string TdmVeltraKorvane::RetornagetGetVeiAcessorio(const std::string& pEmpRev) {
    GravaLogEmpresaRevenda();
    return Relay(*this, "GET", "/Veiculos/Cadastros/Acessorio/GetVeiAcessorio/" + P(pEmpRev), nullptr,
                 "GetVeiAcessorio");
}

// The customer relays write Empresa and Revenda into the body and set erroEmbrulhado.
std::string TdmVeltraKorvane::RetornaCadastrarClienteSimplificado(const std::string& pParametros) {
    return RelayDoCnpj(*this, pParametros, "/Geral/ManutencaoClienteSimplificado/CadastrarClienteSimplificado",
                       "CadastrarCliente", false, true);
}

std::string TdmVeltraKorvane::RetornaAtualizarCadastroClienteSimplificado(const std::string& pParametros) {
    return RelayDoCnpj(*this, pParametros,
                       "/Geral/ManutencaoClienteSimplificado/AtualizarCadastroClienteSimplificado",
                       "AtualizarCadastroClienteSimplificado", false, true);
}

// Uses a different path from the plain update but the same wrapping key.
std::string TdmVeltraKorvane::RetornaAtualizarCadastroClienteSimplificadoAAR(const std::string& pParametros) {
    return RelayDoCnpj(*this, pParametros, "/Geral/ManutencaoClienteSimplificado/AtualizarCadastroClienteAAR",
                       "AtualizarCadastroClienteSimplificado", false, true);
}

// Writes the same scope members as the customer relays, but leaves erroEmbrulhado off.
std::string TdmVeltraKorvane::RetornaConsultaClientes(const std::string& pParametros) {
    return RelayDoCnpj(*this, pParametros, "/Geral/ConsultaClientes/ConsultaClientes", "ConsultaClientes", false,
                       false);
}

// The only relay here that adds a header of its own. A token is fetched through
// BuscarTokenVeltraDMS for the current Empresa and Revenda before sending, and it is sent after
// "bearer ".
std::string TdmVeltraKorvane::RetornaNovoLeadContato(const std::string& pParametros) {
    const std::string token = BuscarTokenVeltraDMS(Empresa(), Revenda());
    return Relay(*this, "POST", "/Parcerias/NovoLeadContato", &pParametros, "NovoContato", false, false,
                 {{"Authorization", "bearer " + token}});
}

}  // namespace korvane
