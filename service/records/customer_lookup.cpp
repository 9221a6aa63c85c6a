// The look-up of a customer by document, shared by the customer, vehicle, order, booking
// and relay operations.
#include "records/customer_lookup.h"

#include <optional>

#include "records/sql_values.h"
#include "text/encoding.h"

namespace korvane {

// Returns the customer number, or 0 when nobody matches. A person row is found first, then its
// FAT_CLIENTE row; pCliente, when given, is overwritten with that row.
long long TdmVeltraKorvane::BuscaClientePorDocumento(const std::string& pDocumento, DadosCliente* pCliente) {
    platform::db::Connection& con = conVeltraKorvane();
    // Looked up as given: blanks count toward the 12 characters that make a CNPJ.
    const std::string& documentoPedido = pDocumento;
    long long numero = 0;
    std::string documento;
    std::string nascimento;
    // Length alone picks the table. "12345678909" (11 characters) is a CPF; "04252011000110" (14)
    // is a CGC, which is quoted and so matched as text.
    if (documentoPedido.size() < 12) {
        // Written unquoted: anything but a plain number finds nobody.
        std::optional<std::string> cpf = NumeroSQL(documentoPedido);
        if (!cpf) return 0;
        platform::db::ResultSet rs =
            con.query("SELECT FPF.CLIENTE, FPF.CPF, FPF.DTA_NASCIMENTO FROM FAT_PESSOA_FISICA FPF WHERE FPF.CPF = " + *cpf);
        if (rs.eof()) return 0;
        numero = rs.asInteger(0);
        documento = rs.asString(1);
        // Only the CPF path sets a birth date; a company keeps "".
        if (!rs.isNull(2)) nascimento = platform::time::formatDateTime("dd/mm/yyyy", rs.asDateTime(2));
    } else {
        platform::db::ResultSet rs =
            con.query("SELECT FPJ.CLIENTE, FPJ.CGC FROM FAT_PESSOA_JURIDICA FPJ WHERE FPJ.CGC = " + TextoSQL(documentoPedido));
        if (rs.eof()) return 0;
        numero = rs.asInteger(0);
        documento = rs.asString(1);
    }
    if (numero <= 0) return 0;

    // The document and the birth date are written into the select as literals, so they come back
    // as columns 1 and 21 next to the customer's own columns.
    platform::db::ResultSet rs = con.query(
        "SELECT CLIENTE, " + TextoSQL(documento) +
        " DOCUMENTO, NOME, DDD_TELEFONE, TELEFONE, DDD_CELULAR, CELULAR, ENDERECO_COBRANCA, "
        "TIPOVIA_ENTREGA, LOGRADOURO_ENTREGA, COMPLEMENTO_ENTREGA, MUNICIPIO_ENTREGA, UF_ENTREGA, CEP_ENTREGA, "
        "TIPOVIA_COBRANCA, LOGRADOURO_COBRANCA, COMPLEMENTO_COBRANCA, MUNICIPIO_COBRANCA, UF_COBRANCA, CEP_COBRANCA, "
        "E_MAIL_CASA, " + TextoSQL(nascimento) + " NASCIMENTO FROM FAT_CLIENTE WHERE CLIENTE = " + std::to_string(numero));
    // A person row without its customer row names nobody.
    if (rs.eof()) return 0;
    // Without pCliente the caller only wants the number, and nothing is copied.
    if (!pCliente) return numero;
    DadosCliente& c = *pCliente;
    // Cleared first, so no field of an earlier customer survives in a reused object.
    c = DadosCliente{};
    c.codigo = rs.asInteger(0);
    c.documento = rs.asString(1);
    c.nome = rs.asString(2);
    c.dddTelefone = rs.asString(3);
    c.telefone = rs.asString(4);
    c.dddCelular = rs.asString(5);
    c.celular = rs.asString(6);
    c.enderecoCobranca = rs.asString(7);
    EnderecoCliente* enderecos[] = {&c.entrega, &c.cobranca};
    for (int i = 0; i < 2; ++i) {
        // The delivery address occupies columns 8 to 13 and billing 14 to 19, leaving e-mail at 20
        // and birth date at 21.
        const std::size_t base = 8 + 6 * i;
        enderecos[i]->tipovia = rs.asString(base);
        enderecos[i]->logradouro = rs.asString(base + 1);
        enderecos[i]->complemento = rs.asString(base + 2);
        enderecos[i]->municipio = rs.asString(base + 3);
        enderecos[i]->uf = rs.asString(base + 4);
        enderecos[i]->cep = rs.asString(base + 5);
    }
    c.email = rs.asString(20);
    c.nascimento = rs.asString(21);
    return numero;
}

}  // namespace korvane
