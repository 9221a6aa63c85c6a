/*
 * Validates and writes one new customer. ValidarParametros loads the branch's customer type and
 * credit block and checks the document and telephone fields, and each problem appends a sentence
 * to Mensagem. Incluir runs that validation again and returns -1 on any message. Otherwise it
 * builds the FAT_CLIENTE insert plus either the person or the company insert, then runs both in
 * the connection's open transaction or in one of its own, or in dry-run mode only collects them in
 * TesteSql. AguardaVezDeCadastrarCliente is a separate row lock that callers take before looking a
 * document up and registering it.
 */
#include "records/customer_record.h"

#include <vector>

#include "db/db_error.h"
#include "records/sql_values.h"
#include "text/encoding.h"
#include "text_routines.h"

namespace korvane {

namespace {

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so a two-byte "é" counts
// once: "Joé" gives 3, not 4.
int Tamanho(const std::string& texto) {
    // Documents are digits; counting characters rather than bytes keeps the CPF/CNPJ rule
    // for any stray accented letter.
    int n = 0;
    for (unsigned char c : texto)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

platform::db::Connection& TCliente::Con() {
    // Every query goes through here, so a TCliente whose Conexao was never set fails with DbError
    // on its first parameter load.
    if (!Conexao) throw platform::db::DbError("TCliente sem conexao");
    return *Conexao;
}

// Up to 11 characters is a person: the 11-digit "11144477735" gives true, a 14-digit company
// number false.
bool TCliente::PessoaFisica() const { return Tamanho(documento) < 12; }

void TCliente::CarregaTipoCliente() {
    platform::db::ResultSet rs = Con().query("SELECT TIPO_CLIENTE FROM CAC_PARAMETRO WHERE EMPRESA = " +
                                             std::to_string(Empresa) + " AND REVENDA = " + std::to_string(Revenda));
    // A missing branch row and a null value give different sentences; in both cases the field
    // keeps its earlier value.
    if (rs.eof())
        Mensagem += " Parametro Tipo Cliente (em CAC_PARAMETRO) não localizado!";
    else if (rs.isNull(0))
        Mensagem += " Parametro Tipo Cliente (em CAC_PARAMETRO) não configurado!";
    else
        TipoCliente = rs.asString(0);
}

void TCliente::CarregaBloqueioCredito() {
    platform::db::ResultSet rs = Con().query("SELECT BLOQUEIO_CREDITO FROM FAT_PARAMETRO WHERE EMPRESA = " +
                                             std::to_string(Empresa) + " AND REVENDA = " + std::to_string(Revenda));
    if (rs.eof())
        Mensagem += " Parametro Bloqueio Credito (em FAT_PARAMETRO) não localizado!";
    else if (rs.isNull(0))
        Mensagem += " Parametro Bloqueio Credito (em FAT_PARAMETRO) não configurado!";
    else
        BloqueioCredito = rs.asString(0);
}

// The CPF goes into the statement unquoted, so it must be a number.
void TCliente::ConfereDocumento() {
    // Company documents are not checked here because they are written quoted; a person's document
    // NumeroSQL rejects, such as "1) OR (1=1", is refused.
    if (PessoaFisica() && !NumeroSQL(documento)) Mensagem += " Documento do cliente inválido!";
}

// The telephone columns are numbers written unquoted: formatting goes, anything else refuses.
void TCliente::ConfereTelefones() {
    // Each field is paired with its name, so every failing one adds its own sentence, in this
    // order.
    const std::pair<const char*, const std::string*> campos[] = {
        {"dddTelefone", &dddTelefone}, {"telefone", &telefone}, {"dddCelular", &dddCelular}, {"celular", &celular}};
    for (const auto& [nome, valor] : campos)
        if (!TelefoneSQL(*valor)) Mensagem += std::string(" Telefone do cliente inválido (") + nome + ")!";
}

void TCliente::ValidarParametros() {
    CarregaTipoCliente();
    CarregaBloqueioCredito();
    ConfereDocumento();
    ConfereTelefones();
}

long long TCliente::Incluir(long long NovoClienteId) {
    // Validation runs again even after the caller ran it; since Mensagem is never cleared, a
    // refusal from the first run still stops the write.
    ValidarParametros();
    if (!Mensagem.empty()) return -1;

    const std::string id = std::to_string(NovoClienteId);
    const bool fisica = PessoaFisica();
    std::vector<std::pair<std::string, std::string>> comandos;
    // Empty telephone fields become NULL through TelefoneOuNull, while an empty e-mail is written
    // as ''.
    comandos.emplace_back(
        " Insere FAT_CLIENTE: ",
        "INSERT INTO FAT_CLIENTE ( CLIENTE, NOME, FISJUR, CLIFOR, SITUACAO_CREDITO, TIPOCLI, BLOQUEIO_CREDITO, "
        "COBRA_TAXA, EMPRESA_ORIGEM, REVENDA_ORIGEM, DDD_TELEFONE, TELEFONE, E_MAIL_CASA, DDD_CELULAR, CELULAR, "
        "ACEITA_CONTATO_FLYCHAT ) VALUES ( " +
            id + ", " + TextoSQL(nome, Banco) + ", " + (fisica ? "'F'" : "'J'") + ", 'C', '0', " + TextoSQL(TipoCliente, Banco) +
            ", " + TextoSQL(BloqueioCredito, Banco) + ", 'N', " + std::to_string(Empresa) + ", " + std::to_string(Revenda) +
            ", " + TelefoneOuNull(dddTelefone) + ", " + TelefoneOuNull(telefone) + ", " + TextoSQL(email, Banco) + ", " +
            TelefoneOuNull(dddCelular) + ", " + TelefoneOuNull(celular) + ", " + (AceitaContato ? "'S'" : "'N'") + " )");
    // Dereferencing the CPF relies on ConfereDocumento having refused any document NumeroSQL
    // cannot read, which ended Incluir at the -1 return.
    if (fisica)
        comandos.emplace_back(" Insere FAT_PESSOA_FISICA: ",
                              "INSERT INTO FAT_PESSOA_FISICA (CLIENTE, CPF, CONTADOR) VALUES (" + id + ", " +
                                  *NumeroSQL(documento) + ", 0)");
    else
        comandos.emplace_back(" Insere FAT_PESSOA_JURIDICA: ",
                              "INSERT INTO FAT_PESSOA_JURIDICA (CLIENTE, CGC, CONTADOR, INSCRICAO_ESTADUAL) VALUES (" +
                                  id + ", " + TextoSQL(documento, Banco) + ", 0, ' ')");

    // Dry run executes nothing, yet still records ClienteId and returns the id.
    if (TesteUnit) {
        for (const auto& [prefixo, sql] : comandos) TesteSql += prefixo + sql;
    } else {
        platform::db::Connection& con = Con();
        // A customer without its person row is invisible to every look-up by document.
        if (con.inTransaction()) {
            for (const auto& c : comandos) con.execute(c.second);
        } else {
            platform::db::Transaction t(con);
            for (const auto& c : comandos) con.execute(c.second);
            t.commit();
        }
    }
    ClienteId = NovoClienteId;
    return NovoClienteId;
}

void AguardaVezDeCadastrarCliente(platform::db::Connection& pConexao, const std::string& pBanco, int pEmpresa,
                                  int pRevenda) {
    const std::string onde = " WHERE EMPRESA = " + std::to_string(pEmpresa) + " AND REVENDA = " + std::to_string(pRevenda);
    // Any kind text other than ORACLE takes the SQL Server hint form; the result set is dropped
    // because the lock it takes is the only effect.
    pConexao.query(platform::text::upperAscii(pBanco) == "ORACLE"
                       ? "SELECT REVENDA FROM GER_REVENDA" + onde + " FOR UPDATE"
                       : "SELECT REVENDA FROM GER_REVENDA WITH (UPDLOCK, ROWLOCK)" + onde);
}

}  // namespace korvane
