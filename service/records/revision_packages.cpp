// Revision packages of a vehicle (from the maintenance cycles with one or three kits, from
// the revision kits or from the parts-and-service portal) and the service kits of a vehicle
// type code, each kit valued from the DMS's labour and parts prices.
#include <optional>

#include "data_module.h"
#include "integration/portal_client.h"
#include "log/log_excerpt.h"
#include "operation_form.h"
#include "records/reply_rows.h"
#include "records/sql_values.h"
#include "text/encoding.h"
#include "utility_routines.h"

namespace korvane {

namespace {

using platform::db::Connection;
using platform::db::ResultSet;

// Totals of one kit. pecas is the parts value, servico the labour value (price times time, summed
// over service lines) and tempo the summed time of its services.
struct ValoresKit {
    double pecas = 0;
    double servico = 0;
    double tempo = 0;
};

// One part of a kit, for the service packages' lists.
struct PecaKit {
    // Stock item code of the part, read from ITEM_ESTOQUE.
    std::string item;
    std::string descricao;
    // Quantity of the part in the kit, read from QUANTIDADE.
    double quantidade = 0;
};

// Which price the kit's one-letter flag picks. The revision packages and the service
// packages read the flag the other way round; both readings are the DMS's.
enum class Leitura { Revisao, PacoteServico };

// The kit's labour and parts, uncut. Without the kit's row everything stays 0.
ValoresKit ValoresDoKit(Connection& con, int empresa, int revenda, const std::string& kit, Leitura leitura,
                        std::vector<PecaKit>* pecas = nullptr) {
    ValoresKit v;
    // Kit codes are numbers and go in unquoted.
    const std::optional<std::string> k = NumeroSQL(kit);
    // A kit code that is not a number gives zeros without touching the database.
    if (!k) return v;
    const std::string e = std::to_string(empresa);
    // The kit is looked up by company only; the revenda matters just for the labour fallback
    // below.
    ResultSet f = con.query("SELECT CALCULA_PRECO FROM PEC_KIT WHERE EMPRESA = " + e + " AND KIT = " + *k);
    if (f.eof()) return v;
    const std::string flag = f.asString(0);
    // Both choices flip with the reading. Flag P under Revisao gives labour from the service
    // catalogue and parts at the kit's price; under PacoteServico the same flag gives kit labour
    // prices and public part prices. A flag other than A, S or P sets both to false under Revisao
    // and both to true under PacoteServico.
    const bool precoDoKit = (flag == "A" || flag == "S") == (leitura == Leitura::Revisao);
    const bool pecaDoKit = (flag == "A" || flag == "P") == (leitura == Leitura::Revisao);

    ResultSet mo;
    // These are the kit's own labour prices; service lines priced at zero or below are left out.
    if (precoDoKit) {
        mo = con.query("SELECT UNIDADE_TEMPO TEMPO, VAL_UNITARIO PRECOUNIT FROM PEC_KIT_SERVICO WHERE EMPRESA = " + e +
                       " AND KIT = " + *k + " AND VAL_UNITARIO > 0");
    } else {
        // These are the catalogue prices of the kit's services, again keeping only lines with a
        // positive price.
        mo = con.query("SELECT PKS.UNIDADE_TEMPO TEMPO, OS.VAL_SERVICO_UNITARIO PRECOUNIT FROM PEC_KIT_SERVICO PKS "
                       "INNER JOIN OFI_SERVICO OS ON (OS.EMPRESA = PKS.EMPRESA AND OS.SERVICO = PKS.SERVICO) WHERE "
                       "PKS.EMPRESA = " + e + " AND PKS.KIT = " + *k + " AND OS.VAL_SERVICO_UNITARIO > 0");
        // This runs only when no service of the kit has a positive catalogue price. Each kit
        // service line is then priced at PRC_PUBLICO of the default policy (POLITICA_PADRAO) of
        // this company and revenda.
        if (mo.eof())
            mo = con.query("SELECT PKS.UNIDADE_TEMPO TEMPO, PP.PRC_PUBLICO PRECOUNIT FROM PEC_KIT_SERVICO PKS "
                           "INNER JOIN OFI_PARAMETRO PAR ON (PAR.EMPRESA = PKS.EMPRESA) INNER JOIN OFI_POLITICA_PRECO PP "
                           "ON (PP.EMPRESA = PAR.EMPRESA AND PP.REVENDA = PAR.REVENDA AND PP.POLITICA_PRECO = "
                           "PAR.POLITICA_PADRAO) WHERE PKS.KIT = " + *k + " AND PAR.EMPRESA = " + e +
                           " AND PAR.REVENDA = " + std::to_string(revenda));
    }
    for (; !mo.eof(); mo.next()) {
        // Column 1 is the unit price and column 0 the time. Lines of 1.5 at 80 and 0.5 at 60 give
        // servico 150 and tempo 2.
        v.servico += mo.asFloat(1) * mo.asFloat(0);
        v.tempo += mo.asFloat(0);
    }
    ResultSet pc = con.query(
        "SELECT PPK.QUANTIDADE QTD, PPK.VAL_UNITARIO PRECOKIT, PPK.ITEM_ESTOQUE IDESTOQUE, PIE.DES_ITEM_ESTOQUE "
        "DESCESTOQUE, PIE.PRECO_PUBLICO_ATUAL PRECOPUBLICO FROM PEC_PECAS_KIT PPK INNER JOIN PEC_ITEM_ESTOQUE PIE ON "
        "(PIE.EMPRESA = PPK.EMPRESA AND PIE.ITEM_ESTOQUE = PPK.ITEM_ESTOQUE) WHERE PPK.EMPRESA = " + e +
        " AND PPK.KIT = " + *k);
    for (; !pc.eof(); pc.next()) {
        // Column 1 is the kit's unit price and column 4 the item's current public price; 2 parts
        // at 35.5 add 71. The part list is filled whichever price is used.
        v.pecas += pc.asFloat(0) * pc.asFloat(pecaDoKit ? 1 : 4);
        if (pecas) pecas->push_back({pc.asString(2), pc.asString(3), pc.asFloat(0)});
    }
    return v;
}

// Revision packages cut each value to two decimals before "valor" is their sum.
ValoresKit CalculaValoresKit(Connection& con, int empresa, int revenda, const std::string& kit) {
    ValoresKit v = ValoresDoKit(con, empresa, revenda, kit, Leitura::Revisao);
    return {TruncaDecimais(2, v.pecas), TruncaDecimais(2, v.servico), TruncaDecimais(2, v.tempo)};
}

// valor adds parts and labour, and tempo is the time. With prefix kit2 the members become
// kit2Valor and kit2Tempo.
void AdicionaValores(Value& p, const ValoresKit& v, const std::string& prefixo = {}) {
    p.add(prefixo.empty() ? "valor" : prefixo + "Valor", Value::number(v.pecas + v.servico));
    p.add(prefixo.empty() ? "tempo" : prefixo + "Tempo", Value::number(v.tempo));
}

// In the cycle search, a zero model year adds no year filter, and a zero company or revenda is
// replaced by the module's own.
struct PedidoRevisoes {
    int empresa = 0;
    int revenda = 0;
    std::string marca;
    std::string codigoModelo;
    std::string chassi;
    long long anoModelo = 0;
    long long anoFabricacao = 0;
};

// Packages of the maintenance cycles: the vehicle's pending revisions with a chassis, else
// the model's cycle; one kit or three per revision.
Value PacotesRevisaoCiclo(TdmVeltraKorvane& dm, PedidoRevisoes p, bool tresKits) {
    Connection& con = dm.conVeltraKorvane();
    if (p.empresa == 0) p.empresa = dm.Empresa();
    if (p.revenda == 0) p.revenda = dm.Revenda();
    std::string marca = p.marca;
    // The brand is looked up only when the request gives none. It is used only by the model search
    // below; the chassis search ignores it.
    if (marca.empty())
        marca = PrimeiroTexto(con.query("SELECT MARCA FROM GER_REVENDA WHERE EMPRESA = " + std::to_string(p.empresa) +
                                        " AND REVENDA = " + std::to_string(p.revenda)));
    // With three kits, the kit columns take positions 5 to 7 instead of 5 alone, which shifts
    // every later column by two.
    const std::string kits = tresKits ? "TPI.KIT, TPI.KIT_02, TPI.KIT_03" : "TPI.KIT";
    std::string sql;
    // With a chassis, only its revisions not yet done (no DTA_REALIZACAO) are listed, from the
    // cycle whose year range holds the vehicle's model year. The requested model and brand play no
    // part, and the rows come unordered.
    if (!p.chassi.empty()) {
        sql = "SELECT OFS.MODELO, OCM.DESCRICAO, CTP.DESCRICAO, TPI.KM, TPI.MAODEOBRA, " + kits +
              ", ORS.TIPO_REVISAO_SERVICO, ORS.DES_REVISAO_SERVICO, OFP.CHASSI, OFP.TIPO_REVISAO, OFP.DTA_REALIZACAO, "
              "OFS.ANO_FABRICACAO, OFS.ANO_MODELO, CMA.ANO_INI, CMA.ANO_FIM, OCM.MODELO, TPI.TIPO_REVISAO_SERVICO "
              "FROM OFI_FICHA_PERIODICOS OFP INNER JOIN OFI_FICHA_SEGUIMENTO OFS ON (OFS.CHASSI = OFP.CHASSI) "
              "INNER JOIN OFI_CICLO_MODELO OCM ON (OCM.MODELO = OFS.MODELO) INNER JOIN OFI_CICLO_MODELO_ANO CMA ON "
              "(CMA.ID_CICLO_MODELO = OCM.ID AND OFS.ANO_MODELO BETWEEN CMA.ANO_INI AND CMA.ANO_FIM) INNER JOIN "
              "OFI_CICLO_TAB_PERIODICOS CTP ON (CTP.ID = CMA.ID_PERIODICO) INNER JOIN OFI_CICLO_TAB_PERIODICOS_ITENS TPI "
              "ON (TPI.ID_CICLO_TAB_PERIODICO = CTP.ID AND OFP.TIPO_REVISAO = TPI.TIPO_REVISAO_SERVICO) INNER JOIN "
              "OFI_REVISAO_SERVICO ORS ON (ORS.TIPO_REVISAO_SERVICO = TPI.TIPO_REVISAO_SERVICO) WHERE "
              "OFP.DTA_REALIZACAO IS NULL AND OFP.CHASSI = " + TextoSQL(p.chassi, con.kind());
    } else {
        // The model search selects the same first columns in the same order as the chassis search,
        // so the loop below reads both the same way.
        sql = "SELECT OCM.MODELO, OCM.DESCRICAO, CTP.DESCRICAO, TPI.KM, TPI.MAODEOBRA, " + kits +
              ", ORS.TIPO_REVISAO_SERVICO, ORS.DES_REVISAO_SERVICO FROM OFI_CICLO_MODELO OCM INNER JOIN "
              "OFI_CICLO_MODELO_ANO CMA ON (CMA.ID_CICLO_MODELO = OCM.ID) INNER JOIN OFI_CICLO_TAB_PERIODICOS CTP ON "
              "(CTP.ID = CMA.ID_PERIODICO) INNER JOIN OFI_CICLO_TAB_PERIODICOS_ITENS TPI ON "
              "(TPI.ID_CICLO_TAB_PERIODICO = CTP.ID) INNER JOIN OFI_REVISAO_SERVICO ORS ON (ORS.TIPO_REVISAO_SERVICO = "
              "TPI.TIPO_REVISAO_SERVICO) LEFT OUTER JOIN PEC_KIT PK ON (PK.EMPRESA = TPI.EMPRESA_KIT AND PK.KIT = "
              "TPI.KIT) WHERE OCM.MODELO = " + TextoSQL(p.codigoModelo, con.kind());
        if (p.anoModelo > 0) sql += " AND " + std::to_string(p.anoModelo) + " BETWEEN CMA.ANO_INI AND CMA.ANO_FIM";
        if (!marca.empty()) sql += " AND OCM.MARCA = " + TextoSQL(marca, con.kind());
        // Positions 3 and 4 are the cycle table's description and the revision mileage.
        sql += " ORDER BY 3, 4";
    }
    ResultSet rs = con.query(sql);
    // Index of the revision type code: 6 after a single kit at 5, and 8 after kits at 5, 6 and 7.
    // Its description follows at the next index.
    const std::size_t depoisDosKits = tresKits ? 8 : 6;
    // The store id is company dot revenda, for example 1.3.
    const std::string idLoja = std::to_string(p.empresa) + "." + std::to_string(p.revenda);
    Value pacotes = Value::array();
    for (; !rs.eof(); rs.next()) {
        Value pc = Value::object();
        pc.add("idLoja", idLoja);
        pc.add("codigo", rs.asString(depoisDosKits));
        pc.add("descricao", rs.asString(depoisDosKits + 1));
        pc.add("codigoModeloVeiculo", rs.asString(0));
        pc.add("descricaoModeloVeiculo", rs.asString(1));
        if (!tresKits) {
            const std::string kit = rs.asString(5);
            // An empty kit column gives zero values and runs no kit queries.
            const ValoresKit v = kit.empty() ? ValoresKit{} : CalculaValoresKit(con, p.empresa, p.revenda, kit);
            AdicionaValores(pc, v);
            pc.add("km", rs.asString(3));
            pc.add("kit", kit);
            pc.add("valorPecas", Value::number(v.pecas));
            pc.add("valorServico", Value::number(v.servico));
        } else {
            pc.add("km", rs.asString(3));
            // Each kit writes its code and values under kit1, kit2 or kit3, for example kit2,
            // kit2Valor, kit2Tempo, kit2ValorPecas and kit2ValorServico.
            for (int i = 0; i < 3; ++i) {
                const std::string kit = rs.asString(5 + i);
                const std::string nome = "kit" + std::to_string(i + 1);
                const ValoresKit v = kit.empty() ? ValoresKit{} : CalculaValoresKit(con, p.empresa, p.revenda, kit);
                pc.add(nome, kit);
                AdicionaValores(pc, v, nome);
                pc.add(nome + "ValorPecas", Value::number(v.pecas));
                pc.add(nome + "ValorServico", Value::number(v.servico));
            }
        }
        pacotes.push(std::move(pc));
    }
    return pacotes;
}

// Packages of the active revision kits of the model and years (the chassis's when given).
Value PacotesRevisaoKit(TdmVeltraKorvane& dm, const PedidoRevisoes& p) {
    Connection& con = dm.conVeltraKorvane();
    std::string modelo = p.codigoModelo;
    std::string anoModelo = std::to_string(p.anoModelo);
    std::string anoFabricacao = std::to_string(p.anoFabricacao);
    // With a chassis, its record with the highest current mileage supplies the model and years,
    // replacing the request's. An unknown chassis keeps the request's values.
    if (!p.chassi.empty()) {
        ResultSet f = con.query("SELECT MODELO, ANO_FABRICACAO, ANO_MODELO FROM OFI_FICHA_SEGUIMENTO OFS WHERE CHASSI = " +
                                TextoSQL(p.chassi, con.kind()) + " ORDER BY OFS.KM_ATUAL DESC");
        if (!f.eof()) {
            modelo = f.asString(0);
            anoFabricacao = f.asString(1);
            anoModelo = f.asString(2);
        }
    }
    // Only active kits of type R of the company are taken, joined to their vehicle model for its
    // description.
    std::string sql =
        "SELECT PKT.KIT, PKT.DES_KIT, PKT.CALCULA_PRECO, VMD.MODELO, VMD.DES_MODELO, PKT.KILOMETRAGEM FROM PEC_KIT PKT "
        "INNER JOIN VEI_MODELO VMD ON (VMD.EMPRESA = PKT.EMPRESA AND VMD.MODELO = PKT.MODELO_VEICULO) WHERE "
        "PKT.KIT_ATIVO = 'S' AND PKT.EMPRESA = " + std::to_string(p.empresa) + " AND PKT.TIPO = 'R'";
    // Without a model, every active revision kit of the company qualifies, within the year
    // filters.
    if (!modelo.empty()) sql += " AND PKT.MODELO_VEICULO = " + TextoSQL(modelo, con.kind());
    // The years are numbers from the request or the vehicle's record.
    if (const auto ano = NumeroSQL(anoModelo)) sql += " AND (PKT.ANO_MODELO IS NULL OR PKT.ANO_MODELO = " + *ano + ")";
    if (const auto ano = NumeroSQL(anoFabricacao))
        sql += " AND (PKT.ANO_FABRICACAO IS NULL OR PKT.ANO_FABRICACAO = " + *ano + ")";
    ResultSet rs = con.query(sql);
    Value pacotes = Value::array();
    // With no kit, the list holds a single message string rather than package objects.
    if (rs.eof()) pacotes.push(Value::string("Nenhum kit encontrado!"));
    const std::string idLoja = std::to_string(p.empresa) + "." + std::to_string(p.revenda);
    for (; !rs.eof(); rs.next()) {
        const ValoresKit v = CalculaValoresKit(con, p.empresa, p.revenda, rs.asString(0));
        Value pc = Value::object();
        pc.add("idLoja", idLoja);
        pc.add("codigo", rs.asString(0));
        pc.add("descricao", rs.asString(1));
        // Model and years are echoed from the request or the chassis record, not from the kit's
        // row.
        pc.add("codigoModeloVeiculo", modelo);
        pc.add("anoModelo", anoModelo);
        pc.add("anoFabricacao", anoFabricacao);
        pc.add("descricaoModeloVeiculo", rs.asString(4));
        AdicionaValores(pc, v);
        pc.add("km", rs.asString(5));
        pc.add("kit", rs.asString(0));
        pc.add("valorPecas", Value::number(v.pecas));
        pc.add("valorServico", Value::number(v.servico));
        pacotes.push(std::move(pc));
    }
    return pacotes;
}

// The chassis and the result go to the module log as excerpts. teste calls TestaSarvo instead of
// looking the chassis up with BuscaChassiSarvo.
Value PopulaRevisoesPorSarvo(TdmVeltraKorvane& dm, const PedidoRevisoes& p, bool teste) {
    dm.GravaLogVeltraKorvane("Inicio PopulaRevisoesPorSarvo " + TrechoParaLog(p.chassi));
    Tsarvo sarvo = Tsarvo::DoModulo(dm);
    sarvo.Empresa = p.empresa;
    sarvo.Revenda = p.revenda;
    Value pacotes = teste ? sarvo.TestaSarvo() : sarvo.BuscaChassiSarvo(p.chassi, "");
    dm.GravaLogVeltraKorvane("Final PopulaRevisoesPorSarvo " + TrechoParaLog(p.chassi) + " pacotes " +
                             TrechoParaLog(pacotes));
    return pacotes;
}

// Only a stored S counts. With no parameter row the text is empty, so the result is false.
bool UtilizaSarvo(TdmVeltraKorvane& dm, int empresa, int revenda) {
    return PrimeiroTexto(dm.conSQLConnetion().query("SELECT UTILIZA_SARV FROM GER_PARAMETRO_SARV WHERE EMPRESA = " +
                                                     std::to_string(empresa) + " AND REVENDA = " +
                                                     std::to_string(revenda))) == "S";
}

}  // namespace

std::string TdmVeltraKorvane::RetornaPacotesRevisoes(const std::string& pParametros) {
    Value parametros = LeParametros(pParametros);
    PedidoRevisoes p;
    p.marca = TextoDaChave(parametros, "marca");
    p.codigoModelo = TextoDaChave(parametros, "codigoModelo");
    p.anoModelo = InteiroDaChave(parametros, "anoModelo", 0);
    p.anoFabricacao = InteiroDaChave(parametros, "anoFabricacao", 0);
    const std::string tipoBusca = platform::text::upperAscii(TextoDaChave(parametros, "tipoBusca"));
    p.chassi = TextoDaChave(parametros, "chassi");
    std::string mensagem;
    std::string status;
    // Every failed check appends to one message, and any message stops the request before a
    // package query runs.
    if (p.chassi.empty() && p.codigoModelo.empty()) {
        mensagem += " Erro Chassi e Código Modelo vazios, necessario um deles para continuar. ";
        status = "-1";
    }
    // The chassis must exist in the vehicle records. This check runs before company and revenda
    // are read and does not depend on them.
    if (!p.chassi.empty() && BuscaVeiculoPorChassiPlaca(p.chassi).empty()) {
        mensagem += " Erro Chassi inexistente na Ficha de Seguimento. ";
        status = "-2";
    }
    SeparaEmpresaRevenda(TextoDaChave(parametros, "empresaRevenda"), p.empresa, p.revenda);
    GravaLogEmpresaRevenda();
    // Any tipoBusca containing SARVO, TESTASARVO included, needs the revenda's SARVO flag. This
    // message sets no status, so status stays as the checks above left it, empty if none failed.
    if (tipoBusca.find("SARVO") != std::string::npos && !UtilizaSarvo(*this, p.empresa, p.revenda))
        mensagem += " Empresa/Revenda não utiliza SARVO, usar outro tipoBusca. ";
    Value resposta = Value::object();
    if (!mensagem.empty()) {
        resposta.add("resposta", mensagem);
        resposta.add("status", status);
        return Serializa(resposta);
    }
    try {
        // An empty tipoBusca means the one-kit cycle search. A value matching none of the branches
        // returns an empty object.
        if (tipoBusca.empty())
            resposta.add("revisoes", PacotesRevisaoCiclo(*this, p, false));
        else if (tipoBusca == "KIT")
            resposta.add("revisoes", PacotesRevisaoKit(*this, p));
        else if (tipoBusca == "CICLO3KITS")
            resposta.add("revisoes", PacotesRevisaoCiclo(*this, p, true));
        else if (tipoBusca == "SARVO" || tipoBusca == "TESTASARVO") {
            resposta.add("revisoes", PopulaRevisoesPorSarvo(*this, p, tipoBusca == "TESTASARVO"));
            // The portal's texts, held to the outside-reply limit as they would leave.
            return SerializaNoLimite(resposta, TamanhoMaximoResposta());
        }
    } catch (const std::exception& e) {
        // A failure anywhere, the portal path included, replaces the whole reply with the error
        // and status 0.
        resposta = Value::object();
        AdicionaErro(resposta, e);
        resposta.add("status", "0");
    }
    return Serializa(resposta);
}

std::string TdmVeltraKorvane::RetornaPacoteServico(const std::string& pParametros) {
    Value parametros = LeParametros(pParametros);
    Value resposta = Value::object();
    try {
        int empresa = 0;
        int revenda = 0;
        SeparaEmpresaRevenda(TextoDaChave(parametros, "empresaRevenda"), empresa, revenda);
        GravaLogEmpresaRevenda();
        // A missing anoMod gives 0 and no year filter; only a positive year narrows the kits.
        const long long anoMod = TemChave(parametros, "anoMod") ? InteiroDaChave(parametros, "anoMod", -1) : 0;
        const std::string modelo = TextoDaChave(parametros, "modelo");
        std::string tipo = platform::text::upperAscii(TextoDaChave(parametros, "tipoServ"));
        const std::string servico = platform::text::trim(TextoDaChave(parametros, "servico"));
        const std::string katashiki = TextoDaChave(parametros, "katashiki");
        if (tipo.empty()) {
            resposta.add("resposta", "Necessario informar tipo servico.");
            return Serializa(resposta);
        }
        // S and K both ask for the kits of type K.
        if (tipo == "S") tipo = "K";
        Connection& con = conVeltraKorvane();
        Value servicos = Value::array();
        std::string valido = "False";
        // The katashiki must name a vehicle model; otherwise servicos stays empty and valid is
        // False.
        ResultSet m = con.query("SELECT MODELO FROM VEI_MODELO WHERE MODELO_KATASHIKI = " + TextoSQL(katashiki, con.kind()));
        if (!m.eof()) {
            const std::string modeloKatashiki = m.asString(0);
            std::string sql;
            // K kits are filtered by company and type only. R kits are also filtered by the
            // optional model, year and description text.
            if (tipo == "R" || tipo == "K") {
                sql = "SELECT KIT, DES_KIT, CALCULA_PRECO FROM PEC_KIT WHERE KIT_ATIVO = 'S' AND EMPRESA = " +
                      std::to_string(empresa) + " AND TIPO = " + TextoSQL(tipo, con.kind());
                if (tipo == "R") {
                    if (!modelo.empty()) sql += " AND MODELO_VEICULO = " + TextoSQL(modelo, con.kind());
                    if (anoMod > 0) sql += " AND ANO_MODELO = " + std::to_string(anoMod);
                    if (!servico.empty()) sql += " AND DES_KIT LIKE " + TextoSQL("%" + servico + "%", con.kind());
                    // R kits always keep to the katashiki's model, so a modelo that differs from
                    // it matches nothing.
                    sql += " AND MODELO_VEICULO = " + TextoSQL(modeloKatashiki, con.kind());
                }
            }
            // Another kind leaves the statement empty, and the database refuses it.
            ResultSet kits = con.query(sql);
            for (; !kits.eof(); kits.next()) {
                // valid turns True as soon as one kit is found.
                valido = "True";
                std::vector<PecaKit> pecas;
                // The service reading flips the kit flag, and the kit's part list comes back in
                // pecas.
                const ValoresKit v = ValoresDoKit(con, empresa, revenda, kits.asString(0), Leitura::PacoteServico, &pecas);
                Value e = Value::object();
                e.add("katashiki", katashiki);
                e.add("modelo", modeloKatashiki);
                e.add("idServ", kits.asString(0));
                e.add("descricao", kits.asString(1));
                e.add("precoMo", Value::number(TruncaDecimais(2, v.servico)));
                // The time is multiplied by 60 and cut to a whole number: 1.5 gives 90.
                e.add("tempara", Value::number(TruncaDecimais(0, v.tempo * 60)));
                e.add("precoPeca", Value::number(TruncaDecimais(2, v.pecas)));
                // The total is cut from the uncut sum, so it can differ by a cent from precoMo
                // plus precoPeca.
                e.add("precoTotal", Value::number(TruncaDecimais(2, v.servico + v.pecas)));
                Value itens = Value::array();
                Value descricoes = Value::array();
                Value quantidades = Value::array();
                // These are three parallel arrays: the i-th code, description and quantity belong
                // to the same part.
                for (const PecaKit& pc : pecas) {
                    itens.push(Value::string(pc.item));
                    descricoes.push(Value::string(pc.descricao));
                    quantidades.push(Value::number(pc.quantidade));
                }
                e.add("pecas", std::move(itens));
                e.add("descricaoPecas", std::move(descricoes));
                e.add("qtdPecas", std::move(quantidades));
                servicos.push(std::move(e));
            }
        }
        resposta.add("servicos", std::move(servicos));
        resposta.add("valid", valido);
    } catch (const std::exception& e) {
        // On error the reply keeps only the error, without servicos or valid.
        resposta = Value::object();
        AdicionaErro(resposta, e);
    }
    return Serializa(resposta);
}

}  // namespace korvane
