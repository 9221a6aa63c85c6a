/*
 * Serves a scripted loopback imitation of the DMS REST API over HTTPS or plain HTTP. The
 * constructor starts a LoopbackServer whose handler is Atende, so every request goes through it.
 * Atende removes the prefix, looks up a script by full URI and then by path, waits that script's
 * delay plus the global one, and answers through Segue. Without a script it serves the postal-code
 * lookup, the two logins, the token check, the payment functions, then demais_ or an echo.
 * Scripts, tokens, counters and parando_ share mutex_, so a test may change them while requests
 * run.
 */
#include "dms_api_standin.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <regex>
#include <thread>

#include "httpc/testing/self_signed.h"

namespace standins {

using platform::httpc::testing::Received;
using platform::httpc::testing::Reply;
using Json = nlohmann::ordered_json;

namespace {

// Fields of a multipart/form-data body by name.
std::map<std::string, std::string> CamposDoFormulario(const Received& in) {
    std::map<std::string, std::string> campos;
    const std::string tipo = in.header("Content-Type");
    // Without a boundary parameter the map stays empty, so /token later reads an empty grant_type
    // and refuses.
    const std::size_t b = tipo.find("boundary=");
    if (b == std::string::npos) return campos;
    // The boundary is everything after "boundary=", e.g. "multipart/form-data; boundary=XyZ" gives
    // the delimiter "--XyZ".
    const std::string limite = "--" + tipo.substr(b + 9);
    std::size_t at = in.body.find(limite);
    while (at != std::string::npos) {
        // A part starts after its delimiter and CRLF and ends two bytes before the next delimiter,
        // dropping the CRLF before it. The closing "--XyZ--" has no later delimiter, so the loop
        // stops there.
        const std::size_t inicio = at + limite.size() + 2;
        const std::size_t prox = in.body.find(limite, inicio);
        if (prox == std::string::npos) break;
        const std::string parte = in.body.substr(inicio, prox - inicio - 2);
        const std::size_t corpo = parte.find("\r\n\r\n");
        const std::size_t nome = parte.find("name=\"");
        // A part counts only when name= lies in its headers, before the blank line. With a
        // repeated name, the last part wins.
        if (corpo != std::string::npos && nome != std::string::npos && nome < corpo) {
            const std::size_t fim = parte.find('"', nome + 6);
            campos[parte.substr(nome + 6, fim - nome - 6)] = parte.substr(corpo + 4);
        }
        at = prox;
    }
    return campos;
}

// A single-quoted value of the partnership login body ('' is one quote).
std::string ValorEntreAspas(const std::string& corpo, const std::string& nome) {
    std::smatch m;
    // Matches "nome": 'text', where a doubled quote stays inside the value and is then collapsed:
    // 'a''b' gives a'b. When the name is absent the result is empty.
    if (!std::regex_search(corpo, m, std::regex("\"" + nome + "\":\\s*'((?:[^']|'')*)'"))) return {};
    return std::regex_replace(m[1].str(), std::regex("''"), "'");
}

// Replaces all headers with the JSON Content-Type. ordered_json keeps keys in the order they were
// built.
void ComJson(Reply& out, int status, const Json& corpo) {
    out.status = status;
    out.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    out.body = corpo.dump();
}

}  // namespace

// TLS needs a folder, because the self-signed certificate and key are written there. Over plain
// HTTP sPvCertificado stays empty, and ArquivoCertificado reports that.
DmsApiStandin::DmsApiStandin(OpcoesDmsApi opcoes) : opcoes_(std::move(opcoes)) {
    platform::httpc::testing::TlsFiles tls;
    if (opcoes_.tls) {
        if (opcoes_.pasta.empty()) throw std::runtime_error("the stand-in needs a folder for its certificate");
        std::filesystem::create_directories(opcoes_.pasta);
        auto [crt, key] = platform::httpc::testing::makeSelfSigned().writeTo(opcoes_.pasta, "dms-api");
        tls = {crt, key};
        sPvCertificado = crt;
    }
    servidor_ = std::make_unique<platform::httpc::testing::LoopbackServer>(
        [this](const Received& in, Reply& out) { Atende(in, out); }, tls, opcoes_.porta, opcoes_.threads);
    servidor_->setRecording(opcoes_.registra);
}

// "[0,0,0,..." of exactly total bytes, 64 KiB at a time.
void DmsApiStandin::Fluxo(Reply& out, std::uint64_t total, bool anunciaTamanho) {
    if (anunciaTamanho) out.length = total;
    // The counter sits in a shared_ptr so it survives between calls of the stream callback. Each
    // call appends up to 64 KiB and returns false once total bytes are out. Byte 0 is '[', odd
    // positions are '0' and even positions are ',', so a total of 5 gives "[0,0,".
    auto feitos = std::make_shared<std::uint64_t>(0);
    out.stream = [this, total, feitos](std::string& pedaco) {
        if (*feitos >= total) return false;
        const std::uint64_t n = std::min<std::uint64_t>(64 * 1024, total - *feitos);
        pedaco.reserve(n);
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::uint64_t pos = *feitos + i;
            pedaco += pos == 0 ? '[' : (pos % 2 ? '0' : ',');
        }
        *feitos += n;
        // Server threads call this outside mutex_, hence the atomic. It grows as chunks are
        // pulled, so it shows how far a reader got.
        bytesEmFluxo_ += n;
        return true;
    };
}

