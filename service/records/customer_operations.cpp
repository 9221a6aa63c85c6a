// Customer reads: by document, by telephone, the alphabetical pages and the export.
#include <optional>

#include "data_module.h"
#include "list_frame.h"
#include "operation_form.h"
#include "records/customer_lookup.h"
#include "records/sql_values.h"
#include "text/encoding.h"
#include "text_routines.h"

namespace korvane {

namespace {

using platform::db::ResultSet;

// The twelve address columns, delivery then billing, in the order RetornaBuscarClientes reads them
// back from column 7 on.
const char* const kColunasEndereco =
    "FCL.TIPOVIA_ENTREGA, FCL.LOGRADOURO_ENTREGA, FCL.COMPLEMENTO_ENTREGA, FCL.MUNICIPIO_ENTREGA, FCL.UF_ENTREGA, "
    "FCL.CEP_ENTREGA, FCL.TIPOVIA_COBRANCA, FCL.LOGRADOURO_COBRANCA, FCL.COMPLEMENTO_COBRANCA, "
    "FCL.MUNICIPIO_COBRANCA, FCL.UF_COBRANCA, FCL.CEP_COBRANCA";

// The customer object of the look-ups by document and by telephone.
Value ObjetoCliente(const DadosCliente& c) {
    // codigo goes out as a JSON integer while every other field stays text. Only one address, the
    // one chosen by the address kind, is flattened into the object.
    Value cliente = Value::object();
    cliente.add("codigo", Value::integer(c.codigo));
    cliente.add("documento", c.documento);
    cliente.add("nome", c.nome);
    cliente.add("ddd_telefone", c.dddTelefone);
    cliente.add("telefone", c.telefone);
    cliente.add("ddd_celular", c.dddCelular);
    cliente.add("celular", c.celular);
    cliente.add("e-mail", c.email);
    const EnderecoCliente& e = c.endereco();
    cliente.add("tipovia", e.tipovia);
    cliente.add("logradouro", e.logradouro);
    cliente.add("complemento", e.complemento);
    cliente.add("municipio", e.municipio);
    cliente.add("uf", e.uf);
    cliente.add("cep", e.cep);
    return cliente;
}

// The CPF when the person row has one, else the CGC, else "".
std::string Documento(const ResultSet& rs, std::size_t cpf, std::size_t cgc) {
    // An empty CPF counts as absent, so a row with CPF "" and a CGC answers the CGC.
    if (!rs.isNull(cpf) && !rs.asString(cpf).empty()) return rs.asString(cpf);
    if (!rs.isNull(cgc)) return rs.asString(cgc);
    return {};
}

}  // namespace

// The document reaches BuscaClientePorDocumento unchanged. A result of 0 answers
// {"resposta":"vazio"} from inside the try; a failure answers through AdicionaErro.
std::string TdmVeltraKorvane::RetornaDadosCliente(const std::string& pCPFCNPJ) {
    GravaLogEmpresaRevenda();
    Value resposta = Value::object();
    try {
        DadosCliente c;
        if (BuscaClientePorDocumento(pCPFCNPJ, &c) <= 0) {
            resposta.add("resposta", "vazio");
            return Serializa(resposta);
        }
        resposta.add("cliente", ObjetoCliente(c));
    } catch (const std::exception& e) {
        AdicionaErro(resposta, e);
    }
    return Serializa(resposta);
}

// Lists only customers whose telephone or mobile equals the number and who accept contact by
// either flag. Each row is copied into a DadosCliente, so the reply matches the customer object of
// RetornaDadosCliente.
std::string TdmVeltraKorvane::RetornaBuscarClientes(const std::string& pParametros) {
    Value parametros = LeParametros(pParametros);
    const std::string telefone = TextoDaChave(parametros, "telefone");
    GravaLogEmpresaRevenda();
    Value lista = Value::array();
    Value resposta = Value::object();
    try {
        // Written unquoted: anything but a plain number finds nobody.
        if (std::optional<std::string> t = NumeroSQL(telefone)) {
            ResultSet rs = conVeltraKorvane().query(
                std::string("SELECT FCL.CLIENTE, FCL.NOME, FCL.DDD_TELEFONE, FCL.TELEFONE, FCL.DDD_CELULAR, FCL.CELULAR, "
                            "FCL.ENDERECO_COBRANCA, ") +
                kColunasEndereco +
                ", FCL.E_MAIL_CASA, FPF.DTA_NASCIMENTO, FPF.CPF, FPJ.CGC FROM FAT_CLIENTE FCL "
                "LEFT JOIN FAT_PESSOA_FISICA FPF ON (FPF.CLIENTE = FCL.CLIENTE) "
                "LEFT JOIN FAT_PESSOA_JURIDICA FPJ ON (FPJ.CLIENTE = FCL.CLIENTE) "
                "WHERE (FCL.TELEFONE = " + *t + " OR FCL.CELULAR = " + *t +
                ") AND (FCL.ACEITA_CONTATADO = 'S' OR FCL.ACEITA_CONTATO_FLYCHAT = 'S')");
            for (; !rs.eof(); rs.next()) {
                DadosCliente c;
                c.codigo = rs.asInteger(0);
                // Columns: 0 is the customer, 1 to 6 the name, phones and address kind, 7 to 18
                // the addresses, 19 the e-mail, 20 the birth date, 21 the CPF and 22 the CGC.
                c.documento = Documento(rs, 21, 22);
                c.nome = rs.asString(1);
                c.dddTelefone = rs.asString(2);
                c.telefone = rs.asString(3);
                c.dddCelular = rs.asString(4);
                c.celular = rs.asString(5);
                c.enderecoCobranca = rs.asString(6);
                EnderecoCliente* enderecos[] = {&c.entrega, &c.cobranca};
                for (std::size_t i = 0; i < 2; ++i) {
                    const std::size_t base = 7 + 6 * i;
                    *enderecos[i] = {rs.asString(base),     rs.asString(base + 1), rs.asString(base + 2),
                                     rs.asString(base + 3), rs.asString(base + 4), rs.asString(base + 5)};
                }
                c.email = rs.asString(19);
                lista.push(ObjetoCliente(c));
            }
        }
        // With no match, and also when the telephone is not a number, the list holds one message
        // string instead of being empty.
        if (lista.size() == 0) lista.push(Value::string(" Nenhum cliente encontrado! "));
        resposta.add("clientes", std::move(lista));
    } catch (const std::exception& e) {
        AdicionaErro(resposta, e);
    }
    return Serializa(resposta);
}

// registroQuantidade chooses the mode: 0 answers the count of matching customers, and anything
// else answers a page of at most that many rows, starting at customer number registroInicial.
std::string TdmVeltraKorvane::RetornaClientesLetra(const std::string& pParametros) {
    Value parametros = LeParametros(pParametros);
    const std::string letraInicio = TextoDaChave(parametros, "letraInicio");
    const long long registroInicial = InteiroDaChave(parametros, "registroInicial", 0);
    const long long registroQuantidade = InteiroDaChave(parametros, "registroQuantidade", 0);
    GravaLogEmpresaRevenda();
    const bool pagina = registroQuantidade != 0;
    return ListaDaConsulta(
        *this,
        [&]() -> std::optional<std::string> {
            // The letter is quoted in the database's dialect. Only customers with a CPF or CGC and
            // a type other than 'L' match, in the count and in the pages alike.
            const std::string juncoes =
                " FROM FAT_CLIENTE CL LEFT OUTER JOIN FAT_PESSOA_FISICA PF ON (CL.CLIENTE = PF.CLIENTE) "
                "LEFT OUTER JOIN FAT_PESSOA_JURIDICA PJ ON (CL.CLIENTE = PJ.CLIENTE) WHERE CL.NOME LIKE " +
                TextoSQL(letraInicio + "%", sPvBanco) +
                " AND (PF.CPF IS NOT NULL OR PJ.CGC IS NOT NULL) AND CL.TIPOCLI <> 'L'";
            const std::string consentimento = " AND (CL.ACEITA_CONTATADO = 'S' OR CL.ACEITA_CONTATO_FLYCHAT = 'S')";
            // The count takes the same consent filter as the pages, so it tells how many rows the
            // pages can return in all.
            if (!pagina) return SQLDoBanco("SELECT COUNT(CL.CLIENTE)" + juncoes + consentimento);
            // The order sits inside the row limit: a client that asks for the next page from
            // above the highest customer number it received never skips one.
            const std::string quantidade = std::to_string(registroQuantidade < 0 ? 0 : registroQuantidade);
            // A negative quantity has just become 0, a limit that returns no rows. The column
            // order here fixes the indexes the row reader uses, from NOME at 0 to CLIENTE at 8.
            const std::string colunas =
                "CL.NOME, CL.DDD_TELEFONE, CL.TELEFONE, CL.E_MAIL_CASA, CL.DDD_CELULAR, CL.CELULAR, PF.CPF, PJ.CGC, "
                "CL.CLIENTE";
            // registroInicial is a customer number, not a row offset. With 501, 502, 504 and 508
            // matching, a start of 503 and a quantity of 2 yield 504 and 508.
            const std::string corpo = colunas + juncoes + " AND CL.CLIENTE >= " + std::to_string(registroInicial) +
                                      consentimento + " ORDER BY CL.CLIENTE";
            // Banco() == 1 selects the ROWNUM wrapper, with the ordering inside it so the limit
            // applies after sorting; any other value uses TOP.
            return SQLDoBanco(Banco() == 1 ? "SELECT * FROM (SELECT " + corpo + ") WHERE ROWNUM <= " + quantidade
                                           : "SELECT TOP " + quantidade + " " + corpo);
        },
        [pagina](Value& item, const ResultSet& rs) {
            // In count mode the single row becomes {"quantidade": count}, with the count as text.
            if (!pagina) {
                item.add("quantidade", rs.asString(0));
                return;
            }
            item.add("cliente", rs.asString(8));
            item.add("documento", Documento(rs, 6, 7));
            item.add("nome", rs.asString(0));
            // Area code and number are joined without a separator: "19" and "32345678" give
            // "1932345678".
            item.add("telefone", rs.asString(1) + rs.asString(2));
            item.add("celular", rs.asString(4) + rs.asString(5));
            item.add("e-mail", rs.asString(3));
        },
        "clientesletra", "nenhuma cliente encontrado");
}

// The export reads its branch and paging from a nested "Parametros" object. A missing "Codigos"
// leaves a start of 0 and 100 rows.
std::string TdmVeltraKorvane::ListaClientes(const std::string& pParametros) {
    using platform::text::trim;
    Value parametros = LeParametros(pParametros);
    long long inicial = 0;
    long long quantidade = 100;
    if (const Value* p = parametros.find("Parametros"); p && p->isObject()) {
        // These are the module's own branch fields. They are assigned before
        // GravaLogEmpresaRevenda so the log shows them, and later calls on the same module still
        // see them.
        iPvEmpresa = static_cast<int>(InteiroDaChave(*p, "Empresa", 0));
        iPvRevenda = static_cast<int>(InteiroDaChave(*p, "Revenda", 0));
        if (const Value* codigos = p->find("Codigos"); codigos && codigos->isObject()) {
            inicial = InteiroDaChave(*codigos, "Inicial", 0);
            quantidade = InteiroDaChave(*codigos, "Quantidade", 100);
        }
    }
    GravaLogEmpresaRevenda();
    // Sizes out of range become 200: 0, -5 and 500 all ask for 200 rows, while 1 to 200 pass
    // unchanged.
    if (quantidade <= 0 || quantidade > 200) quantidade = 200;

    Value resposta = Value::object();
    try {
        const std::string corpo =
            "CL.CLIENTE, CL.FISJUR, PF.CPF, PJ.CGC, CL.NOME, CL.DTA_CADASTRO, CL.DTA_ULTIMA_ALTERACAO, "
            "CL.E_MAIL_TRABALHO, CL.E_MAIL_CASA, PF.SEXO, PF.DTA_NASCIMENTO, CL.DDD_TELEFONE, CL.TELEFONE, "
            "CL.DDD_CELULAR, CL.CELULAR, CL.ACEITA_CONTATADO, CL.ACEITA_SMS, CL.TIPOVIA_ENTREGA, "
            "CL.LOGRADOURO_ENTREGA, CL.NUMERO_ENTREGA, CL.COMPLEMENTO_ENTREGA, CL.BAIRRO_ENTREGA, "
            "CL.MUNICIPIO_ENTREGA, CL.UF_ENTREGA, CL.TIPOVIA_COBRANCA, CL.LOGRADOURO_COBRANCA, CL.NUMERO_COBRANCA, "
            "CL.COMPLEMENTO_COBRANCA, CL.BAIRRO_COBRANCA, CL.MUNICIPIO_COBRANCA, CL.UF_COBRANCA, CL.CEP_ENTREGA, "
            "CL.CEP_COBRANCA FROM FAT_CLIENTE CL LEFT OUTER JOIN FAT_PESSOA_FISICA PF ON (CL.CLIENTE = PF.CLIENTE) "
            "LEFT OUTER JOIN FAT_PESSOA_JURIDICA PJ ON (CL.CLIENTE = PJ.CLIENTE) WHERE CL.CLIENTE >= " +
            std::to_string(inicial) + " ORDER BY CL.CLIENTE";
        const std::string sql = Banco() == 1 ? "SELECT * FROM (SELECT " + corpo + ") WHERE ROWNUM <= " +
                                                   std::to_string(quantidade)
                                             : "SELECT TOP " + std::to_string(quantidade) + " " + corpo;
        ResultSet rs = conVeltraKorvane().query(sql);
        // A null date gives "" rather than a formatted value.
        auto data = [&rs](std::size_t col, const char* formato) {
            return rs.isNull(col) ? std::string() : platform::time::formatDateTime(formato, rs.asDateTime(col));
        };
        // Both parts and the join are trimmed, so one empty side leaves no stray blank: "12" and
        // "39412233" give "12 39412233", and two empty parts give "".
        auto junta = [](const std::string& a, const std::string& b) { return trim(trim(a) + " " + trim(b)); };
        Value clientes = Value::array();
        for (; !rs.eof(); rs.next()) {
            const long long codigo = rs.asInteger(0);
            const bool pessoa = rs.asString(1) == "F";
            const std::string fone = junta(rs.asString(11), rs.asString(12));
            Value c = Value::object();
            c.add("customerId", rs.asString(0));
            c.add("types", pessoa ? "Person" : "Company");
            // Persons answer the CPF left-padded with "0" to 11 digits, so a stored 1234567890
            // answers "01234567890"; companies answer the CGC as stored.
            c.add("documentNumber", pessoa ? PreencheEsquerda("0", rs.asString(2), 11) : rs.asString(3));
            c.add("name", rs.asString(4));
            // The work e-mail wins; the home e-mail is used only when the work one is blank after
            // trimming.
            c.add("email", trim(rs.asString(7)).empty() ? trim(rs.asString(8)) : trim(rs.asString(7)));
            c.add("dateOfBirth", data(10, "yyyy-mm-dd"));
            c.add("gender", rs.asString(9));
            c.add("phone", fone);
            c.add("mobilePhone", trim(rs.asString(13) + " " + trim(rs.asString(14))));
            // True only when both ACEITA_CONTATADO and ACEITA_SMS are "S".
            c.add("acceptsMarketing", Value::boolean(rs.asString(15) == "S" && rs.asString(16) == "S"));
            Value enderecos = Value::array();
            for (int i = 0; i < 2; ++i) {
                // b is 17 for delivery and 24 for billing. The two CEPs sit after both blocks, at
                // 31 and 32, so they are read as 31 + i.
                const std::size_t b = 17 + 7 * i;  // TIPOVIA, LOGRADOURO, NUMERO, COMPLEMENTO, BAIRRO, MUNICIPIO, UF
                Value e = Value::object();
                // Ids derive from the customer: customer 503 gives 503001 for delivery and 503002
                // for billing.
                e.add("addressId", Value::integer(codigo * 1000 + 1 + i));
                e.add("addressName", i == 0 ? "Entrega" : "Cobranca");
                e.add("contactName", rs.asString(4));
                e.add("contactPhone", fone);
                e.add("country", "Brasil");
                e.add("address1", junta(rs.asString(b), rs.asString(b + 1)));
                // address2 carries the BAIRRO column, and number joins NUMERO with COMPLEMENTO.
                e.add("address2", trim(rs.asString(b + 4)));
                e.add("number", junta(rs.asString(b + 2), rs.asString(b + 3)));
                e.add("zipCode", trim(rs.asString(31 + i)));
                e.add("city", trim(rs.asString(b + 5)));
                e.add("state", trim(rs.asString(b + 6)));
                e.add("default", Value::boolean(true));
                enderecos.push(std::move(e));
            }
            c.add("addresses", std::move(enderecos));
            c.add("createdAt", data(5, "yyyy-mm-dd hh:nn:ss.zzz"));
            c.add("updatedAt", data(6, "yyyy-mm-dd hh:nn:ss.zzz"));
            clientes.push(std::move(c));
        }
        Value lista = Value::object();
        lista.add("customer", std::move(clientes));
        resposta.add("listCustomer", std::move(lista));
    } catch (const std::exception& e) {
        // The error keys here are "Resposta" and "Exception", not the AdicionaErro form of the
        // other operations. Any rows read before the failure are dropped, since listCustomer is
        // added only after the loop.
        resposta.add("Resposta", "Erro");
        resposta.add("Exception", e.what());
    }
    return Serializa(resposta);
}

}  // namespace korvane
