// Payment links of a service order through the payment module of the DMS REST API.
#include <exception>

#include "data_module.h"
#include "integration/relay_form.h"
#include "json/parser.h"
#include "json/writer.h"
#include "log/log_excerpt.h"
#include "operation_form.h"
#include "text/encoding.h"

namespace korvane {

namespace {

// One payment-link request: e and r from "empresaRevenda", then the order number, service type,
// payment condition and installment, plus an optional e-mail that replaces the customer's.
struct PedidoLink {
    int e = 0;
    int r = 0;
    long long numOS = 0;
    std::string tipoServico;
    long long condicao = 0;
    long long parcela = 0;
    std::string email;
};

// Integer key: 0 when missing, -1 when not a number.
long long Numero(const Value& corpo, const char* chave) {
    // TemChave separates a missing key (0) from a present one, and InteiroDaChave's default -1
    // marks a value that does not convert; both values fail the callers' < 1 checks.
    return TemChave(corpo, chave) ? InteiroDaChave(corpo, chave, -1) : 0;
}

PedidoLink LePedido(TdmVeltraKorvane& dm, const std::string& pParametros) {
    Value corpo = LeParametros(pParametros);
    PedidoLink p;
    dm.SeparaEmpresaRevenda(TextoDaChave(corpo, "empresaRevenda"), p.e, p.r);
    dm.GravaLogEmpresaRevenda();
    p.numOS = Numero(corpo, "numOS");
    p.tipoServico = TextoDaChave(corpo, "tipoServico");
    p.condicao = Numero(corpo, "condicao");
    p.parcela = Numero(corpo, "parcela");
    p.email = TextoDaChave(corpo, "email");
    return p;
}

// Only the first character is checked, so "E", "I", "G" and "R" pass and so does "Ex"; an empty
// type fails.
bool TipoValido(const std::string& tipo) { return !tipo.empty() && std::string_view("EIGR").find(tipo[0]) != std::string_view::npos; }

// The API's calls of one link: each with the partnership token after Content-Type.
class ApiCobranca {
public:
    // The constructor queries the database and logs in, so building an ApiCobranca costs one token
    // request. usuario_ stays empty when no GER_REVENDA row matches, and p_ is a reference, so the
    // PedidoLink must outlive the object.
    ApiCobranca(TdmVeltraKorvane& dm, const PedidoLink& p) : dm_(dm), p_(p) {
        platform::db::ResultSet rs = dm.conVeltraKorvane().query(
            " SELECT USUARIO_FLYCHAT, MOTIVO_FLYCHAT  FROM GER_REVENDA WHERE EMPRESA = " + std::to_string(p.e) +
            " AND REVENDA = " + std::to_string(p.r));
        if (!rs.eof()) usuario_ = rs.asString(0);
        token_ = dm.BuscarTokenVeltraDMS(p.e, p.r);
    }
    RespostaRelay Post(const std::string& caminho, const std::string& corpo) {
        return EnviaRelay(dm_, {"POST", caminho, &corpo, {{"Authorization", "bearer " + token_}}});
    }
    RespostaRelay Get(const std::string& caminho) {
        return EnviaRelay(dm_, {"GET", caminho, nullptr, {{"Authorization", "bearer " + token_}}});
    }
    // Order, company, branch, user and origin, as the payment functions take them.
    std::string Origem() const {
        // Returns members without braces, so callers wrap them; CodigoOrigem is always 26, and
        // usuario_ is inserted as is, without quotes.
        return " \"Contato\": " + std::to_string(p_.numOS) + " , \"Empresa\": " + std::to_string(p_.e) +
               " , \"Revenda\": " + std::to_string(p_.r) + " , \"Usuario\": " + usuario_ + " , \"CodigoOrigem\": 26 ";
    }
    // The start body sends an empty ListaOsSelecionadas along with the origin members.
    std::string CorpoInicio() const { return "{ \"ListaOsSelecionadas\": \"\"  ," + Origem() + "}"; }
    const std::string& Usuario() const { return usuario_; }

private:
    TdmVeltraKorvane& dm_;
    const PedidoLink& p_;
    std::string usuario_;
    std::string token_;
};

Value Objeto(const std::string& texto) {
    // A parse error or a non-object reply throws, and ComLink turns that into an "erro" reply.
    Value v = platform::json::parse(texto);
    if (!v.isObject()) throw std::runtime_error("Resposta da API nao e um objeto JSON");
    return v;
}

// "ValorTotal" as a number whatever the host's locale, with ',' or '.' as decimal separator;
// 0 when it is no number.
double ValorTotal(const Value& inicio) {
    double valor = 0;
    const Value* v = inicio.find("ValorTotal");
    // For example, "12,50" becomes "12.50" and then 12.5; a missing member or text that does not
    // convert gives 0, which InicializaLinkPag treats as no service.
    if (!v || !platform::text::tryToDouble(platform::text::replaceAll(v->text(), ",", "."), valor)) return 0;
    return valor;
}

Value InicializaLinkPag(TdmVeltraKorvane& dm, const PedidoLink& p) {
    Value link = Value::object();
    Value servicos = Value::array();
    ApiCobranca api(dm, p);
    // Without a service type, both "E" and "R" are initialized in that order; otherwise only the
    // given type is.
    const std::vector<std::string> tipos =
        p.tipoServico.empty() ? std::vector<std::string>{"E", "R"} : std::vector<std::string>{p.tipoServico};
    for (const std::string& tipo : tipos) {
        RespostaRelay r = api.Post("/Cobrix/InicializaCobrixOficina/" + CodificaCaminho(tipo), api.CorpoInicio());
        // A failed start puts the API's text under "erro" and moves on to the next type rather
        // than stopping.
        if (r.status != 200) {
            link.add("erro", r.Texto());
            continue;
        }
        Value inicio = Objeto(r.Texto());
        if (ValorTotal(inicio) > 0) servicos.push(std::move(inicio));
    }
    // When no type has a positive total, only the "resposta" text is returned, and neither
    // customer data nor card conditions are fetched.
    if (servicos.size() == 0) {
        link.add("resposta", "Nenhum servico encontrado ");
        return link;
    }
    link.add("resposta", "Servicos encontrados " + std::to_string(servicos.size()));
    link.add("servicos", std::move(servicos));
    RespostaRelay cliente = api.Post("/Cobrix/DadosCliente/0", api.CorpoInicio());
    if (cliente.status == 200) link.add("cliente", Objeto(cliente.Texto()));
    else link.add("erro", cliente.Texto());
    // The card payment conditions are asked for by company alone, with a GET that has no body.
    RespostaRelay condicoes = api.Get("/Cobrix/SelRegistroFormaPagamentoCartao/" + std::to_string(p.e));
    if (condicoes.status == 200) {
        Value lista = platform::json::parse(condicoes.Texto());
        // Only an array under FTClientDataSet is copied; any other 200 body is ignored without an
        // error.
        const Value* dados = lista.isObject() ? lista.find("FTClientDataSet") : nullptr;
        if (dados && dados->isArray()) link.add("condicoesPgto", *dados);
    } else {
        link.add("erro", condicoes.Texto());
    }
    return link;
}

// Runs four calls in order: start, customer data, conditions, then the send. A failed step sets ok
// to false but the later calls still run so each error is reported, and the send happens only when
// all three earlier steps succeeded.
Value GeraLinkPag(TdmVeltraKorvane& dm, const PedidoLink& p) {
    Value link = Value::object();
    Value payload = Value::object();
    bool ok = true;
    bool pagarme = false;
    ApiCobranca api(dm, p);
    const long long usuario = platform::text::toIntDef(api.Usuario(), 0);
    double valorTotal = 0;

    RespostaRelay inicio = api.Post("/Cobrix/InicializaCobrixOficina/" + CodificaCaminho(p.tipoServico), api.CorpoInicio());
    if (inicio.status == 200) {
        // The whole start reply becomes the payload that is sent; ValorTotal and isPagarme are
        // read from it.
        payload = Objeto(inicio.Texto());
        valorTotal = ValorTotal(payload);
        pagarme = FlagDaChave(payload, "isPagarme");
    } else {
        ok = false;
        link.add(std::to_string(inicio.status) + "erro <InicializaCobrixOficina> ", inicio.Texto());
    }
    // An empty payload, from a failed start or an empty reply object, ends the generation here.
    if (payload.size() == 0) {
        link.add("resposta", "Nenhum servico encontrado ");
        return link;
    }
    // DadosOrigem holds JSON integers, unlike the text built by Origem(), and Usuario is 0 when
    // the user text is no number.
    Value origem = Value::object();
    origem.add("Contato", Value::integer(p.numOS));
    origem.add("Empresa", Value::integer(p.e));
    origem.add("Revenda", Value::integer(p.r));
    origem.add("Usuario", Value::integer(usuario));
    origem.add("CodigoOrigem", Value::integer(26));
    payload.add("DadosOrigem", std::move(origem));

    std::string corpoCliente = "{";
    corpoCliente += api.Origem();
    corpoCliente += "}";
    RespostaRelay cliente = api.Post("/Cobrix/DadosCliente/0", corpoCliente);
    if (cliente.status == 200) {
        Value dados = Objeto(cliente.Texto());
        // A given e-mail replaces the customer's: the old member is removed first so that only the
        // request's value remains.
        if (!p.email.empty()) {
            dados.remove("Email");
            dados.add("Email", p.email);
        }
        payload.add("DadosCliente", std::move(dados));
    } else {
        ok = false;
        link.add(std::to_string(cliente.status) + " erro <DadosCliente>", cliente.Texto());
    }

    // ValorTotal goes in as formatDouble's number, while CondicaoPagamento goes in as a quoted
    // text of p.condicao.
    RespostaRelay condicoes = api.Post("/Cobrix/ListaCondicoesPagamentoCobrix",
                                       "{ \"ValorTotal\": " + platform::text::formatDouble(valorTotal) +
                                           " , \"CondicaoPagamento\": \"" + std::to_string(p.condicao) + "\" " + " ," +
                                           api.Origem() + "}");
    if (condicoes.status == 200) {
        Value lista = platform::json::parse(condicoes.Texto());
        if (!lista.isArray()) throw std::runtime_error("Resposta da API nao e uma lista JSON");
        bool escolhida = false;
        for (std::size_t i = 0; i < lista.size(); ++i) {
            const Value& item = lista.at(i);
            const Value* parcela = item.isObject() ? item.find("Parcela") : nullptr;
            // Parcela is compared as text with the decimal form of p.parcela, so installment 3
            // would not match a text "03".
            if (!parcela || parcela->text() != std::to_string(p.parcela)) continue;
            // Each matching item is added as a one-element array under CondicaoPagamentoEscolhida.
            Value uma = Value::array();
            uma.push(item);
            payload.add("CondicaoPagamentoEscolhida", std::move(uma));
            escolhida = true;
        }
        // No matching installment counts as a failure, so the link is not sent.
        if (!escolhida) {
            ok = false;
            link.add(" erro <ListaCondicoesPagamentoCobrix>", "Parcela nao encontrada ");
        }
    } else {
        ok = false;
        link.add(condicoes.reason + " erro <ListaCondicoesPagamentoCobrix>", condicoes.Texto());
    }

    if (ok) {
        const std::string texto = platform::json::write(payload);
        // Only an excerpt of the payload made by TrechoParaLog is logged, not the full text.
        dm.GravaLogVeltraKorvane("Gerar LinkPagamento: " + TrechoParaLog(texto));
        RespostaRelay envio =
            api.Post(pagarme ? "/Cobrix/Pagarme/EnviaLinkPagamento" : "/Cobrix/EnviaLinkPagamento", texto);
        if (envio.status == 200) link.add("resposta", envio.Texto());
        else
            link.add(std::to_string(envio.status) + " erro [" + envio.reason + "] <EnviaLinkPagamento> Content: ",
                     envio.Texto());
    }
    return link;
}

std::string ComLink(const PedidoLink& p, const std::string& mensagens, Value (*gera)(TdmVeltraKorvane&, const PedidoLink&),
                    TdmVeltraKorvane& dm) {
    Value resposta = Value::object();
    // Validation messages end the call before any database query, token fetch or API call, and are
    // returned under "resposta".
    if (!mensagens.empty()) {
        resposta.add("resposta", mensagens);
        return Serializa(resposta);
    }
    try {
        resposta.add("linkPag", gera(dm, p));
        // It carries the API's texts: held to the outside-reply limit as it would leave.
        return SerializaNoLimite(resposta, dm.TamanhoMaximoResposta());
    } catch (const std::exception& e) {
        // Rebuilt so that a "linkPag" added before SerializaNoLimite threw does not remain beside
        // "erro".
        resposta = Value::object();
        AdicionaErro(resposta, e);
    }
    return Serializa(resposta);
}

}  // namespace

std::string TdmVeltraKorvane::RetornaLinkPagInicio(const std::string& pParametros) {
    PedidoLink p = LePedido(*this, pParametros);
    std::string mensagens;
    if (p.numOS < 1) mensagens += "Necessário informar numOs! ";
    // The type is optional here: an empty one makes InicializaLinkPag start both "E" and "R".
    if (!p.tipoServico.empty() && !TipoValido(p.tipoServico)) mensagens += "Necessário informar um tipoServico correto! ";
    return ComLink(p, mensagens, InicializaLinkPag, *this);
}

std::string TdmVeltraKorvane::RetornaLinkPagGerar(const std::string& pParametros) {
    PedidoLink p = LePedido(*this, pParametros);
    std::string mensagens;
    // The messages add up so one reply lists every missing item; numOS < 1 catches both a missing
    // key (0) and a non-numeric one (-1).
    if (p.numOS < 1) mensagens += "Necessário informar numOs! ";
    if (!TipoValido(p.tipoServico)) mensagens += "Necessário informar um tipoServico correto! ";
    if (p.condicao < 1) mensagens += "Necessário informar condição! ";
    if (p.parcela < 1) mensagens += "Necessário informar parcela! ";
    return ComLink(p, mensagens, GeraLinkPag, *this);
}

}  // namespace korvane