void DmsApiStandin::Segue(const Roteiro& roteiro, Reply& out) {
    out.status = roteiro.status;
    out.headers = {{"Content-Type", roteiro.tipo}};
    // Only redirect scripts carry a destino, so only they get a Location header.
    if (!roteiro.destino.empty()) out.headers.emplace_back("Location", roteiro.destino);
    out.body = roteiro.corpo;
    if (roteiro.fluxo > 0) Fluxo(out, roteiro.fluxo, roteiro.anunciaTamanho);
}

DmsApiStandin::~DmsApiStandin() {
    {
        // parando_ is set under the lock and then notified, so a request waiting out its delay in
        // Atende wakes at once. The server is then destroyed before the members its handler uses.
        std::lock_guard trava(mutex_);
        parando_ = true;
    }
    acorda_.notify_all();
    servidor_.reset();
}

std::string DmsApiStandin::UrlBase() const { return servidor_->baseUrl() + kPrefixo; }

void DmsApiStandin::Responde(const std::string& caminho, int status, std::string corpo,
                             std::chrono::milliseconds atraso, std::string tipo) {
    std::lock_guard trava(mutex_);
    // Replaces any earlier script under the same key, including a stream or a redirect. A key with
    // a query matches only that query, and one without matches the path under any query.
    roteiros_[caminho] = {status, std::move(corpo), atraso, std::move(tipo), {}, 0, false};
}

void DmsApiStandin::RespondeEmFluxo(const std::string& caminho, std::uint64_t bytes, bool anunciaTamanho) {
    std::lock_guard trava(mutex_);
    // Streams have no delay of their own, but AtrasaTudo still applies to them.
    roteiros_[caminho] = {200, {}, {}, "application/json; charset=utf-8", {}, bytes, anunciaTamanho};
}

void DmsApiStandin::DesfazRoteiro(const std::string& caminho) {
    std::lock_guard trava(mutex_);
    roteiros_.erase(caminho);
}

void DmsApiStandin::RespondeDemais(int status, std::string corpo, std::string tipo) {
    std::lock_guard trava(mutex_);
    demais_ = {status, std::move(corpo), {}, std::move(tipo), {}, 0, false};
}

void DmsApiStandin::DesfazDemais() {
    std::lock_guard trava(mutex_);
    // Status 0 is the "no answer" mark Atende checks. The old body stays but is ignored.
    demais_.status = 0;
}

void DmsApiStandin::AtrasaTudo(std::chrono::milliseconds atraso) {
    std::lock_guard trava(mutex_);
    atrasoGeral_ = atraso;
}

void DmsApiStandin::Redireciona(const std::string& caminho, int status, const std::string& destino) {
    std::lock_guard trava(mutex_);
    roteiros_[caminho] = {status, {}, {}, "text/html", destino, 0, false};
}

void DmsApiStandin::RevogaTokens() {
    std::lock_guard trava(mutex_);
    // emitidos_ keeps counting after a revocation, so payment links still get new numbers.
    tokens_.clear();
}

int DmsApiStandin::TokensEmitidos() const {
    std::lock_guard trava(mutex_);
    return emitidos_;
}

