/*
 * Builds and sends the relays to the DMS REST API and shapes their replies. The module's lazily
 * built client carries the options from OpcoesHttp: per-call time-outs, one deadline shared by the
 * module's outside calls, a reply size limit and a process-wide connection share. EnviaRelay sends
 * one ChamadaRelay on that client, and EmbrulhaRelay turns the RespostaRelay into the text handed
 * back, keeping the API's bytes and holding reshaped text to the limit. The remaining helpers
 * prepare request pieces: path values, rewritten bodies, the EmpresaCnpj member and quoted login
 * values.
 */
#include "integration/relay_form.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "integration/veltra_dms_api.h"
#include "json/parser.h"
#include "json/writer.h"
#include "log/log_excerpt.h"
#include "operation_form.h"
#include "text/encoding.h"

namespace korvane {

namespace {

// The process keeps its connections to the DMS REST API open between requests; cookies and
// clients stay with each request.
const std::shared_ptr<platform::httpc::ConnectionShare>& ConexoesVeltraDMS() {
    static const auto share = std::make_shared<platform::httpc::ConnectionShare>();
    return share;
}

}  // namespace

std::chrono::steady_clock::time_point TdmVeltraKorvane::PrazoChamadasExternas() const {
    // Fixed at the first outside call, not at construction, and reused by every later call of this
    // module. A module made 800 ms before its first call with TempoLimiteAcao=700 still gets the
    // full 700 ms.
    if (!mPrazoChamadas) mPrazoChamadas = std::chrono::steady_clock::now() + std::chrono::milliseconds(iPvTempoLimiteAcao);
    return *mPrazoChamadas;
}

platform::httpc::Options TdmVeltraKorvane::OpcoesHttp() const {
    platform::httpc::Options o;
    o.connectTimeout = std::chrono::milliseconds(iPvTempoConexao);
    o.totalTimeout = std::chrono::milliseconds(iPvTempoLimite);
    o.deadline = PrazoChamadasExternas();
    o.maxResponseBytes = static_cast<std::size_t>(iPvTamanhoMaximoResposta);
    o.verifyTls = bPvVerificaCertificado;
    o.caFile = sPvArquivoCA;
    // Within the origin only, which the client sees to.
    o.followRedirects = true;
    o.share = ConexoesVeltraDMS();
    // The lambda keeps this, so these options must not be used after the module is gone. Each
    // refused call writes one log line with an excerpt of the client's error.
    o.onRefusal = [this](const platform::httpc::Error& e) {
        GravaLogVeltraKorvane("Chamada externa recusada: " + TrechoParaLog(e.what()));
    };
    return o;
}

platform::httpc::Client& TdmVeltraKorvane::nhttpCliente() {
    if (!mHttpCliente) mHttpCliente = std::make_unique<platform::httpc::Client>(OpcoesHttp());
    return *mHttpCliente;
}

RespostaRelay EnviaRelay(TdmVeltraKorvane& dm, const ChamadaRelay& c) {
    platform::httpc::Request rq;
    rq.method = c.verbo;
    rq.url = dm.LinkPag() + c.caminho;
    rq.headers = {{"Content-Type", "application/json"}};
    rq.headers.insert(rq.headers.end(), c.extras.begin(), c.extras.end());
    rq.borrowedBody = c.corpo;
    // A bodiless PUT or POST still states its empty length.
    rq.sendBody = c.corpo || std::string_view(c.verbo) != "GET";
    rq.credentials = c.credenciais;
    platform::httpc::Response r = dm.nhttpCliente().send(rq);
    return {r.status, r.reason, std::move(r.body), r.charset()};
}

// Each byte is read as a Windows-1252 character and written as UTF-8. Converting the result back
// to Windows-1252 gives the API's bytes again, which the tests rely on.
std::string RespostaRelay::TextoNoCodigo() const { return platform::text::cp1252ToUtf8(corpo); }

std::string RespostaRelay::Texto() const { return TextoPorCharset(corpo, charset); }

namespace {

std::string CorpoComoValor(std::string corpo, std::size_t envelope, std::size_t limite) {
    // Pasted as it came only when it is one value: an empty text, two values or a piece of
    // one would leave the reply no JSON, or hand it members of the API's choosing.
    if (platform::json::isOneValue(corpo)) return corpo;
    if (corpo.find_first_not_of(" \t\r\n") == std::string::npos) return "null";
    const Value texto = Value::string(std::move(corpo));
    // envelope is the wrapper text around the result, so the whole reply is measured as it will
    // leave. For example, ten 0x01 bytes are 60 bytes escaped and 62 quoted; with the 14-byte
    // envelope of key Chave the reply is 76 bytes, refused under a limit of 75.
    ExigeNoLimite(envelope + platform::json::writtenSize(texto), limite);
    return platform::json::write(texto);
}

}  // namespace

std::string EmbrulhaRelay(const RespostaRelay& r, std::string_view chave, bool erroEmbrulhado, bool semFracaoZero,
                          std::size_t limite) {
    std::string inicio;
    std::string fim;
    if (r.status == 200 || erroEmbrulhado) {
        inicio = "{ \"" + std::string(r.status == 200 ? chave : "Erro") + "\" : ";
        fim = " }";
    }
    std::string texto = inicio + CorpoComoValor(r.TextoNoCodigo(), inicio.size() + fim.size(), limite) + fim;
    // Fractions are dropped only after wrapping and only on a 200. The key is a JSON string and so
    // is never touched, and error replies keep their numbers as sent.
    return r.status == 200 && semFracaoZero ? RemoveFracaoZero(texto) : texto;
}

std::string RemoveFracaoZero(std::string_view json) {
    std::string out;
    out.reserve(json.size());
    const std::size_t n = json.size();
    std::size_t i = 0;
    auto digito = [&](std::size_t k) { return k < n && std::isdigit(static_cast<unsigned char>(json[k])); };
    while (i < n) {
        const char ch = json[i];
        if (ch == '"') {  // strings pass unchanged, escapes included
            std::size_t fim = i + 1;
            while (fim < n && json[fim] != '"') fim += json[fim] == '\\' ? 2 : 1;
            fim = std::min(fim + 1, n);
            out.append(json.substr(i, fim - i));
            i = fim;
            continue;
        }
        // A number starts at a digit, or at a minus followed by a digit, but not right after a
        // letter, digit, underscore or dot, so the 1.0 of x1.0 is left alone.
        const bool inicioDeNumero = (digito(i) || (ch == '-' && digito(i + 1))) &&
                                    (i == 0 || !(std::isalnum(static_cast<unsigned char>(json[i - 1])) ||
                                                 json[i - 1] == '_' || json[i - 1] == '.'));
        if (!inicioDeNumero) {
            out += ch;
            ++i;
            continue;
        }
        std::size_t k = i + (ch == '-' ? 1 : 0);
        while (digito(k)) ++k;
        out.append(json.substr(i, k - i));
        i = k;
        // Only a dot followed by digits counts as a fraction. For 3.000e2, the .000 goes and e2 is
        // copied character by character, since its 2 follows a letter, giving 3e2. For 3.50, the
        // .50 stays because one of its digits is not zero.
        if (i < n && json[i] == '.' && digito(i + 1)) {
            std::size_t f = i + 1;
            bool soZeros = true;
            for (; digito(f); ++f) soZeros = soZeros && json[f] == '0';
            if (!soZeros) out.append(json.substr(i, f - i));
            i = f;
        }
    }
    return out;
}

std::string CodificaCaminho(std::string_view valor, std::string_view mantidos) {
    // A "." or ".." step would lead the call out of the API's own paths once the path is
    // normalised; no relay has a use for one.
    const std::string_view caminho = valor.substr(0, mantidos.find('?') != std::string_view::npos ? valor.find('?') : valor.size());
    // The loop runs one step past the last '/', so the final step is checked too: x/.. fails on
    // its last step, and an empty value is one empty step.
    for (std::size_t inicio = 0; inicio <= caminho.size();) {
        const std::size_t fim = std::min(caminho.find('/', inicio), caminho.size());
        const std::string_view passo = caminho.substr(inicio, fim - inicio);
        if (passo == "." || passo == "..") throw std::invalid_argument("Caminho invalido: " + std::string(valor));
        inicio = fim + 1;
    }
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char ch : valor) {
        if (std::isalnum(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '~' || ch == '/' ||
            (ch != 0 && mantidos.find(static_cast<char>(ch)) != std::string_view::npos)) {
            out += static_cast<char>(ch);
        } else {
            out += '%';
            out += hex[ch >> 4];
            out += hex[ch & 15];
        }
    }
    return out;
}

std::string ReescreveCorpo(const std::string& pParametros, const std::vector<std::pair<const char*, int>>& membros) {
    // Parsed as sent, so its text travels unchanged (the writer escapes what is not ASCII).
    Value corpo = platform::json::parseObject(pParametros);
    for (const auto& [nome, valor] : membros) {
        // Removed and appended again, so the member moves to the end as a string. For the pairs
        // Empresa 3 and Revenda 1, a body ending "Empresa":9 ends "Empresa":"3","Revenda":"1".
        corpo.remove(nome);
        corpo.add(nome, std::to_string(valor));
    }
    return platform::json::write(corpo);
}

std::string EmpresaCnpjDoCorpo(const std::string& pParametros) {
    return TextoDaChave(platform::json::parseObject(pParametros), "EmpresaCnpj");
}

std::string EntreAspasSimples(std::string_view texto) {
    std::string out = "'";
    for (char ch : texto) {
        out += ch;
        if (ch == '\'') out += '\'';
    }
    return out + "'";
}

}  // namespace korvane
