// The partnership login and the partnership contact functions of the DMS REST API, and the
// operation behind the "/v2" relay.
#include <exception>

#include "data_module.h"
#include "date_routines.h"
#include "integration/partnership_token.h"
#include "integration/relay_form.h"
#include "integration/veltra_dms_api.h"
#include "json/parser.h"
#include "operation_form.h"
#include "text/encoding.h"

namespace korvane {

namespace {

// e and r receive what SeparaEmpresaRevenda splits out of "empresaRevenda", and cliente the
// customer code; corpo keeps the parsed request so the body builders can read more keys.
struct DadosContato {
    int e = 0;
    int r = 0;
    long long cliente = 0;
    Value corpo;
};

// Keys of the contact functions; the body is read as sent so texts keep their letters.
DadosContato LeContato(TdmVeltraKorvane& dm, const std::string& pParametros) {
    DadosContato d;
    // parseObject throws for text that is no JSON object, and RelayContato turns that into an
    // "erro" reply.
    d.corpo = platform::json::parseObject(pParametros);
    dm.SeparaEmpresaRevenda(TextoDaChave(d.corpo, "empresaRevenda"), d.e, d.r);
    // Length is counted in UTF-16 units rather than bytes, so an 11-letter text with accents
    // counts as 11 and goes to the document search; a short text that is no number becomes -1.
    const std::string cliente = TextoDaChave(d.corpo, "cliente");
    // More than 10 characters is a document; up to 10 a customer number.
    d.cliente = platform::text::utf8ToUtf16(cliente).size() > 10 ? dm.BuscaClientePorDocumento(cliente)
                                                                 : platform::text::toIntDef(cliente, -1);
    return d;
}

// Leaves the object open so each caller appends its own members and the closing brace; e=1, r=2,
// cliente=345 gives { "Empresa": 1 ,  "Revenda": 2 ,  "Cliente": 345.
std::string CorpoContato(const DadosContato& d) {
    return "{ \"Empresa\": " + std::to_string(d.e) + " , " + " \"Revenda\": " + std::to_string(d.r) + " , " +
           " \"Cliente\": " + std::to_string(d.cliente);
}

// Whatever the status, the API's text under "resposta"; a failure as "erro".
std::string RelayContato(TdmVeltraKorvane& dm, const std::string& pParametros, const char* caminho,
                         std::string (*corpo)(const DadosContato&)) {
    // The steps are: parse the request, fetch the token, build the body, POST it with a bearer
    // header, and wrap the API's text. Any exception on the way becomes an "erro" reply instead of
    // escaping.
    Value resposta = Value::object();
    try {
        DadosContato d = LeContato(dm, pParametros);
        // The token is fetched for the company and branch parsed from this request, so a failed
        // login also ends in the "erro" reply.
        const std::string token = dm.BuscarTokenVeltraDMS(d.e, d.r);
        const std::string texto = corpo(d);
        RespostaRelay r = EnviaRelay(dm, {"POST", caminho, &texto, {{"Authorization", "bearer " + token}}});
        resposta.add("resposta", r.Texto());
        // Held to the outside-reply limit as it would leave, the API's text escaped.
        return SerializaNoLimite(resposta, dm.TamanhoMaximoResposta());
    } catch (const std::exception& e) {
        // The object is rebuilt so that a "resposta" added before SerializaNoLimite threw does not
        // remain beside "erro".
        resposta = Value::object();
        AdicionaErro(resposta, e);
    }
    // The error reply goes through Serializa, without the outside-reply size limit.
    return Serializa(resposta);
}

}  // namespace

// Finds the user named by GER_REVENDA.USUARIO_FLYCHAT for the company and branch, logs in with its
// credentials through the relay, and returns the token that LeTokenDoLogin reads.
std::string TdmVeltraKorvane::BuscarTokenVeltraDMS(int pEmpresa, int pRevenda) {
    std::string login, senha;
    {
        // The numbers reach the SQL text through std::to_string, so only digits and a sign are
        // inserted; USUARIO is selected but unused, and LOGIN and SENHA are columns 1 and 2.
        platform::db::ResultSet rs = conVeltraKorvane().query(
            " SELECT USUARIO, LOGIN, SENHA FROM GER_USUARIO  WHERE USUARIO = (SELECT USUARIO_FLYCHAT FROM "
            "GER_REVENDA  WHERE EMPRESA = " +
            std::to_string(pEmpresa) + " AND REVENDA = " + std::to_string(pRevenda) + " )");
        // FalhaLoginVeltraDMS never returns, so the reads below run only when a row was found.
        if (rs.eof()) FalhaLoginVeltraDMS("código usuário inexistente!");
        login = rs.asString(1);
        senha = TransformaSenha(rs.asString(2));
    }
    // The branch code joins the two numbers with a dot; company 1 and branch 2 give '1.2' inside
    // EntreAspasSimples.
    const std::string corpo = "{ \"login\": " + EntreAspasSimples(login) + " , " + " \"senha\": " +
                              EntreAspasSimples(senha) + " , " + " \"CodigoFilial\": " +
                              EntreAspasSimples(std::to_string(pEmpresa) + "." + std::to_string(pRevenda)) + "}";
    RespostaRelay r;
    try {
        r = EnviaRelay(*this, {"POST", "/Geral/Cadastros/Usuarios/EfetuarLogin", &corpo, {}, true});
    } catch (const std::exception&) {
        // A transport failure is logged and then rethrown unchanged, so the caller still sees the
        // original error.
        GravaLogVeltraKorvane("Exceção na chamada de buscar token VeltraDMS! ");
        throw;
    }
    const TokenDoLogin t = LeTokenDoLogin(r);
    // A JSON body without Token.access_token is only logged; whatever LeTokenDoLogin left in
    // t.token is still returned.
    if (t.semCaminho) GravaLogVeltraKorvane("Exceção ao converter token VeltraDMS! ");
    return t.token;
}

std::string TdmVeltraKorvane::RetornaConsultaContato(const std::string& pParametros) {
    // The query sends only the three key members, and the lambda closes CorpoContato's open
    // object.
    return RelayContato(*this, pParametros, "/Parcerias/ConsultaContato",
                        [](const DadosContato& d) { return CorpoContato(d) + "}"; });
}

std::string TdmVeltraKorvane::RetornaNovoContato(const std::string& pParametros) {
    return RelayContato(*this, pParametros, "/Parcerias/NovoContato", [](const DadosContato& d) {
        auto texto = [&](const char* chave) { return EntreAspasSimples(TextoDaChave(d.corpo, chave)); };
        // contatoAtivo true sends "A" and anything else sends "P".
        const std::string ativoPassivo = FlagDaChave(d.corpo, "contatoAtivo") ? "A" : "P";
        return CorpoContato(d) + " , " + " \"DataContato\": " + texto("dataContato") + " , " +
               " \"DecricaoContato\": " + texto("descricaoContato") + " , " + " \"DescricaoProvidencia\": " +
               texto("descricaoProvidencia") + " , " + " \"AtivoPassivo\": " + EntreAspasSimples(ativoPassivo) +
               " , " + " \"OrigemContato\": " + texto("origemContato") + "}";
    });
}

std::string TdmVeltraKorvane::Executa(const std::string& pEndPoint, const std::string& pMetodo,
                                      const std::string& pParametros) {
    std::string login, senha;
    {
        // The credentials of user 0 are used when that row exists; otherwise the login and
        // password stay empty.
        platform::db::ResultSet rs = conVeltraKorvane().query("Select LOGIN, SENHA From GER_USUARIO Where USUARIO = 0");
        if (!rs.eof()) {
            login = rs.asString(0);
            senha = TransformaSenha(rs.asString(1));
        }
    }
    // The function may carry its own query; everything else in it is encoded.
    return ChamaApiVeltraDMS(OpcoesHttp(), LinkPag(), CodificaCaminho(pEndPoint, "?&="), pMetodo, pParametros, login,
                             senha, 0);
}

}  // namespace korvane