std::vector<Received> DmsApiStandin::Recebidas() const {
    std::vector<Received> todas = servidor_->received();
    const std::string prefixo = kPrefixo;
    for (Received& r : todas)
        if (r.uri.rfind(prefixo, 0) == 0) r.uri = r.uri.substr(prefixo.size());
    return todas;
}

void DmsApiStandin::LimpaRecebidas() { servidor_->clearReceived(); }

bool DmsApiStandin::UsuarioValido(const std::string& login, const std::string& senha) const {
    for (const UsuarioApi& u : opcoes_.usuarios)
        if (u.login == login && u.senha == senha) return true;
    return false;
}

std::string DmsApiStandin::EmiteToken() {
    // Each thread seeds its own generator once. Two 64-bit draws give 32 hex digits, which fit in
    // 40 chars with the terminator. Only the insertion takes the lock.
    static thread_local std::mt19937_64 aleatorio(std::random_device{}());
    char texto[40];
    std::snprintf(texto, sizeof texto, "%016llx%016llx", static_cast<unsigned long long>(aleatorio()),
                  static_cast<unsigned long long>(aleatorio()));
    std::lock_guard trava(mutex_);
    tokens_.insert(texto);
    ++emitidos_;
    return texto;
}

bool DmsApiStandin::TokenValido(const std::string& autorizacao) const {
    // The scheme is compared case-insensitively ("BEARER" passes), but the token is everything
    // after the first space, compared exactly: "Bearer  abc" looks up " abc" and fails.
    const std::size_t branco = autorizacao.find(' ');
    if (branco == std::string::npos) return false;
    std::string esquema = autorizacao.substr(0, branco);
    for (char& c : esquema) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::lock_guard trava(mutex_);
    return esquema == "bearer" && tokens_.count(autorizacao.substr(branco + 1)) > 0;
}

