#include "web/web_module.h"

#include <chrono>
#include <stdexcept>

#include "httpc/url_redaction.h"
#include "web/brief_log.h"
#include "web/http_output.h"
#include "web/version_member.h"
#include "settings/client_address.h"
#include "json/value.h"
#include "json/writer.h"
#include "log/log_excerpt.h"
#include "text/encoding.h"
#include "text_routines.h"
#include "utility_routines.h"
#include "version.h"

namespace korvane {

namespace {

constexpr long long kLimiteMemoriaKB = 120000;
constexpr std::int64_t kIntervaloMemoriaMs = 250;

bool MetodoAceita(Metodo metodo, const std::string& pedido) {
    switch (metodo) {
        case Metodo::Qualquer: return true;
        case Metodo::Get: return pedido == "GET";
        case Metodo::Post: return pedido == "POST";
        case Metodo::Put: return pedido == "PUT";
    }
    return false;
}

std::string_view SemBarraSo(std::string_view caminho) { return caminho == "/" ? std::string_view() : caminho; }

bool EhRelay(const Request& rq) { return platform::text::containsNoCase(rq.path, "v2"); }

}  // namespace

const ItemDeAcao& EscolheAcao(const std::string& metodo, const std::string& caminho) {
    const auto& tabela = TabelaDeAcoes();
    for (const auto& item : tabela)
        if (MetodoAceita(item.metodo, metodo) &&
            platform::text::equalsNoCase(SemBarraSo(item.caminho), SemBarraSo(caminho)))
            return item;
    return tabela.front();
}

std::string ValorDaQuery(const Request& rq, int n) {
    if (n < 0 || static_cast<std::size_t>(n) >= rq.queryFields.size())
        throw std::out_of_range("List index out of bounds (" + std::to_string(n) + ")");
    const std::string& campo = rq.queryFields[static_cast<std::size_t>(n)];
    std::string valor = CampoDelimitado(2, campo, '=');
    return valor.empty() ? CampoDelimitado(1, campo, '=') : valor;
}

TWM::TWM(std::string pastaConfig) : sPvPastaConfig(std::move(pastaConfig)) {}

TWM::~TWM() = default;

std::string TWM::AdicionaVersao(const std::string& texto) { return ComMembroVersao(texto, VersaoSistema); }

std::string TWM::MontaStatus(int codigo, const std::string& texto) {
    platform::json::Value status = platform::json::Value::object();
    status.add("Versao", "1.0");
    status.add("Codigo", platform::json::Value::integer(codigo));
    status.add("Descricao", texto);
    platform::json::Value resposta = platform::json::Value::object();
    resposta.add("Status", std::move(status));
    return platform::json::write(resposta);
}

std::string TWM::MontaErroV2(const std::string& mensagem) {
    // The message is written as a JSON string, so quotes or backslashes in it keep the text valid.
    // Addresses in it are shown without their credentials and queries.
    const std::string texto = platform::httpc::RedactUrlsIn(mensagem);
    return "{\"MensagemDeErro\": " + platform::json::write(platform::json::Value::string(texto)) +
           ",\"DetalhesDoErro\": \"VeltraKorvane\",\"SqlOrigemErro\": null,\"ParametrosSql\": null,\"TraceList\": null}";
}

void TWM::RespondeErro500(Response& rs, const std::string& texto) {
    rs.status = 500;
    rs.content = texto;
}

void TWM::Despacha(const Request& rq, Response& rs) {
    WebModuleBeforeDispatch(rq, rs);
    try {
        const ItemDeAcao& item = EscolheAcao(rq.method, rq.path);
        switch (item.variante) {
            case Variante::Informacao: WMDefaultHandlerAction(rq, rs); break;
            case Variante::Versao: WMgetversaoAction(rq, rs); break;
            case Variante::Auth: WMauthpostAction(rq, rs); break;
            case Variante::Admin: AcaoAdministrador(item, rq, rs); break;
            case Variante::Relay: WMVeltraDMSV2Action(rq, rs); break;
            default: Modelo(item, rq, rs); break;
        }
    } catch (...) {
        // The host answers with its error page; the relay module still goes with the request.
        if (mDmRelay) {
            mDmRelay->EncerraConexoes();
            mDmRelay.reset();
        }
        throw;
    }
    WebModuleAfterDispatch(rq, rs);
}

void TWM::WebModuleBeforeDispatch(const Request& rq, Response&) {
    if (!EhRelay(rq)) return;
    mDmRelay = std::make_unique<TdmVeltraKorvane>();
    mDmRelay->RetemLog();  // written once the relay runs
    mDmRelay->InicializaBanco(sPvPastaConfig);
    mDmRelay->GravaLogVeltraKorvane("Iniciando requisição <" + TrechoParaLog(rq.path) + ">");
    Token = rq.header("Token");
}

void TWM::WebModuleAfterDispatch(const Request& rq, Response&) {
    // Checked a few times a second at most, not after every request.
    static IntervaloDeVerificacao verificacao(kIntervaloMemoriaMs);
    const auto agora = std::chrono::steady_clock::now().time_since_epoch();
    if (verificacao.Devida(std::chrono::duration_cast<std::chrono::milliseconds>(agora).count()) &&
        MemoriaUsadaKB() > kLimiteMemoriaKB)
        LiberaMemoriaProcesso();
    if (!EhRelay(rq) || !mDmRelay) return;
    // Taken out first, so a failing log line still releases it.
    std::unique_ptr<TdmVeltraKorvane> relay = std::move(mDmRelay);
    relay->GravaLogVeltraKorvane("Finalizando requisição <" + TrechoParaLog(rq.path) + ">");
    relay->EncerraConexoes();
}

void TWM::EntradaBreve(const Request& rq, std::string_view motivo) const {
    const Configuracao c = ConfiguracaoAtual(CaminhoConfiguracao(sPvPastaConfig));
    GravaEntradaBreve(c, ClienteDaRequisicao(rq, c), rq.path, motivo);
}

void TWM::Modelo(const ItemDeAcao& item, const Request& rq, Response& rs) {
    const std::string nomeLog = item.nomeLog;
    auto dm = std::make_unique<TdmVeltraKorvane>();
    // Only a request that gets past the token writes its entries.
    dm->RetemLog();
    dm->InicializaBanco(sPvPastaConfig);
    dm->GravaLogVeltraKorvane("Iniciando requisição <" + nomeLog + ">");
    bool recusada = false;
    // A long reply leaves as the operation writes it; the others are its returned text.
    SaidaHttp saida(rs, item.comVersao ? std::string_view(VersaoSistema) : std::string_view());
    dm->DefineSaida(&saida);
    try {
        std::string token = rq.header("Token");
        if (!dm->TokenValido(token)) {
            rs.content = MontaStatus(203, "Erro ao autenticar credenciais!");
            recusada = true;
            EntradaBreve(rq, MotivoDoToken(token));
        } else {
            dm->LiberaLog();
            bool semQuery = rq.queryFields.empty();
            bool chama = true;
            if (item.variante == Variante::B && semQuery) {
                rs.content = MontaStatus(205, "Parametro invalido.");
                chama = false;
            } else if ((item.variante == Variante::D && semQuery) || item.variante == Variante::F) {
                chama = false;
            }
            if (chama) {
                Argumentos valores;
                if (item.variante == Variante::C && semQuery) {
                    valores.push_back({});
                } else {
                    for (int posicao : item.posicoes) valores.push_back(ValorDaQuery(rq, posicao));
                }
                Argumentos argumentos;
                if (item.comCorpo) argumentos.push_back(rq.body);
                argumentos.insert(argumentos.end(), valores.begin(), valores.end());
                std::string texto = item.operacao(*dm, argumentos);
                if (!saida.Usada()) rs.content = std::move(texto);
            }
        }
    } catch (const std::exception& e) {
        const std::string excecao =
            "Exception em <" + nomeLog + "> - [" + platform::httpc::RedactUrlsIn(e.what()) + "]";
        if (!saida.Descarta()) {
            // Part of the reply has left: only breaking it off tells the client. The host tells
            // a reply it broke off for its reader itself, with the reader's address.
            if (!dynamic_cast<const platform::http::ReplyCutByHost*>(&e))
                dm->GravaLogVeltraKorvane(excecao + ": resposta interrompida");
            dm->GravaLogVeltraKorvane("Finalizando requisição <" + nomeLog + ">");
            dm->EncerraConexoes();
            throw;
        }
        rs.content = MontaStatus(298, excecao);
    }
    if (saida.Usada())
        saida.Encerra();
    else if (item.comVersao)
        rs.content = AdicionaVersao(rs.content);
    if (!recusada) dm->LiberaLog();
    dm->GravaLogVeltraKorvane("Finalizando requisição <" + nomeLog + ">");
    dm->EncerraConexoes();
}

}  // namespace korvane
