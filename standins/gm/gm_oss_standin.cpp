#include "gm_oss_standin.h"

#include <stdexcept>

#include "json/parser.h"
#include "xml/xml_document.h"

namespace standin::gm {

namespace {

using platform::httpc::testing::Received;
using platform::httpc::testing::Reply;

// The call element must carry this namespace. It also forms the expected SOAPAction
// "<namespace>#<operation>" and the response element's namespace.
constexpr const char* kNamespace = "urn:VeltraOssGMIntf-IVeltraOssGM";
constexpr const char* kEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kEncodingNs = "http://schemas.xmlsoap.org/soap/encoding/";
// Shared by faults and responses. It declares the xsd and xsi prefixes that the response's
// xsi:type attribute relies on.
constexpr const char* kAbertura =
    "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">";

// faultcode and faultstring of a SOAP fault. Only the text is escaped when written.
struct Falha {
    std::string codigo;
    std::string texto;
};

// Replaces status, headers and body outright, so nothing set earlier on the reply survives.
void Xml(Reply& pResposta, int pStatus, std::string pCorpo) {
    pResposta.status = pStatus;
    pResposta.headers = {{"Content-Type", "text/xml; charset=utf-8"}};
    pResposta.body = std::move(pCorpo);
}

// Every fault goes out with HTTP status 500.
void Fault(Reply& pResposta, const Falha& pFalha) {
    Xml(pResposta, 500,
        std::string(kAbertura) + "<SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>" + pFalha.codigo +
            "</faultcode><faultstring>" + platform::xml::escapeText(pFalha.texto) +
            "</faultstring></SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>");
}

void Wsdl(const Received& pPedido, Reply& pResposta) {
    const std::string host = pPedido.header("Host");
    Xml(pResposta, 200,
        "<?xml version=\"1.0\"?><definitions xmlns=\"http://schemas.xmlsoap.org/wsdl/\" "
        "xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\" name=\"IVeltraOssGMservice\" targetNamespace=\"" +
            std::string(kNamespace) +
            "\"><service name=\"IVeltraOssGMservice\"><port name=\"IVeltraOssGMPort\" "
            "binding=\"IVeltraOssGMbinding\"><soap:address location=\"http://" +
            platform::xml::escape(host) + "/soap/IVeltraOssGM\"/></port></service></definitions>");
}

// The answer to a notice: accepted, or refused with the failure marker.
std::string Notificacao(const std::string& pParametros) {
    // Unreadable JSON becomes a failure-marker string, not a fault, so the SOAP call itself still
    // answers 200.
    platform::json::Value aviso;
    try {
        aviso = platform::json::parseObject(pParametros);
    } catch (const std::exception& e) {
        return std::string("BODFailureMessage: notificação ilegível: ") + e.what();
    }
    // A member that is missing or not a JSON number reads as 0 and so fails the positive checks
    // below. For example, "contato":"5" as a string is reported as an absent contact.
    const auto numero = [&](const char* pNome) {
        const platform::json::Value* v = aviso.find(pNome);
        return v && v->isNumber() ? v->asFloat() : 0.0;
    };
    const platform::json::Value* acao = aviso.find("acao");
    const std::string textoAcao = acao && acao->isString() ? acao->asString() : "";
    // Checks run contact first, then company and branch, then action. Only the first one that
    // fails is reported.
    if (numero("contato") <= 0) return "BODFailureMessage: contato ausente";
    if (numero("empresa") <= 0 || numero("revenda") <= 0) return "BODFailureMessage: empresa/revenda ausentes";
    if (textoAcao != "I" && textoAcao != "A" && textoAcao != "C")
        return "BODFailureMessage: ação desconhecida '" + textoAcao + "'";
    return "Agendamento " + platform::json::Value::number(numero("contato")).text() + " recebido (empresa " +
           platform::json::Value::number(numero("empresa")).text() + ", revenda " +
           platform::json::Value::number(numero("revenda")).text() + ", ação " + textoAcao + ")";
}

// Each early return below answers with a Client fault; pRegistra may be empty.
void Soap(const Received& pPedido, Reply& pResposta,
          const std::function<void(const std::string&, const std::string&, const std::string&)>& pRegistra) {
    platform::xml::Element envelope;
    try {
        envelope = platform::xml::parse(pPedido.body);
    } catch (const platform::xml::XmlError& e) {
        return Fault(pResposta, {"SOAP-ENV:Client", std::string("XML inválido: ") + e.what()});
    }
    // Body is only looked for when the root is Envelope in the SOAP 1.1 envelope namespace; any
    // other root counts as a missing body.
    const platform::xml::Element* corpo =
        envelope.localName == "Envelope" && envelope.namespaceUri == kEnvelopeNs ? envelope.child("Body") : nullptr;
    if (!corpo || corpo->children.empty()) return Fault(pResposta, {"SOAP-ENV:Client", "Envelope SOAP sem corpo"});
    // Only the first child of Body is taken as the call; any later siblings are ignored.
    const platform::xml::Element& chamada = corpo->children.front();
    const std::string operacao = chamada.localName;
    if (chamada.namespaceUri != kNamespace || (operacao != "EnviaAgendamento" && operacao != "EnviaConversaoOS"))
        return Fault(pResposta, {"SOAP-ENV:Client", "Operação desconhecida: {" + chamada.namespaceUri + "}" + operacao});
    const std::string acao = pPedido.header("SOAPAction");
    const std::string esperada = std::string(kNamespace) + "#" + operacao;
    // The header is accepted both quoted and bare. Any other value, including one for the other
    // operation, is refused.
    if (acao != "\"" + esperada + "\"" && acao != esperada)
        return Fault(pResposta, {"SOAP-ENV:Client", "SOAPAction inesperada: " + acao});
    const platform::xml::Element* parametros = chamada.child("Parametros");
    if (!parametros) return Fault(pResposta, {"SOAP-ENV:Client", "Parâmetro Parametros ausente"});

    // Parameters of EnviaConversaoOS are not inspected; they are only passed on to the callback.
    const std::string resultado =
        operacao == "EnviaAgendamento" ? Notificacao(parametros->text) : "Conversão recebida";
    // Only calls that pass every check reach the callback, notices answered with the failure
    // marker included. It runs before the reply is written.
    if (pRegistra) pRegistra(operacao, parametros->text, resultado);
    // The response element is the operation name plus "Response" under prefix NS1, e.g.
    // NS1:EnviaAgendamentoResponse.
    Xml(pResposta, 200,
        std::string(kAbertura) + "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"" + kEncodingNs + "\"><NS1:" + operacao +
            "Response xmlns:NS1=\"" + kNamespace + "\"><return xsi:type=\"xsd:string\">" +
            platform::xml::escapeText(resultado) + "</return></NS1:" + operacao +
            "Response></SOAP-ENV:Body></SOAP-ENV:Envelope>");
}

}  // namespace

// The callback is moved into the returned handler and shared by every request that handler serves.
platform::httpc::testing::Handler AtendeRegistrando(
    std::function<void(const std::string&, const std::string&, const std::string&)> pRegistra) {
    return [registra = std::move(pRegistra)](const Received& pPedido, Reply& pResposta) {
        // The query string is cut off before matching, so "/wsdl/IVeltraOssGM?wsdl" still reaches
        // Wsdl.
        const std::string caminho = pPedido.uri.substr(0, pPedido.uri.find('?'));
        if (pPedido.method == "GET" && caminho == "/wsdl/IVeltraOssGM") return Wsdl(pPedido, pResposta);
        if (pPedido.method == "POST" && caminho == "/soap/IVeltraOssGM") return Soap(pPedido, pResposta, registra);
        pResposta.status = 404;
        pResposta.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
        pResposta.body = "Not found";
    };
}

// Builds a fresh handler with no callback on each call.
void Atende(const Received& pPedido, Reply& pResposta) { AtendeRegistrando(nullptr)(pPedido, pResposta); }

}  // namespace standin::gm
