#pragma once
// The web module: the table of actions, the dispatch rule, the two hooks around every
// request and the handler template with its reply envelopes.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data_module.h"
#include "http/request.h"
#include "http/response.h"
#include "http/server.h"

namespace korvane {

using platform::http::Request;
using platform::http::Response;

enum class Metodo { Qualquer, Get, Post, Put };

// How a handler takes its input: A body; B required query value (205 without one);
// C optional query value; D guarded query values (empty reply without any); E unguarded
// query values; F token only. The others have handlers of their own.
enum class Variante { A, B, C, D, E, F, Informacao, Versao, Admin, Auth, Relay };

// Arguments in the operation's declaration order: the body first when it takes one.
using Argumentos = std::vector<std::string>;
using Operacao = std::string (*)(TdmVeltraKorvane&, const Argumentos&);

struct ItemDeAcao {
    int numero;
    const char* nome;
    const char* caminho;
    Metodo metodo;
    const char* manipulador;
    const char* nomeLog;
    Variante variante;
    std::vector<int> posicoes;  // query values read, in this order
    bool comCorpo;
    bool comVersao;
    Operacao operacao;
};

// The 83 items in dispatch order.
const std::vector<ItemDeAcao>& TabelaDeAcoes();
// First item whose method and path match (path without regard to case, "/" as empty);
// item 1 when none does.
const ItemDeAcao& EscolheAcao(const std::string& metodo, const std::string& caminho);

// Bodies that the operations parse as JSON are held to this: the largest real request (a
// booking with its 100 request elements) is some 20 KB.
inline constexpr std::size_t kMaiorCorpoJson = 1024 * 1024;

// What becomes of a request's body, decided from its header before any of it is read: an
// action that needs a token whose header brings none valid is answered now, with the reply
// it gives for that without reading its body (rs); the bodies of actions that read none are
// dropped as they arrive; a body parsed as JSON is held to kMaiorCorpoJson.
platform::http::HeadVerdict DecisaoDoCorpo(const std::string& pastaConfig, const Request& rq, Response& rs);
// Sets the host's options that belong to the service: DecisaoDoCorpo as the head check, the
// brief log entry of each request the host refuses itself, and the client of its shares per
// address (the trusted proxies of the settings, ClienteDaRequisicao).
void PreparaHost(platform::http::ServerOptions& opcoes, const std::string& pastaConfig);

class TWM {
public:
    explicit TWM(std::string pastaConfig);
    ~TWM();

    // Before-dispatch hook, the chosen handler, after-dispatch hook.
    void Despacha(const Request& rq, Response& rs);

    // Reply envelopes.
    static std::string AdicionaVersao(const std::string& texto);
    static std::string MontaStatus(int codigo, const std::string& texto);
    static std::string MontaErroV2(const std::string& mensagem);
    static void RespondeErro500(Response& rs, const std::string& texto);

private:
    void WebModuleBeforeDispatch(const Request& rq, Response& rs);
    void WebModuleAfterDispatch(const Request& rq, Response& rs);
    void Modelo(const ItemDeAcao& item, const Request& rq, Response& rs);
    void WMDefaultHandlerAction(const Request& rq, Response& rs);
    void WMgetversaoAction(const Request& rq, Response& rs);
    void WMauthpostAction(const Request& rq, Response& rs);
    void AcaoAdministrador(const ItemDeAcao& item, const Request& rq, Response& rs);
    void WMVeltraDMSV2Action(const Request& rq, Response& rs);
    // The brief entry of a request refused before any action, or of an information page.
    void EntradaBreve(const Request& rq, std::string_view motivo) const;

    std::string sPvPastaConfig;
    std::string Token;
    std::unique_ptr<TdmVeltraKorvane> mDmRelay;
};

// Query value n: the text after '=' of the n-th field, or the text before it when nothing
// follows; throws "List index out of bounds (n)" past the last field.
std::string ValorDaQuery(const Request& rq, int n);

}  // namespace korvane