void DmsApiStandin::Atende(const Received& in, Reply& out) {
    const std::string prefixo = kPrefixo;
    // Paths outside the prefix get 404 before any script or delay.
    if (in.uri.rfind(prefixo, 0) != 0) return ComJson(out, 404, {{"Mensagem", "Recurso nao encontrado"}});
    const std::string uri = in.uri.substr(prefixo.size());
    const std::string caminho = uri.substr(0, uri.find('?'));

    // A scripted answer comes first, whatever the function.
    Roteiro roteiro{0, {}, {}, {}, {}, 0, false};
    {
        std::unique_lock trava(mutex_);
        auto it = roteiros_.find(uri);
        // The full URI is tried first, so a query-specific script beats one for the whole path.
        if (it == roteiros_.end()) it = roteiros_.find(caminho);
        if (it != roteiros_.end()) roteiro = it->second;
        const auto atraso = roteiro.atraso + atrasoGeral_;
        // wait_for releases the lock while waiting, so other requests and setters go on. The
        // global delay applies even without a script, since roteiro.atraso starts at zero.
        if (atraso.count() > 0) acorda_.wait_for(trava, atraso, [&] { return parando_; });
    }
    if (roteiro.status != 0) return Segue(roteiro, out);

    // The demo's public postal-code service lives here too: any eight digits are a street
    // of the demo town, anything else is unknown, as the real service answers.
    if (caminho.rfind("/ws/", 0) == 0 && in.method == "GET") {
        // Takes the text between "/ws/" and the next slash: "/ws/13010000/json" gives "13010000",
        // answered as "13010-000". With no later slash, npos minus 4 takes the rest.
        const std::string cep = caminho.substr(4, caminho.find('/', 4) - 4);
        const bool oito = cep.size() == 8 && cep.find_first_not_of("0123456789") == std::string::npos;
        if (!oito) return ComJson(out, 200, {{"erro", true}});
        return ComJson(out, 200, {{"cep", cep.substr(0, 5) + "-" + cep.substr(5)}, {"logradouro", "Rua das Demonstrações"},
                                  {"complemento", ""}, {"bairro", "Centro"}, {"localidade", "Campinas"}, {"uf", "SP"},
                                  {"ibge", "3509502"}});
    }
    if (caminho == "/token" && in.method == "POST") {
        auto campos = CamposDoFormulario(in);
        // operator[] turns a missing field into an empty string, which fails the grant check.
        if (campos["grant_type"] != "client_credentials" || !UsuarioValido(campos["username"], campos["password"]))
            return ComJson(out, 401, {{"error", "invalid_client"}, {"error_description", "Usuario ou senha invalidos"}});
        return ComJson(out, 200, {{"access_token", EmiteToken()}, {"expires_in", opcoes_.expiraEm}, {"token_type", "bearer"}});
    }
    if (caminho == "/Geral/Cadastros/Usuarios/EfetuarLogin" && in.method == "POST") {
        // Values are read from the body text by pattern, not parsed as JSON. CodigoFilial is
        // echoed back as sent.
        if (!UsuarioValido(ValorEntreAspas(in.body, "login"), ValorEntreAspas(in.body, "senha")))
            return ComJson(out, 401, {{"Mensagem", "Login ou senha invalidos"}});
        return ComJson(out, 200, {{"Token", {{"access_token", EmiteToken()}, {"expires_in", opcoes_.expiraEm}}},
                                  {"CodigoFilial", ValorEntreAspas(in.body, "CodigoFilial")}});
    }

    // The partnership and payment functions, and every call that brings a token, need a
    // token this API issued.
    const std::string autorizacao = in.header("Authorization");
    const bool exige = caminho.rfind("/Parcerias/", 0) == 0 || caminho.rfind("/Cobrix/", 0) == 0;
    // The logins and /ws/ are answered above and never reach this check. Parcerias and Cobrix
    // always need a token; any other path is checked only when Authorization is sent, so a wrong
    // token fails even the echo.
    if ((exige || !autorizacao.empty()) && !TokenValido(autorizacao))
        return ComJson(out, 401, {{"Mensagem", "Token invalido ou expirado"}});

    // The payment module of a demo service order.
    if (caminho.rfind("/Cobrix/InicializaCobrixOficina/", 0) == 0) {
        const std::string tipo = caminho.substr(std::string("/Cobrix/InicializaCobrixOficina/").size());
        // Types starting with E answer 150,75 and R answers 0. Any other type, or an empty one
        // (tipo[0] is then '\0'), answers 89,90.
        const char* valor = tipo[0] == 'E' ? "150,75" : tipo[0] == 'R' ? "0" : "89,90";
        return ComJson(out, 200, {{"TipoServico", tipo}, {"ValorTotal", valor}, {"isPagarme", "false"},
                                  {"Servicos", Json::array({{{"Descricao", "Revisão 20.000 km"}, {"Valor", 150.75}}})}});
    }
    if (caminho == "/Cobrix/DadosCliente/0")
        return ComJson(out, 200, {{"Nome", "JOÃO DA SILVA"}, {"Email", "joao.silva@exemplo.com.br"}, {"Celular", "11987654321"}});
    if (caminho.rfind("/Cobrix/SelRegistroFormaPagamentoCartao/", 0) == 0)
        return ComJson(out, 200, {{"FTClientDataSet", Json::array({{{"Codigo", 1}, {"Descricao", "Cartão de crédito"}}})}});
    if (caminho == "/Cobrix/ListaCondicoesPagamentoCobrix") {
        Json lista = Json::array();
        for (int p = 1; p <= 3; ++p) lista.push_back({{"Parcela", p}, {"Descricao", std::to_string(p) + "x sem juros"}});
        return ComJson(out, 200, lista);
    }
    if (caminho == "/Cobrix/EnviaLinkPagamento" || caminho == "/Cobrix/Pagarme/EnviaLinkPagamento")
        return ComJson(out, 200, {{"Link", "https://pagamento.exemplo/l/" + std::to_string(TokensEmitidos())}, {"Enviado", true}});

    {
        std::lock_guard trava(mutex_);
        // demais_ comes after every built-in function, so RespondeDemais never overrides the
        // logins or payment answers.
        roteiro = demais_;
    }
    if (roteiro.status != 0) return Segue(roteiro, out);

    // Any other function: what was asked, so a caller sees its call went through.
    Json eco = {{"Funcao", caminho}, {"Metodo", in.method}};
    // Tamanho appears only when the request had a body.
    if (!in.body.empty()) eco["Tamanho"] = in.body.size();
    ComJson(out, 200, eco);
}

}  // namespace standins
