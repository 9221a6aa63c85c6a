/*
 * Builds INSERT statements from ordered column and value pairs whose values are already SQL text,
 * and the field lists of the contact, service attendance and note rows of a booking. Insercao
 * joins a caller's leading fields with one of these lists, so the column order is the order of the
 * pairs. Two queries on a contact give its next note number and whether its row exists. Nothing
 * here quotes values except where a list does so itself, so every string a caller passes for a
 * value must already be a literal.
 */
#include "scheduling/linhas_agendamento.h"

#include "records/sql_values.h"
#include "scheduling/agendamento_valores.h"

namespace korvane::scheduling {

namespace {
// Quoted 'S' or 'N', ready to be placed as a value.
const char* SimNao(bool b) { return b ? "'S'" : "'N'"; }
}  // namespace

// campos is a copy, so appending mais leaves the caller's list untouched. The separators go in
// only after the first pair. For example, {{"A","1"},{"B","'x'"}} into T gives "INSERT INTO T (A,
// B) VALUES (1, 'x')". Values are placed as given.
std::string Insercao(const char* tabela, Campos campos, const Campos& mais) {
    campos.insert(campos.end(), mais.begin(), mais.end());
    std::string colunas, valores;
    for (const auto& [coluna, valor] : campos) {
        if (!colunas.empty()) {
            colunas += ", ";
            valores += ", ";
        }
        colunas += coluna;
        valores += valor;
    }
    return std::string("INSERT INTO ") + tabela + " (" + colunas + ") VALUES (" + valores + ")";
}

// The channel user is read once and written to the opening, original and current forwarded user
// columns. inclusao and cliente go in verbatim.
Campos CamposContato(const std::string& inclusao, const std::string& cliente, const CanalAgendamento& canal) {
    const std::string usuario = NumeroDoBanco(canal.usuario, "USUARIO_FLYCHAT");
    return {
        {"DTA_CONTATO", inclusao},
        {"SITUACAO", "'A'"},
        {"DES_CONTATO", "'ATENDIMENTO NA OFICINA'"},
        {"ATIVO_PASSIVO", "'P'"},
        {"DEPARTAMENTO", NumeroDoBanco(canal.departamento, "DEPARTAMENTO_FLYCHAT")},
        {"TIPO_CONTATO", NumeroDoBanco(canal.tipoContato, "TIPO_CONTATO_FLYCHAT")},
        {"SUB_TIPO_CONTATO", NumeroDoBanco(canal.subTipoContato, "SUB_TIPO_CONTATO_FLYCHAT")},
        {"USUARIO_ABRIU", usuario},
        {"USUARIO_ENCAMINHADO_ORIGINAL", usuario},
        {"USUARIO_ENCAMINHADO", usuario},
        {"CLIENTE", cliente},
        {"FORMA_CONTATO", NumeroDoBanco(canal.formaContato, "FORMA_CONTATO")},
        {"ORIGEM", "'O'"},
        {"ORIGEM_TRAFEGO", NumeroDoBanco(canal.origemTrafego, "ORIGEM_TRAFEGO_FLYCHAT")},
    };
}

// One seller value fills both VENDEDOR and VENDEDOR_AGENDADO, and the client fills both the
// invoice issue and billing columns. km defaults to 1 and modelo to the unquoted NULL. The dates
// are placed as the literals they hold.
Campos CamposAtendimento(const LinhaAtendimento& l, const CanalAgendamento& canal, const std::string& banco) {
    const std::string vendedor = NumeroDoBanco(l.vendedor, "VENDEDOR");
    return {
        {"ORIGEM", "'O'"},
        {"SITUACAO", "0"},
        {"KILOMETRAGEM", std::to_string(l.km)},
        {"USUARIO", NumeroDoBanco(canal.usuario, "USUARIO_FLYCHAT")},
        {"CLIENTE_EMISSAO_NF", l.cliente},
        {"CLIENTE_FATURAMENTO", l.cliente},
        {"CHASSI", l.chassi.empty() ? "NULL" : TextoSQL(l.chassi, banco)},
        {"VENDEDOR", vendedor},
        {"DEPARTAMENTO", NumeroDoBanco(canal.departamento, "DEPARTAMENTO_FLYCHAT")},
        {"MODELO", TextoOuNull(l.modelo, banco)},
        {"PLACA", TextoSQL(l.placa, banco)},
        {"POLITICA_PRECO", NumeroDoBanco(l.politicaPreco, "POLITICA_PADRAO")},
        {"PROXIMA_SOLICITACAO", "2"},
        {"DTA_AGENDAMENTO", l.dtaAgendamento},
        {"DTA_TERMINO", l.dtaTermino},
        {"OBSERVACAO", TextoSQL(l.observacao, banco)},
        {"VENDEDOR_AGENDADO", vendedor},
        {"AGENDAMENTO_FLYCHAT", "'S'"},
        {"CLIENTE_AGUARDA", SimNao(l.aguarda)},
        {"TRANSPORTE_ALTERNATIVO", SimNao(l.transporte)},
        {"LAVAR_CARRO", SimNao(l.lavar)},
        {"PARCEIRO_FLYCHAT", TextoSQL(l.parceiro, banco)},
        {"AGENDA_FORD_ENVIADA", "'N'"},
    };
}

// empresa, revenda and contato are placed in the statement as given.
long long ProximaProvidencia(platform::db::Connection& c, const std::string& empresa, const std::string& revenda,
                             const std::string& contato) {
    platform::db::ResultSet rs = c.query("Select MAX(PROVIDENCIA)   from CAC_PROVIDENCIA  where EMPRESA = " + empresa +
                                         "   and REVENDA = " + revenda + "   and CONTATO = " + contato);
    // No row or a NULL maximum (no notes yet) counts as 0, so the first note is 1. A maximum of 4
    // gives 5.
    return (rs.eof() || rs.isNull(0) ? 0 : rs.asInteger(0)) + 1;
}

bool ContatoGravado(platform::db::Connection& c, const std::string& empresa, const std::string& revenda,
                    const std::string& contato) {
    // True when the query returns at least one row.
    return !c.query("SELECT CONTATO FROM CAC_CONTATO WHERE EMPRESA = " + empresa + " AND REVENDA = " + revenda +
                    " AND CONTATO = " + contato)
                .eof();
}

// descricao arrives as a literal, while agendaTipo is wrapped in quotes here. The same channel
// user both writes the note and is its forwarded user.
Campos CamposProvidencia(long long providencia, const CanalAgendamento& canal, const std::string& data,
                         const std::string& descricao, const char* agendaTipo) {
    const std::string usuario = NumeroDoBanco(canal.usuario, "USUARIO_FLYCHAT");
    return {
        {"PROVIDENCIA", std::to_string(providencia)},
        {"USUARIO", usuario},
        {"FORMA_CONTATO", NumeroDoBanco(canal.formaContato, "FORMA_CONTATO")},
        {"TIPO_PROVIDENCIA", "'C'"},
        {"SUB_TIPO_PROVIDENCIA", "'N'"},
        {"DTA_PROVIDENCIA", data},
        {"DES_PROVIDENCIA", descricao},
        {"ATIVO_PASSIVO", "'P'"},
        {"USUARIO_ENCAMINHADO", usuario},
        {"POSSIBILIDADE_FECHAR", "0"},
        {"TIPO_ATENDIMENTO", "0"},
        {"AGENDA_TIPO_PROV", std::string("'") + agendaTipo + "'"},
        {"TENTATIVA_VALIDA", "'N'"},
    };
}

}  // namespace korvane::scheduling
