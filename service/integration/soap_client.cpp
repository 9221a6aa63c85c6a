/*
 * Builds SOAP 1.1 RPC requests as text, posts them through the HTTP client, and turns the reply
 * into one result string or a SoapFault. Chama first resolves the endpoint through Endereco, which
 * may fetch and parse a WSDL. It then posts the envelope built by Envelope and hands the reply to
 * LeResposta. Endereco stores the address it finds in URL, so the HTTP client and that cached URL
 * are the state kept between calls on one instance.
 */
#include "integration/soap_client.h"

#include "httpc/url_redaction.h"
#include "xml/xml_document.h"

namespace korvane {

namespace {

constexpr const char* kEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kEncodingNs = "http://schemas.xmlsoap.org/soap/encoding/";

// Example: status 500 with reason "Internal Server Error" gives "HTTP 500 Internal Server Error".
// An empty reason gives just "HTTP 500", with no trailing space.
std::string Status(const platform::httpc::Response& pResposta) {
    return "HTTP " + std::to_string(pResposta.status) + (pResposta.reason.empty() ? "" : " " + pResposta.reason);
}

// The address as an administrator may see it: the user, password and query of a SOAP URL
// can hold the service's credentials.
std::runtime_error ErroDeStatus(const platform::httpc::Response& pResposta, const std::string& pEndereco) {
    return std::runtime_error(Status(pResposta) + " de " + platform::httpc::RedactedUrl(pEndereco));
}

// The first child element, whatever its name.
const platform::xml::Element* PrimeiroFilho(const platform::xml::Element& pElemento) {
    // Returns null for an element without children. LeResposta relies on this null to detect a
    // Body with no content and a response element with no result.
    return pElemento.children.empty() ? nullptr : &pElemento.children.front();
}

// A missing child gives an empty string, so a fault without faultcode or faultstring is still
// thrown, with those parts empty.
std::string TextoDoFilho(const platform::xml::Element& pElemento, const char* pNome) {
    const platform::xml::Element* filho = pElemento.child(pNome);
    return filho ? filho->text : std::string();
}

}  // namespace

TSoapCliente::TSoapCliente(platform::httpc::Options pOpcoes) : cliente_(std::move(pOpcoes)) {}

std::string TSoapCliente::Envelope(const std::string& pNamespace, const std::string& pOperacao,
                                   const ParametrosSoap& pParametros) {
    // The operation name and the parameter names go into the markup unescaped, so they must
    // already be valid XML names. Only the namespace (an attribute value) and each value (text)
    // are escaped.
    std::string xml = std::string("<?xml version=\"1.0\"?>") + "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"" + kEnvelopeNs +
                      "\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:SOAP-ENC=\"" +
                      kEncodingNs + "\"><SOAP-ENV:Body SOAP-ENV:encodingStyle=\"" + kEncodingNs + "\"><NS1:" +
                      pOperacao + " xmlns:NS1=\"" + platform::xml::escape(pNamespace) + "\">";
    // Parameters are written in vector order, each typed xsd:string. An empty vector gives an
    // empty operation element.
    for (const auto& [nome, valor] : pParametros)
        xml += "<" + nome + " xsi:type=\"xsd:string\">" + platform::xml::escapeText(valor) + "</" + nome + ">";
    return xml + "</NS1:" + pOperacao + "></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

std::string TSoapCliente::Endereco() {
    // A set URL wins and no WSDL is read. With both empty, the empty URL is returned and Chama
    // rejects it. Once an address is found it stays in URL, so later calls skip the fetch.
    if (!URL.empty() || WSDLLocation.empty()) return URL;
    const platform::httpc::Response resposta = cliente_.get(WSDLLocation);
    if (resposta.status != 200)
        throw std::runtime_error("WSDL " + platform::httpc::RedactedUrl(WSDLLocation) + ": " + Status(resposta));
    const platform::xml::Element wsdl = platform::xml::parse(resposta.body);
    // Only direct children of the WSDL root are searched for service, and only direct children of
    // that service for port. Both names are compared exactly with Service and Port. The first
    // matching port whose address has a non-empty location wins.
    for (const platform::xml::Element& servico : wsdl.children) {
        if (servico.localName != "service" || servico.attributeOr("name") != Service) continue;
        for (const platform::xml::Element& porta : servico.children) {
            if (porta.localName != "port" || porta.attributeOr("name") != Port) continue;
            if (const platform::xml::Element* endereco = porta.child("address")) {
                URL = endereco->attributeOr("location");
                if (!URL.empty()) return URL;
            }
        }
    }
    // Also reached when the matching port's address has no location. URL then stays empty, so the
    // next call fetches the WSDL again.
    throw std::runtime_error("WSDL " + platform::httpc::RedactedUrl(WSDLLocation) + " sem endereço para " + Service +
                             "/" + Port);
}

std::string TSoapCliente::Chama(const std::string& pNamespace, const std::string& pAcao, const std::string& pOperacao,
                                const ParametrosSoap& pParametros) {
    const std::string endereco = Endereco();
    if (endereco.empty()) throw std::runtime_error("Endereço do serviço SOAP não informado");
    platform::httpc::Request pedido;
    pedido.method = "POST";
    pedido.url = endereco;
    pedido.headers = {{"Content-Type", "text/xml; charset=utf-8"}, {"SOAPAction", "\"" + pAcao + "\""}};
    pedido.body = Envelope(pNamespace, pOperacao, pParametros);
    return LeResposta(cliente_.send(pedido), endereco);
}

std::string TSoapCliente::LeResposta(const platform::httpc::Response& pResposta, const std::string& pEndereco) {
    platform::xml::Element envelope;
    try {
        // A body that is not XML is reported by its HTTP status when that was not 200. A plain
        // error page therefore surfaces as the status and the redacted address rather than as a
        // parse error.
        envelope = platform::xml::parse(pResposta.body);
    } catch (const platform::xml::XmlError& e) {
        if (pResposta.status != 200) throw ErroDeStatus(pResposta, pEndereco);
        throw std::runtime_error(std::string("Resposta SOAP inválida: ") + e.what());
    }
    // The fault check comes before the status check because SOAP 1.1 sends faults with status 500.
    // Checking the status first would hide faultcode and faultstring.
    const platform::xml::Element* corpo =
        envelope.localName == "Envelope" && envelope.namespaceUri == kEnvelopeNs ? envelope.child("Body") : nullptr;
    const platform::xml::Element* conteudo = corpo ? PrimeiroFilho(*corpo) : nullptr;
    if (conteudo && conteudo->localName == "Fault" && conteudo->namespaceUri == kEnvelopeNs)
        throw SoapFault(TextoDoFilho(*conteudo, "faultcode"), TextoDoFilho(*conteudo, "faultstring"));
    if (pResposta.status != 200) throw ErroDeStatus(pResposta, pEndereco);
    if (!conteudo) throw std::runtime_error("Resposta SOAP sem corpo");
    // The result is the first child of the operation's response element, whatever its name. Only
    // that element's own text is returned.
    const platform::xml::Element* resultado = PrimeiroFilho(*conteudo);
    return resultado ? resultado->text : std::string();
}

}  // namespace korvane
