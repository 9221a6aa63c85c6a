// Vehicle sales orders for marketplaces and the chat channel: the stock the channel may
// offer, a proposal opened for a stock vehicle (with the buyer registered when new and the
// address completed from the postal code), and the state of a proposal.
#include <optional>
#include <tuple>

#include "data_module.h"
#include "list_frame.h"
#include "date_routines.h"
#include "db/db_error.h"
#include "operation_form.h"
#include "records/customer_lookup.h"
#include "records/postal_code_client.h"
#include "records/reply_rows.h"
#include "records/sql_values.h"
#include "records/vehicle_record.h"
#include "text/encoding.h"
#include "time/clock.h"
#include "verified_commit.h"

namespace korvane {

namespace {

using platform::db::Connection;
using platform::db::ResultSet;

// Both members point at string literals, so a returned Situacao stays valid for the program's
// life.
struct Situacao {
    const char* status;
    const char* mensagem;
};

// The proposal's state by the first character of VEI_PROPOSTA.SITUACAO.
Situacao SituacaoDaProposta(const std::string& situacao) {
    // Only the first character counts, so '7X' reads like '7'. An empty situation becomes a blank
    // and falls to the default of two empty strings.
    switch (situacao.empty() ? ' ' : situacao[0]) {
        case '0': return {"Cadastrado", "Proposta Aberta"};
        case '1': return {"Cadastrado", "Proposta Pendente de Aprovação"};
        case '2': return {"Cadastrado", "Proposta Aprovada (Gerencial)"};
        case '5': return {"Cadastrado", "Proposta Aprovada (Financeiro)"};
        case '7': return {"Faturado", "Nota Fiscal Emitida"};
        case '8': return {"Cancelado", "Rejeitada"};
        case '9': return {"Faturado", "Encerrada"};
        case 'I': return {"????", "Interna"};
        default: return {"", ""};
    }
}

std::string Combustivel(const std::string& codigo) {
    // An unknown or empty fuel code gives an empty name.
    switch (codigo.empty() ? ' ' : codigo[0]) {
        case 'A': return "Alcool";
        case 'B': return "Bi-Combustível";
        case 'D': return "Diesel";
        case 'G': return "Gasolina";
        case 'O': return "Outros";
        case 'S': return "Gás";
        case 'T': return "Tri-Combustível";
        default: return "";
    }
}

// WHERE fragment shared by the parameter and proposal queries. Both values are integers, so
// nothing is quoted.
std::string DaRevenda(int empresa, int revenda) {
    return "EMPRESA = " + std::to_string(empresa) + " AND REVENDA = " + std::to_string(revenda);
}

// A column written unquoted: its digits as they are, NULL for an unset or non-numeric value.
std::string NumeroOuNull(const ResultSet& rs, std::size_t col) {
    if (rs.isNull(col)) return "NULL";
    // Text that NumeroSQL rejects also becomes NULL, so the unquoted value spliced into the
    // INSERTs is always digits or NULL.
    const std::optional<std::string> n = NumeroSQL(rs.asString(col));
    return n ? *n : "NULL";
}

// A request value written unquoted: empty is NULL, digits are the value, anything else is
// refused (nothing).
std::optional<std::string> NumeroPedido(const std::string& texto) {
    // Whitespace alone counts as empty, so '  ' gives NULL rather than a refusal.
    if (platform::text::trim(texto).empty()) return std::string("NULL");
    return NumeroSQL(texto);
}

// Stock query for the listing. The row writer reads its columns by position, so the select order
// must stay as it is: e.g. 12 is DES_COR, 13 COMBUSTIVEL and 24 VAL_PRESENTE_VENDA. Color and
// model descriptions come through left joins and may be null.
const char* const kEstoque =
    "SELECT vv.EMPRESA, vv.REVENDA_ORIGEM, vv.CHASSI, ofs.PLACA, ofs.PORTAS, ofs.COR, ofs.MODELO, vm.DES_MODELO, "
    "ofs.MOTOR, OFS.KM_ATUAL, ofs.ANO_MODELO, OFS.ANO_FABRICACAO, vc.DES_COR, ofs.COMBUSTIVEL, ofs.CAMBIO, "
    "vv.DES_VEICULO, vv.RESERVADO, vs.SITUACAO, vv.NOVO_USADO, vs.LOCALIZACAO, vs.DISP_VENDA, vs.DES_SITUACAO, "
    "vv.VEICULO, vv.TRIBUTA_VEICULO, vv.VAL_PRESENTE_VENDA FROM VEI_VEICULO vv "
    "INNER JOIN OFI_FICHA_SEGUIMENTO ofs ON (ofs.CHASSI = vv.CHASSI) "
    "INNER JOIN VEI_SITUACAO vs ON (vs.SITUACAO = vv.SITUACAO) "
    "LEFT JOIN VEI_COR vc ON (vv.EMPRESA = vc.EMPRESA AND ofs.COR = vc.COR) "
    "LEFT JOIN VEI_MODELO vm ON (vm.EMPRESA = vv.EMPRESA AND vm.MODELO = ofs.MODELO)";

// Status is 0 for both the found and the empty stock. Mensagem is a string holding bracketed,
// quoted text, not a JSON array.
Value RespostaEstoque(const std::string& mensagem, Value veiculos) {
    Value r = Value::object();
    Value status = Value::object();
    status.add("Status", Value::integer(0));
    status.add("Mensagem", "[ \"" + mensagem + "\" ]");
    r.add("Resposta", std::move(status));
    r.add("Veiculos", std::move(veiculos));
    return r;
}

// The branch's stock as the sales order's partner reads it, written vehicle by vehicle.
void EscreveEstoquePedido(TdmVeltraKorvane& dm, SaidaDeResposta& saida, int empresa, int revenda,
                          const std::string& tipo, const std::string& chassi) {
    // The reply of a stock with vehicles, split around them: the same bytes as one object.
    const std::string cheia = Serializa(RespostaEstoque("Consulta realizada com sucesso.", Value::array()));
    // The full reply ends in the empty Veiculos array, so splitting at its last ']' gives a head
    // ending in '[' and a tail starting with ']'. The vehicles are written between these two
    // parts. The third text is the whole reply carrying the no-vehicle message.
    ListaNaSaida lista(saida, {cheia.substr(0, cheia.rfind(']')), cheia.substr(cheia.rfind(']')),
                               Serializa(RespostaEstoque("Nenhum veiculo encontrado!", Value::array()))});
    // EscreveLinhas receives a statement builder and a per-row mapper. The builder may return no
    // statement, as it does for an empty situation list.
    EscreveLinhas(
        dm, lista,
        [&]() -> std::optional<std::string> {
            // An empty or unusable list of situations offers nothing rather than failing.
            const std::string situacoes = ListaSQL(dm.SituacoesVeiculoCanal(empresa, revenda), dm.BancoTexto());
            if (situacoes.empty()) return std::nullopt;
            // Empresa and revenda are integers. Situations, type and chassis go through ListaSQL
            // and TextoSQL for the database's text dialect.
            std::string sql = std::string(kEstoque) + " WHERE vv.EMPRESA = " + std::to_string(empresa) +
                              " AND vv.REVENDA_ORIGEM = " + std::to_string(revenda) + " AND vv.SITUACAO IN (" +
                              situacoes + ")";
            // Type T means every vehicle, so only U or N adds a NOVO_USADO condition. The caller
            // has already cut the type to one letter.
            if (tipo != "T") sql += " AND vv.NOVO_USADO = " + TextoSQL(tipo, dm.BancoTexto());
            // An empty chassis lists the branch's whole channel stock, while a given one narrows
            // it to that vehicle.
            if (!chassi.empty()) sql += " AND vv.CHASSI = " + TextoSQL(chassi, dm.BancoTexto());
            return sql;
        },
        [](Value& v, const ResultSet& rs) {
            // Pairs of reply member and column position in kEstoque. Cor takes 12, the joined
            // color description, not the code at 5.
            const std::pair<const char*, int> colunas[] = {
                {"Placa", 3},   {"Chassi", 2},         {"DescricaoVeiculo", 15}, {"Modelo", 6},        {"DescricaoModelo", 7},
                {"Motor", 8},   {"KmAtual", 9},        {"AnoModelo", 10},        {"AnoFabricacao", 11}, {"NumeroPortas", 4},
                {"Cor", 12}};
            for (const auto& [membro, coluna] : colunas) v.add(membro, rs.asString(coluna));
            v.add("Combustivel", Combustivel(rs.asString(13)));
            v.add("Cambio", rs.asString(14));
            // The sale price is passed on as the column's text.
            v.add("ValorVenda", rs.asString(24));
        });
    lista.Fecha();
}

// The seller of a CPF at the branch, 0 when none; a CPF that is no number finds nobody.
long long BuscaVendedorPorCpf(Connection& con, int empresa, int revenda, const std::string& cpf) {
    const std::optional<std::string> n = NumeroSQL(cpf);
    if (!n) return 0;
    ResultSet rs = con.query("SELECT VENDEDOR FROM FAT_VENDEDOR WHERE " + DaRevenda(empresa, revenda) + " AND CPF = " + *n);
    // When the CPF repeats at the branch, the seller of the first returned row is taken.
    return rs.eof() ? 0 : rs.asInteger(0);
}

// Completes the buyer's address from the DMS's postal-code table, or from the public
// service, whose answer is kept in the table.
bool BuscaCepPedido(TdmVeltraKorvane& dm, TVeiculoPedidoVenda& pedido) {
    TCliente& c = pedido.cliente;
    const std::optional<std::string> cep = NumeroSQL(c.cep);
    // Only an eight-digit numeric postal code is looked up. Anything else fails without touching
    // the table or the service.
    if (!cep || cep->size() != 8) return false;
    Connection& con = dm.conVeltraKorvane();
    // The address of the DMS's row of the postal code, when there is one.
    const auto daTabela = [&] {
        ResultSet rs = con.query("SELECT CEP, UF, LOGRADOURO, BAIRRO, CIDADE FROM FAT_CEP WHERE CEP = " + *cep);
        if (rs.eof()) return false;
        const std::string logradouro = rs.asString(2);
        // The table keeps the street with a trailing comma, as the INSERT below writes it, so text
        // from the first comma on is dropped. A street with no comma is kept whole.
        c.logradouro = logradouro.substr(0, logradouro.find(','));
        c.bairro = rs.asString(3);
        c.cidade = rs.asString(4);
        c.uf = rs.asString(1);
        return true;
    };
    // The table is tried first, so the public service is asked only for postal codes the DMS
    // lacks.
    if (daTabela()) return true;
    // The service's settings come from the configuration file. No answer counts as an unknown
    // postal code.
    const std::optional<EnderecoCep> e = ConsultaCepServico(LeConfiguracaoCep(dm.ArquivoConfig()), dm.OpcoesHttp(), *cep);
    if (!e) return false;
    // The municipality code goes in unquoted: a reply without a numeric one is no address.
    const std::optional<std::string> ibge = NumeroSQL(e->ibge);
    if (!ibge) return false;
    try {
        // The street is stored with a comma appended, the form that daTabela cuts at the comma
        // when reading it back.
        con.execute("INSERT INTO FAT_CEP (CEP, UF, LOGRADOURO, BAIRRO, CIDADE, COD_MUNICIPIO) VALUES (" + *cep + ", " +
                    TextoSQL(e->uf, con.kind()) + ", " + TextoSQL(e->logradouro + ",", con.kind()) + ", " +
                    TextoSQL(e->bairro, con.kind()) + ", " + TextoSQL(e->localidade, con.kind()) + ", " + *ibge + ")");
    } catch (const platform::db::DbError& erro) {
        // Another order registered the postal code while this one asked the service: its row
        // serves. Any other failure, or a key clash with no row to show for it, stands.
        if (erro.sqlState().rfind("23", 0) != 0 || !daTabela()) throw;
        // The second daTabela call has already filled the address from the row the other order
        // wrote.
        return true;
    }
    // The address is taken from the service's answer only after the insert succeeded. The table
    // path leaves c.ibge as it was.
    c.logradouro = e->logradouro;
    c.bairro = e->bairro;
    c.cidade = e->localidade;
    c.uf = e->uf;
    // ibge has already passed NumeroSQL, so e.g. "1234567" becomes 1234567. The 0 fallback covers
    // text toIntDef cannot read.
    c.ibge = static_cast<int>(platform::text::toIntDef(*ibge, 0));
    return true;
}

// What the proposal writer reads before it writes.
struct DadosProposta {
    // Filled by ConfereEstoque, ConfereClienteNovo and the parameter reads in GravaPedidoVenda.
    // Numeric members hold digits or NULL to splice unquoted. Text members are quoted when
    // written.
    std::string veiculo;
    // Stays NULL until the stock check reads the vehicle's taxation column.
    std::string tributa = "NULL";
    std::string tipoCliente;
    std::string bloqueioCredito;
    std::string tipoContato, subTipoContato, formaContato;
    std::string usuario, departamento, origemTrafego;
    std::string dddTelefone, telefone, dddCelular, celular, cep;
};

// Appends error text rather than throwing, so every problem with the vehicle reaches one reply.
void ConfereEstoque(TdmVeltraKorvane& dm, Connection& con, int empresa, int revenda, const std::string& chassi,
                    DadosProposta& d, std::string& mensagem) {
    const std::string situacoes = ListaSQL(dm.SituacoesVeiculoCanal(empresa, revenda), con.kind());
    // Only column 0, BLOQ_VEICULO_NEGOCIACAO, is read. A branch with no parameter row does not
    // block vehicles already in negotiation.
    ResultSet p = con.query("SELECT BLOQ_VEICULO_NEGOCIACAO, PROPOSTA_VEI_RESERVADO, IMPRIME_VALOR_OPCIONAIS_REL, "
                            "VAL_VEICULO_C_R, ORDEM_CLASSIFICACAO, DTA_CALCULO_ESTOQUE, BLOQ_PROPOSTA_VEIC_MAIS_NOVO, "
                            "ORIGEM_TRAFEGO FROM VEI_PARAMETRO WHERE " + DaRevenda(empresa, revenda));
    const bool bloqueia = !p.eof() && p.asString(0) == "S";
    ResultSet rs;
    // Both queries run only when the channel lists situations. Banco() 1 takes the FOR UPDATE form
    // and any other value the UPDLOCK, ROWLOCK hint. The lock lasts as long as the transaction
    // GravaPedidoVenda opened.
    if (!situacoes.empty()) {
        // The vehicle's row stays locked until the proposal is written or given up, so two
        // orders for one vehicle never both pass the check.
        con.query(std::string("SELECT VEICULO FROM VEI_VEICULO") + (dm.Banco() == 1 ? "" : " WITH (UPDLOCK, ROWLOCK)") +
                  " WHERE EMPRESA = " + std::to_string(empresa) + " AND CHASSI = " + TextoSQL(chassi, con.kind()) +
                  (dm.Banco() == 1 ? " FOR UPDATE" : ""));
        // The left join gives one row per proposal on the vehicle, or a single row with a null
        // situation when there is none. The loop below walks these rows.
        rs = con.query(
            "SELECT vv.EMPRESA, vv.REVENDA_ORIGEM, vv.CHASSI, ofs.PLACA, vv.RESERVADO, vp.SITUACAO, vs.LOCALIZACAO, "
            "vs.DISP_VENDA, vv.VEICULO, vv.TRIBUTA_VEICULO FROM VEI_VEICULO vv INNER JOIN OFI_FICHA_SEGUIMENTO ofs ON "
            "(ofs.CHASSI = vv.CHASSI) LEFT JOIN VEI_PROPOSTA vp ON (vp.EMPRESA_VEICULO = vv.EMPRESA AND vp.VEICULO = "
            "vv.VEICULO) INNER JOIN VEI_SITUACAO vs ON (vs.SITUACAO = vv.SITUACAO) WHERE vv.EMPRESA = " +
            std::to_string(empresa) + " AND vv.REVENDA_ORIGEM = " + std::to_string(revenda) + " AND vv.SITUACAO IN (" +
            situacoes + ") AND vv.CHASSI = " + TextoSQL(chassi, con.kind()));
    }
    // With no row, the vehicle fields stay empty and the remaining checks are skipped.
    if (rs.eof()) {
        mensagem += " Erro, chassi nao encontrado no estoque!";
        return;
    }
    // Availability, vehicle and taxation belong to the vehicle and repeat on every row, so the
    // first row serves.
    const bool disponivel = rs.asString(7) == "S";
    d.veiculo = rs.asString(8);
    d.tributa = NumeroOuNull(rs, 9);
    bool aprovado = false;
    bool negociacao = false;
    // Situations 2 and 5 are approved proposals and 0 and 1 open ones, as in SituacaoDaProposta. A
    // null situation counts as neither.
    for (; !rs.eof(); rs.next()) {
        const std::string s = rs.asString(5);
        const char c = s.empty() ? ' ' : s[0];
        if (c == '2' || c == '5') aprovado = true;
        if (c == '0' || c == '1') negociacao = true;
    }
    if (aprovado) mensagem += " Erro, veículo já tem proposta aprovada!";
    // An open proposal refuses the order only when the branch parameter is 'S'.
    if (negociacao && bloqueia) mensagem += " Erro, bloqueio de veículo já em negociação!";
    if (!disponivel) mensagem += " Erro, veículo indisponível para venda!";
}

// The new buyer's parameters and the values its row takes unquoted.
void ConfereClienteNovo(Connection& con, int empresa, int revenda, const TCliente& c, DadosProposta& d,
                        std::string& mensagem) {
    d.tipoCliente = PrimeiroTexto(con.query("SELECT TIPO_CLIENTE FROM CAC_PARAMETRO WHERE " + DaRevenda(empresa, revenda)));
    ResultSet rs = con.query("SELECT BLOQUEIO_CREDITO FROM FAT_PARAMETRO WHERE " + DaRevenda(empresa, revenda));
    // A missing parameter row and a null value both refuse the order.
    if (rs.eof() || rs.isNull(0))
        mensagem += "Erro Situação de Crédito em branco no Parâmetro de Faturamento do sistema! ";
    else
        d.bloqueioCredito = rs.asString(0);
    // Numeric literals: the usual formatting goes, anything else refuses.
    const std::tuple<const char*, const std::string*, std::string*> fones[] = {
        {"DddFixo", &c.dddTelefone, &d.dddTelefone},
        {"Fixo", &c.telefone, &d.telefone},
        {"DddCelular", &c.dddCelular, &d.dddCelular},
        {"Celular", &c.celular, &d.celular}};
    // Each phone part is checked on its own, so the message names every bad one, e.g. "Erro
    // telefone do cliente inválido (Celular)! ".
    for (const auto& [membro, valor, destino] : fones) {
        if (!TelefoneSQL(*valor))
            mensagem += std::string("Erro telefone do cliente inválido (") + membro + ")! ";
        else
            *destino = TelefoneOuNull(*valor);
    }
    // A non-numeric postal code becomes NULL here instead of a refusal. GeracaoPedidoVenda has
    // already required eight digits through BuscaCepPedido.
    d.cep = NumeroPedido(c.cep).value_or("NULL");
    // Documents of 12 or more characters are written quoted and pass unchecked. Shorter ones must
    // be numeric because they go in unquoted.
    if (c.documento.size() < 12 && !NumeroSQL(c.documento)) mensagem += "Erro documento do cliente inválido! ";
}

// Returns the new proposal number, or -1 with the reasons appended to mensagem.
long long GravaPedidoVenda(TdmVeltraKorvane& dm, int empresa, int revenda, std::string& mensagem,
                           TVeiculoPedidoVenda& pedido) {
    Connection& con = dm.conVeltraKorvane();
    TCliente& c = pedido.cliente;
    DadosProposta d;
    const std::string e = std::to_string(empresa);
    const std::string r = std::to_string(revenda);
    // Checks and writes share one transaction: a refusal or failure leaves nothing.
    platform::db::Transaction t(con);
    // The stock check runs first, so the vehicle's row is locked before anything else is read.
    ConfereEstoque(dm, con, empresa, revenda, pedido.veiculo.chassi, d, mensagem);
    bool clienteNovo = c.ClienteId <= 0;
    if (clienteNovo && !c.documento.empty()) {
        // After AguardaVezDeCadastrarCliente the document is searched again. A buyer registered
        // meanwhile by another order is reused rather than inserted a second time.
        AguardaVezDeCadastrarCliente(con, dm.BancoTexto(), empresa, revenda);
        if (const long long existente = dm.BuscaClientePorDocumento(c.documento); existente > 0) {
            c.ClienteId = existente;
            clienteNovo = false;
        }
    }
    // Only a buyer still new after that search has its parameters, phones and document checked.
    if (clienteNovo) ConfereClienteNovo(con, empresa, revenda, c, d, mensagem);
    ResultSet p = con.query("SELECT TIPO_CONTATO, SUB_TIPO_CONTATO, FORMA_CONTATO FROM VEI_PARAMETRO WHERE " +
                            DaRevenda(empresa, revenda));
    if (p.eof()) {
        mensagem += "Erro parâmetros veículos não encontrados! ";
    } else {
        d.tipoContato = NumeroOuNull(p, 0);
        d.subTipoContato = NumeroOuNull(p, 1);
        d.formaContato = NumeroOuNull(p, 2);
    }
    ResultSet g = con.query("SELECT USUARIO_FLYCHAT, DEPARTAMENTO_FLYCHAT, ORIGEM_TRAFEGO_FLYCHAT, VENDEDOR_FLYCHAT FROM "
                            "GER_REVENDA WHERE " + DaRevenda(empresa, revenda));
    if (g.eof()) {
        mensagem += "Erro carregar vendedor, usuário e departamento! ";
    } else {
        d.usuario = NumeroOuNull(g, 0);
        d.departamento = NumeroOuNull(g, 1);
        d.origemTrafego = NumeroOuNull(g, 2);
    }
    // Any check that appended an error stops here, before numbers are drawn or rows written. The
    // transaction ends without a commit.
    if (mensagem.find("Erro") != std::string::npos) return -1;

    std::string progresso;
    long long proposta = 0;
    try {
        // One timestamp, in the database's date form, serves the contact, the proposal and the
        // action.
        const std::string agora = DataSQLPorBanco(dm.Banco(), platform::time::currentClock().now());
        const std::string banco = con.kind();
        if (clienteNovo) {
            // Customer numbers are drawn with 1, 1 in place of empresa and revenda. Contacts and
            // proposals use the order's branch.
            const long long id = dm.ProximoNumero(dm.conSQLConnetion(), 1, 1, "CLIENTE", "FAT_CLIENTE", 1, true);
            // Fewer than 12 characters makes an individual ('F') with an unquoted number.
            // Otherwise it is a company ('J') with the document quoted.
            const bool fisica = c.documento.size() < 12;
            con.execute(
                "INSERT INTO FAT_CLIENTE (CLIENTE, NOME, FISJUR, CLIFOR, SITUACAO_CREDITO, TIPOCLI, BLOQUEIO_CREDITO, "
                "COBRA_TAXA, EMPRESA_ORIGEM, REVENDA_ORIGEM, DDD_TELEFONE, TELEFONE, DDD_CELULAR, CELULAR, E_MAIL_CASA, "
                "LOGRADOURO_ENTREGA, COMPLEMENTO_ENTREGA, BAIRRO_ENTREGA, MUNICIPIO_ENTREGA, UF_ENTREGA, CEP_ENTREGA) "
                "VALUES (" + std::to_string(id) + ", " + TextoSQL(c.nome, banco) + ", " + (fisica ? "'F'" : "'J'") +
                ", 'C', '0', " + TextoSQL(d.tipoCliente, banco) + ", " + TextoSQL(d.bloqueioCredito, banco) + ", 'N', " + e + ", " + r +
                ", " + d.dddTelefone + ", " + d.telefone + ", " + d.dddCelular + ", " + d.celular + ", " +
                TextoSQL(c.email, banco) + ", " + TextoSQL(c.logradouro + ", " + c.numero, banco) + ", " + TextoSQL(c.complemento, banco) +
                ", " + TextoSQL(c.bairro, banco) + ", " + TextoSQL(c.cidade, banco) + ", " + TextoSQL(c.uf, banco) + ", " + d.cep + ")");
            // NumeroSQL is dereferenced only for individuals, whose document ConfereClienteNovo
            // already required to be numeric.
            con.execute(fisica ? "INSERT INTO FAT_PESSOA_FISICA (CLIENTE, CPF, CONTADOR) VALUES (" + std::to_string(id) +
                                     ", " + *NumeroSQL(c.documento) + ", 0)"
                               : "INSERT INTO FAT_PESSOA_JURIDICA (CLIENTE, CGC, CONTADOR, INSCRICAO_ESTADUAL) VALUES (" +
                                     std::to_string(id) + ", " + TextoSQL(c.documento, banco) + ", 0, ' ')");
            // The contact row below refers to this id. It is cleared again if anything later
            // fails.
            c.ClienteId = id;
            progresso += "Cliente inserido! ";
        }
        // The contact, proposal and action rows all share this contact number.
        const long long contato = dm.ProximoNumero(dm.conSQLConnetion(), empresa, revenda, "CONTATO", "CAC_CONTATO", 1, true);
        const std::string ct = std::to_string(contato);
        con.execute(
            "INSERT INTO CAC_CONTATO (EMPRESA, REVENDA, CONTATO, DTA_CONTATO, SITUACAO, DES_CONTATO, ATIVO_PASSIVO, "
            "DEPARTAMENTO, TIPO_CONTATO, SUB_TIPO_CONTATO, USUARIO_ABRIU, USUARIO_ENCAMINHADO_ORIGINAL, "
            "USUARIO_ENCAMINHADO, CLIENTE, FORMA_CONTATO, ORIGEM, ORIGEM_TRAFEGO) VALUES (" + e + ", " + r + ", " + ct +
            ", " + agora + ", 'A', 'ATENDIMENTO VEICULO', 'P', " + d.departamento + ", " + d.tipoContato + ", " +
            d.subTipoContato + ", " + d.usuario + ", " + d.usuario + ", " + d.usuario + ", " +
            std::to_string(c.ClienteId) + ", " + d.formaContato + ", 'V', " + d.origemTrafego + ")");
        progresso += "Contato inserido! ";
        // The proposal opens in situation '0', which the status query reports as an open proposal.
        proposta = dm.ProximoNumero(dm.conSQLConnetion(), empresa, revenda, "PROPOSTA", "VEI_PROPOSTA", 1, true);
        con.execute(
            "INSERT INTO VEI_PROPOSTA (EMPRESA, REVENDA, CONTATO, PROPOSTA, VENDEDOR, DTA_EMISSAO, SITUACAO, "
            "EMPRESA_VEICULO, VEICULO, TIPO_VENDA, PRIMEIRA_MOTO, CODTRIBUTACAO_VEICULO, VEICULO_PREMIACAO) VALUES (" +
            e + ", " + r + ", " + ct + ", " + std::to_string(proposta) + ", " + std::to_string(pedido.vendedorId) +
            ", " + agora + ", '0', " + e + ", " + TextoSQL(d.veiculo, banco) + ", 'N', 'N', " + d.tributa + ", 'N')");
        progresso += "Contato inserido! ";
        // Actions are numbered per contact as MAX + 1. A new contact has none, so the null MAX
        // gives 0 and its first action is 1.
        ResultSet m = con.query("SELECT MAX(PROVIDENCIA) FROM CAC_PROVIDENCIA WHERE " + DaRevenda(empresa, revenda) +
                                " AND CONTATO = " + ct);
        const long long providencia = (m.eof() || m.isNull(0) ? 0 : m.asInteger(0)) + 1;
        con.execute(
            "INSERT INTO CAC_PROVIDENCIA (EMPRESA, REVENDA, CONTATO, PROVIDENCIA, USUARIO, FORMA_CONTATO, "
            "TIPO_PROVIDENCIA, SUB_TIPO_PROVIDENCIA, DTA_PROVIDENCIA, DES_PROVIDENCIA, ATIVO_PASSIVO, "
            "USUARIO_ENCAMINHADO, POSSIBILIDADE_FECHAR, TIPO_ATENDIMENTO, AGENDA_TIPO_PROV, TENTATIVA_VALIDA) VALUES (" +
            e + ", " + r + ", " + ct + ", " + std::to_string(providencia) + ", " + d.usuario + ", " + d.formaContato +
            ", 'C', 'N', " + agora + ", 'Abertura de proposta de venda de Veículos.(iCarros)', 'P', " + d.usuario +
            ", 0, 0, 'V', 'S')");
        // ConfirmaCommit gets a way to open a new connection and a check that the proposal row is
        // there. It uses them to learn whether the commit went through.
        ConfirmaCommit(t, [&dm] { return dm.NovaConexao(); }, [&](Connection& nova) {
            return !nova.query("SELECT PROPOSTA FROM VEI_PROPOSTA WHERE " + DaRevenda(empresa, revenda) +
                               " AND PROPOSTA = " + std::to_string(proposta))
                        .eof();
        });
        // Progress text is appended only after the commit, so a failed order reports no inserted
        // rows.
        mensagem += progresso;
        return proposta;
    } catch (const std::exception& ex) {
        // Rolled back by the transaction's end (a lost session cannot be told to).
        if (clienteNovo) c.ClienteId = 0;
        // GravacaoIncerta marks a commit whose outcome is unknown. Its message names the proposal
        // number so the row can be looked for.
        if (dynamic_cast<const GravacaoIncerta*>(&ex))
            mensagem += TextoGravacaoIncerta("pedido de venda", "a proposta " + std::to_string(proposta), ex.what());
        else
            mensagem += "Exception ao gravar agendamento [" + std::string(ex.what()) + "]";
        return -1;
    }
}

// Missing or non-object Cliente and Veiculo read as empty objects, so every field gets its default
// instead of failing.
void LePedido(const Value& parametros, TdmVeltraKorvane& dm, TVeiculoPedidoVenda& pedido) {
    pedido.setDataStr(TextoDaChave(parametros, "DataPedido"));
    pedido.vendedorCpf = TextoDaChave(parametros, "CpfVendedor");
    pedido.observacao = TextoDaChave(parametros, "Observacao");
    const Value vazio = Value::object();
    const Value* cliente = parametros.find("Cliente");
    if (!cliente || !cliente->isObject()) cliente = &vazio;
    TCliente& c = pedido.cliente;
    c.documento = TextoDaChave(*cliente, "CnpjCpf");
    // An existing buyer is found here by document. GravaPedidoVenda searches again only when none
    // was found.
    if (!c.documento.empty()) c.ClienteId = dm.BuscaClientePorDocumento(c.documento);
    c.nome = TextoDaChave(*cliente, "Nome");
    c.dddCelular = TextoDaChave(*cliente, "DddCelular");
    c.celular = TextoDaChave(*cliente, "Celular");
    c.dddTelefone = TextoDaChave(*cliente, "DddFixo");
    c.telefone = TextoDaChave(*cliente, "Fixo");
    c.email = TextoDaChave(*cliente, "Email");
    c.cep = TextoDaChave(*cliente, "Cep");
    c.numero = TextoDaChave(*cliente, "Numero");
    c.complemento = TextoDaChave(*cliente, "Complemento");
    const Value* veiculo = parametros.find("Veiculo");
    if (!veiculo || !veiculo->isObject()) veiculo = &vazio;
    Tveiculo& v = pedido.veiculo;
    v.placa = TextoDaChave(*veiculo, "Placa");
    v.chassi = TextoDaChave(*veiculo, "Chassi");
    v.descricao = TextoDaChave(*veiculo, "DescricaoVeiculo");
    v.cor = TextoDaChave(*veiculo, "Cor");
    v.combustivel = TextoDaChave(*veiculo, "Combustivel");
    v.portas = static_cast<int>(InteiroDaChave(*veiculo, "NumeroPortas", 0));
    v.cambio = static_cast<int>(InteiroDaChave(*veiculo, "Cambio", 0));
    // The regional number form uses a decimal comma.
    double valor = 0;
    const std::string texto = TextoDaChave(*veiculo, "ValorVenda");
    // The value is tried as is first, so "12.5" stays 12.5. Then the regional form is tried:
    // "12.345,67" loses its dots and takes a point, giving 12345.67. Text that fits neither gives
    // 0.
    if (!platform::text::tryToDouble(texto, valor) &&
        !platform::text::tryToDouble(platform::text::replaceAll(platform::text::replaceAll(texto, ".", ""), ",", "."), valor))
        valor = 0;
    v.valorVenda = valor;
}

}  // namespace

// Input errors and unknown proposals give status -1, StatusPedidoVenda "0" and the message.
std::string TdmVeltraKorvane::RetornaConsultaStatusPedidoVenda(const std::string& pParametros) {
    Value parametros = LeParametros(pParametros);
    Value resposta = Value::object();
    std::string mensagem;
    int empresa = 0;
    int revenda = 0;
    long long id = 0;
    try {
        id = InteiroDaChave(parametros, "IdPedidoVenda", 0);
        SeparaEmpresaRevenda(TextoDaChave(parametros, "empresaRevenda"), empresa, revenda);
        GravaLogEmpresaRevenda();
        // Both messages can accumulate, e.g. "EmpresaRevenda vazios! Id Proposta vazia! ".
        if (empresa == 0 || revenda == 0) mensagem = "EmpresaRevenda vazios! ";
        if (id == 0) mensagem += "Id Proposta vazia! ";
    } catch (const std::exception& e) {
        // A request it cannot read is answered with the failure alone.
        resposta.add("Resposta", "erro");
        resposta.add("exception", e.what());
        return Serializa(resposta);
    }
    try {
        long long status = -1;
        std::string situacao = "0";
        if (mensagem.empty()) {
            ResultSet rs = conVeltraKorvane().query("SELECT SITUACAO FROM VEI_PROPOSTA WHERE " + DaRevenda(empresa, revenda) +
                                                    " AND PROPOSTA = " + std::to_string(id));
            if (rs.eof()) {
                mensagem = "Não foi encontrado um Pedido de Venda com o id informado.";
            } else {
                // A situation outside the known codes gives status 0 with an empty state and
                // message.
                const Situacao s = SituacaoDaProposta(rs.asString(0));
                status = 0;
                situacao = s.status;
                mensagem = s.mensagem;
            }
        }
        Value r = Value::object();
        r.add("Status", Value::integer(status));
        Value mensagens = Value::array();
        mensagens.push(Value::string(mensagem));
        r.add("Mensagem", std::move(mensagens));
        resposta.add("Resposta", std::move(r));
        resposta.add("StatusPedidoVenda", situacao);
    } catch (const std::exception& e) {
        resposta.add("Resposta", "erro");
        resposta.add("exception", e.what());
    }
    return Serializa(resposta);
}

std::string TdmVeltraKorvane::RetornaConsultaEstoque(const std::string& pParametros) {
    Value parametros = LeParametros(pParametros);
    Value resposta = Value::object();
    std::string chassi;
    std::string tipo;
    bool placaSemVeiculo = false;
    int empresa = 0;
    int revenda = 0;
    try {
        chassi = TextoDaChave(parametros, "chassi");
        const std::string placa = TextoDaChave(parametros, "placa");
        // The type is upper-cased and later cut to its first letter, so "usados" becomes "U".
        tipo = platform::text::upperAscii(TextoDaChave(parametros, "veiculoTipo"));
        // A plate takes precedence over the chassis. It is resolved to its vehicle's chassis,
        // which then filters the stock.
        if (!placa.empty()) {
            chassi = BuscaVeiculoPorChassiPlaca(placa);
            placaSemVeiculo = chassi.empty();
        }
        // The branch comes from the cnpj key here, not from empresaRevenda.
        SeparaEmpresaRevenda(TextoDaChave(parametros, "cnpj"), empresa, revenda);
        GravaLogEmpresaRevenda();
        std::string mensagem;
        if (empresa == 0 || revenda == 0) mensagem = "EmpresaRevenda vazios! ";
        if (!tipo.empty() && (tipo[0] == 'T' || tipo[0] == 'U' || tipo[0] == 'N'))
            tipo = tipo.substr(0, 1);
        else
            mensagem += "veiculoTipo deve ser T(Todos) ou U(Usados) ou N(novos)! ";
        if (!mensagem.empty()) {
            resposta.add("Status", Value::integer(-1));
            // Input errors go out as a flat Status/Mensagem object, unlike the Resposta wrapper of
            // the stock reply.
            resposta.add("Mensagem", "[ " + mensagem + " ]");
            return Serializa(resposta);
        }
    } catch (const std::exception& e) {
        AdicionaErro(resposta, e);
        return Serializa(resposta);
    }
    return NaSaida(*this, [&](SaidaDeResposta& saida) {
        try {
            // A plate that names no vehicle finds nothing, not the whole stock.
            if (placaSemVeiculo)
                saida.Escreve(Serializa(RespostaEstoque("Nenhum veiculo encontrado!", Value::array())));
            else
                EscreveEstoquePedido(*this, saida, empresa, revenda, tipo, chassi);
        } catch (const std::exception& e) {
            if (!saida.Descarta()) throw;  // part of the stock has left: the reply is broken off
            Value erro = Value::object();
            Value r = Value::object();
            r.add("Status", Value::integer(-1));
            r.add("Mensagem", "[ \"Erro inesperado!\" ]");
            r.add("Exception", e.what());
            erro.add("resposta", std::move(r));
            saida.Escreve(Serializa(erro));
        }
    });
}

// All input checks run before any write, so their messages accumulate in one reply. Only then does
// GravaPedidoVenda open the transaction.
std::string TdmVeltraKorvane::GeracaoPedidoVenda(const std::string& pParametros) {
    Value parametros = LeParametros(pParametros);
    TVeiculoPedidoVenda pedido;
    Value resposta = Value::object();
    try {
        LePedido(parametros, *this, pedido);
        int empresa = 0;
        int revenda = 0;
        SeparaEmpresaRevenda(TextoDaChave(parametros, "Cnpj"), empresa, revenda);
        GravaLogEmpresaRevenda();
        pedido.cliente.Empresa = empresa;
        pedido.cliente.Revenda = revenda;
        std::string mensagem;
        pedido.vendedorId = BuscaVendedorPorCpf(conVeltraKorvane(), empresa, revenda, pedido.vendedorCpf);
        // A seller not found gives 0, which refuses the order.
        if (pedido.vendedorId == 0) mensagem += "Erro vendedor inexistente! ";
        // The chassis must name a known vehicle here. Whether it is in the channel's stock is
        // checked later, inside the transaction.
        if (pedido.veiculo.chassi.empty() || BuscaVeiculoPorChassiPlaca(pedido.veiculo.chassi).empty())
            mensagem += "Erro chassi inexistente! ";
        // BuscaCepPedido also fills the buyer's address, which the new buyer's row takes when one
        // is inserted.
        if (!BuscaCepPedido(*this, pedido)) mensagem += "Erro CEP inexistente! ";
        if (!mensagem.empty()) {
            resposta.add("status", Value::integer(-1));
            resposta.add("mensagem", mensagem);
            return Serializa(resposta);
        }
        const long long proposta = GravaPedidoVenda(*this, empresa, revenda, mensagem, pedido);
        // Status 0 with the proposal number on success, otherwise -1 with GravaPedidoVenda's
        // messages.
        resposta.add("status", Value::integer(proposta <= 0 ? -1 : 0));
        if (proposta > 0) resposta.add("proposta", Value::integer(proposta));
        resposta.add("mensagem", mensagem);
    } catch (const std::exception& e) {
        // Earlier members are dropped, so the failure reply holds only the status and the error.
        resposta = Value::object();
        resposta.add("status", Value::integer(-1));
        AdicionaErro(resposta, e);
    }
    return Serializa(resposta);
}

}  // namespace korvane
