// Vehicle reads: one vehicle, a customer's vehicles, stock and prices, mileage, last
// revision and wash flag.
#include <initializer_list>

#include "data_module.h"
#include "list_frame.h"
#include "operation_form.h"
#include "records/branch_operation.h"
#include "records/customer_lookup.h"
#include "records/reply_rows.h"
#include "records/sql_values.h"
#include "records/vehicle_lookup.h"

namespace korvane {

namespace {

using platform::db::ResultSet;

// One object per row, the columns as texts under pMembros in order; the list goes under
// pLista, or "resposta": pVazio when there is no row.
void AdicionaLinhas(Value& resposta, ResultSet& rs, std::initializer_list<const char*> pMembros, const char* pLista,
                    const char* pVazio) {
    // Every column goes out as text through LinhasComoTexto, so numeric columns such as the
    // revision mileage reply as strings, e.g. "20000".
    AdicionaListaOuVazio(resposta, LinhasComoTexto(rs, pMembros), pLista, pVazio);
}

// Columns of the stock, in reply order.
const char* const kMembrosEstoque[] = {"marca", "familia", "modelo", "cor", "combustivel", "usado",
                                       "anofabricacao", "anomodelo", "fantasia", "endereco", "chassi"};

// The situations text is pasted as-is between the parentheses of IN (...). It must already be a
// formatted SQL list, and an empty one would make the statement invalid. Columns 0 to 10 follow
// kMembrosEstoque. With comPreco, VALORVENDA is column 11, which EstoqueOuPrecos reads with
// asFloat(11).
std::string SqlEstoque(bool comPreco, int empresa, const std::string& situacoes) {
    std::string sql =
        "select GM.NOME_MARCA, VF.DES_FAMILIA, VM.DES_MODELO, VC.DES_COR, VCOM.DES_COMBUSTIVEL, VV.NOVO_USADO, "
        "OFS.ANO_FABRICACAO, OFS.ANO_MODELO, GR.NOME_FANTASIA, GR.ENDERECO, VV.CHASSI";
    // Worked example: a new vehicle with public price 100000, paint surcharge 2000 and two options
    // at 500 each sells at 100000 + 2000 + 2×500 = 103000. A vehicle marked 'U' takes
    // PRECO_CONCESSIONARIA alone.
    if (comPreco)
        // Used: the dealer's price. New: public price, paint surcharge and options, each
        // from the model edition first, then the model.
        sql +=
            ", case when VV.NOVO_USADO = 'U' then VV.PRECO_CONCESSIONARIA else "
            "coalesce(VME.PRECO_PUBLICO, VM.PRECO_PUBLICO, 0) + "
            "(case OFS.TIPO_PINTURA when 'M' then coalesce(VME.VAL_PINTURA_M, VM.VAL_PINTURA_M, 0) "
            "when 'P' then coalesce(VME.VAL_PINTURA_M, VM.VAL_PINTURA_P, 0) "
            "when 'E' then coalesce(VME.VAL_PINTURA_M, VM.VAL_PINTURA_E, 0) else 0 end) + "
            "coalesce((select sum(coalesce(F.VAL_OPCIONAL, E.VAL_OPCIONAL, M.VAL_OPCIONAL)) "
            "from OFI_FICHA_OPCIONAL F "
            "inner join OFI_FICHA_SEGUIMENTO S on (S.EMPRESA = F.EMPRESA and S.CHASSI = F.CHASSI) "
            "inner join VEI_OPCIONAL_MODELO M on (M.EMPRESA = F.EMPRESA and M.MODELO = F.MODELO and M.OPCIONAL = F.OPCIONAL) "
            "inner join VEI_OPCIONAL O on (O.OPCIONAL = F.OPCIONAL) "
            "left outer join VEI_OPCIONAL_MODELO_EDICAO E on (E.EMPRESA = F.EMPRESA and E.MODELO = F.MODELO and "
            "E.OPCIONAL = F.OPCIONAL and E.ANO_MODELO = S.ANO_MODELO and E.EDICAO = S.EDICAO) "
            "where F.EMPRESA = OFS.EMPRESA and F.CHASSI = OFS.CHASSI), 0) end VALORVENDA";
    // All joins except the model edition are inner, so a vehicle missing its model, branch,
    // colour, follow-up sheet, fuel, family or brand row is left out. A missing edition only sends
    // the coalesces to the model's values.
    sql +=
        " from VEI_VEICULO VV "
        "inner join VEI_MODELO VM on (VM.EMPRESA = VV.EMPRESA and VM.MODELO = VV.MODELO) "
        "inner join GER_REVENDA GR on (GR.EMPRESA = VV.EMPRESA and GR.REVENDA = VV.REVENDA_ORIGEM) "
        "inner join VEI_COR VC on (VC.EMPRESA = VV.EMPRESA and VC.COR = VV.COR) "
        "inner join OFI_FICHA_SEGUIMENTO OFS on (OFS.CHASSI = VV.CHASSI) "
        "inner join VEI_COMBUSTIVEL VCOM on (VCOM.COMBUSTIVEL = OFS.COMBUSTIVEL) "
        "inner join VEI_FAMILIA VF on (VF.EMPRESA = VM.EMPRESA and VF.FAMILIA = VM.FAMILIA) "
        "inner join GER_MARCA GM on (GM.MARCA = VF.MARCA) "
        "left outer join VEI_MODELO_EDICAO VME on (VME.EMPRESA = OFS.EMPRESA and VME.MODELO = OFS.MODELO and "
        "VME.ANO_MODELO = OFS.ANO_MODELO and VME.EDICAO = OFS.EDICAO) "
        "where VV.EMPRESA = " + std::to_string(empresa) + " and VV.SITUACAO in (" + situacoes + ")";
    // Only the company filters the rows; the branch plays no part beyond the situations the caller
    // chose.
    return sql;
}

}  // namespace

// Found or not is decided by the chassis BuscaVeiculoPorChassiPlaca returns. Any exception from
// the look-up becomes the error reply, so a serialized object always comes back.
std::string TdmVeltraKorvane::RetornaDadosVeiculo(const std::string& pChassiPlaca) {
    GravaLogEmpresaRevenda();
    Value resposta = Value::object();
    try {
        DadosVeiculo v;
        // An empty chassis means no row. In that case v was never filled, so none of its fields
        // are read.
        if (BuscaVeiculoPorChassiPlaca(pChassiPlaca, &v).empty()) {
            resposta.add("resposta", "veículo não localizado");
        } else {
            Value veiculo = Value::object();
            veiculo.add("chassi", v.chassi);
            veiculo.add("placa", v.placa);
            veiculo.add("codmodelo", v.codModelo);
            veiculo.add("modelo", v.modelo);
            veiculo.add("codcor", v.codCor);
            veiculo.add("cor", v.cor);
            veiculo.add("familia", v.familia);
            // The reply key dataatual carries DTA_ATUALIZACAO_KM as the look-up returned it, e.g.
            // 10/06/2024 09:30:00.
            veiculo.add("dataatual", v.dataAtualizacaoKm);
            veiculo.add("kmatual", v.kmAtual);
            resposta.add("veiculo", std::move(veiculo));
        }
    } catch (const std::exception& e) {
        AdicionaErro(resposta, e);
    }
    return Serializa(resposta);
}

// The customer is found first. Only if that succeeds are the customer's current vehicles listed,
// sorted by plate.
std::string TdmVeltraKorvane::RetornaVeiculosCliente(const std::string& pCPFCNPJ) {
    GravaLogEmpresaRevenda();
    Value resposta = Value::object();
    try {
        DadosCliente c;
        // n is used below as OFP.CLIENTE, i.e. the customer code; zero or less is treated as no
        // customer.
        const long long n = BuscaClientePorDocumento(pCPFCNPJ, &c);
        // This early return is inside the try, so the reply holds only the not-found message and
        // no cliente object.
        if (n <= 0) {
            resposta.add("resposta", "documento cliente não localizado");
            return Serializa(resposta);
        }
        Value cliente = Value::object();
        cliente.add("codigo", Value::integer(c.codigo));
        cliente.add("documento", c.documento);
        cliente.add("nome", c.nome);
        cliente.add("telefone", c.telefone);
        // The customer is added before the vehicle query runs. An exception from that query is
        // added by AdicionaErro to this same reply, next to the customer.
        resposta.add("cliente", std::move(cliente));

        // Only rows with PROPRIETARIO_ATUAL = 'S' count, so a former owner gets an empty list.
        // ORDER BY 3 sorts by OFS.PLACA.
        ResultSet rs = conVeltraKorvane().query(
            "SELECT OFP.CLIENTE, OFP.CHASSI, OFS.PLACA, OFS.MODELO, OFS.ANO_FABRICACAO, OFS.ANO_MODELO, VMO.DES_MODELO, "
            "VCO.DES_COR, VFM.DES_FAMILIA, VFM.MARCA FROM OFI_FICHA_PROPRIETARIO OFP "
            "INNER JOIN OFI_FICHA_SEGUIMENTO OFS ON (OFP.CHASSI = OFS.CHASSI) "
            "LEFT OUTER JOIN VEI_MODELO VMO ON (OFS.EMPRESA = VMO.EMPRESA AND OFS.MODELO = VMO.MODELO) "
            "LEFT JOIN VEI_FAMILIA VFM ON (VFM.EMPRESA = VMO.EMPRESA AND VFM.FAMILIA = VMO.FAMILIA) "
            "LEFT OUTER JOIN VEI_COR VCO ON (OFS.EMPRESA = VCO.EMPRESA AND OFS.COR = VCO.COR) "
            "WHERE OFP.PROPRIETARIO_ATUAL = 'S' AND OFP.CLIENTE = " + std::to_string(n) + " ORDER BY 3");
        Value veiculos = Value::array();
        // Column 0 (CLIENTE) is selected but never read; the indices below follow the SELECT list.
        for (; !rs.eof(); rs.next()) {
            Value v = Value::object();
            v.add("chassi", rs.asString(1));
            v.add("placa", rs.asString(2));
            v.add("codmodelo", rs.asString(3));
            v.add("modelo", rs.asString(6));
            // The two years are the only numeric members; every other column stays text.
            v.add("anofab", Value::integer(rs.asInteger(4)));
            v.add("anomod", Value::integer(rs.asInteger(5)));
            v.add("cor", rs.asString(7));
            v.add("familia", rs.asString(8));
            v.add("marca", rs.asString(9));
            veiculos.push(std::move(v));
        }
        // veiculos is always present, as [] when the customer has no current vehicle.
        resposta.add("veiculos", std::move(veiculos));
    } catch (const std::exception& e) {
        AdicionaErro(resposta, e);
    }
    return Serializa(resposta);
}

namespace {

// Stock and prices share their statement and reply but the price column.
std::string EstoqueOuPrecos(TdmVeltraKorvane& dm, const std::string& pParametros, bool comPreco) {
    // The request's company and branch choose only whose situation list applies.
    const Escopo escopo = EscopoDoPedido(dm, LeParametros(pParametros));
    const int empresa = escopo.empresa, revenda = escopo.revenda;
    return ListaDaConsulta(
        dm,
        [&]() -> std::optional<std::string> {
            // An empty or unusable list offers nothing rather than failing the statement.
            const std::string situacoes = ListaSQL(dm.SituacoesVeiculoCanal(empresa, revenda), dm.BancoTexto());
            if (situacoes.empty()) return std::nullopt;
            // The statement filters on dm.Empresa(), the settings' company, not escopo.empresa.
            // Branch "2.1" therefore applies its situations to the settings' company's vehicles.
            return dm.SQLDoBanco(SqlEstoque(comPreco, dm.Empresa(), situacoes));
        },
        [comPreco](Value& v, const ResultSet& rs) {
            // The first 11 columns are read by position, in the order SqlEstoque selects them.
            for (std::size_t i = 0; i < std::size(kMembrosEstoque); ++i) v.add(kMembrosEstoque[i], rs.asString(i));
            // The price is the one number in a row, e.g. 61000.5 for a used vehicle.
            if (comPreco) v.add("valor", Value::number(rs.asFloat(11)));
        },
        comPreco ? "precosdeveiculos" : "veiculosemestoque", "nenhum veículo em estoque");
}

}  // namespace

// Stock and prices differ only in the comPreco flag passed to EstoqueOuPrecos.
std::string TdmVeltraKorvane::RetornaEstoqueDeVeiculos(const std::string& pParametros) {
    return EstoqueOuPrecos(*this, pParametros, false);
}

std::string TdmVeltraKorvane::RetornaPrecosDeVeiculos(const std::string& pParametros) {
    return EstoqueOuPrecos(*this, pParametros, true);
}

// The parameter is ignored; company and branch come from the module's iPvEmpresa and iPvRevenda.
std::string TdmVeltraKorvane::RetornaVeiculosKm(const std::string&) {
    GravaLogEmpresaRevenda();
    return ListaDaConsulta(
        *this,
        [&]() -> std::optional<std::string> {
            // DISTINCT over plate, chassis and the per-plate maximum gives one row per plate and
            // chassis pair. Every chassis under the same plate shows that plate's highest mileage.
            return "SELECT DISTINCT PLACA, CHASSI, MAX(KILOMETRAGEM) OVER (PARTITION BY PLACA) FROM OFI_ATENDIMENTO "
                   "WHERE EMPRESA = " + std::to_string(iPvEmpresa) + " AND REVENDA = " + std::to_string(iPvRevenda);
        },
        ColunasComoTexto({"placa", "chassi", "km"}), "veiculoKM", "nenhum veículo encontrado");
}

// Parameters are read before logging. A missing chassis is answered without touching the database.
std::string TdmVeltraKorvane::RetornaVeiculoUltimaRevisao(const std::string& pParametros) {
    Value parametros = LeParametros(pParametros);
    const std::string chassi = TextoDaChave(parametros, "chassi");
    int empresa = 0;
    int revenda = 0;
    SeparaEmpresaRevenda(TextoDaChave(parametros, "empresaRevenda"), empresa, revenda);
    GravaLogEmpresaRevenda();
    Value resposta = Value::object();
    if (chassi.empty()) {
        resposta.add("resposta", "numero chassi ausente");
        return Serializa(resposta);
    }
    try {
        // Mileage and date are maxima taken separately per chassis. The two values may therefore
        // come from different revisions. Rows without DTA_REALIZACAO are ignored.
        ResultSet rs = conVeltraKorvane().query(
            "SELECT DISTINCT CHASSI, MAX(KILOMETRAGEM) OVER (PARTITION BY CHASSI), MAX(DTA_REALIZACAO) OVER "
            "(PARTITION BY CHASSI) FROM OFI_FICHA_PERIODICOS WHERE DTA_REALIZACAO IS NOT NULL AND EMPRESA_CONTATO = " +
            std::to_string(empresa) + " AND REVENDA_CONTATO = " + std::to_string(revenda) +
            " AND CHASSI = " + TextoSQL(chassi, sPvBanco));
        // With no row the reply is {"resposta":"veículo nao encontrado"} instead of an empty list.
        AdicionaLinhas(resposta, rs, {"chassi", "quilometragem", "datarealizacao"}, "veiculoultimarevisao",
                       "veículo nao encontrado");
    } catch (const std::exception& e) {
        AdicionaErro(resposta, e);
    }
    return Serializa(resposta);
}

// The same shape as the last-revision read, keyed by plate. Open appointments have SITUACAO 0 or 1
// and a scheduled date.
std::string TdmVeltraKorvane::RetornaVeiculoLavar(const std::string& pParametros) {
    Value parametros = LeParametros(pParametros);
    const std::string placa = TextoDaChave(parametros, "placa");
    int empresa = 0;
    int revenda = 0;
    SeparaEmpresaRevenda(TextoDaChave(parametros, "empresaRevenda"), empresa, revenda);
    GravaLogEmpresaRevenda();
    Value resposta = Value::object();
    if (placa.empty()) {
        resposta.add("resposta", "numero placa ausente");
        return Serializa(resposta);
    }
    try {
        // There is no DISTINCT, so a plate with several open appointments gives several rows. Any
        // LAVAR_CARRO other than 'S', null included, reads 'Nao'.
        ResultSet rs = conVeltraKorvane().query(
            "SELECT PLACA, CHASSI, (case when LAVAR_CARRO = 'S' then 'Sim' else 'Nao' end) LAVAR FROM OFI_ATENDIMENTO "
            "WHERE EMPRESA = " + std::to_string(empresa) + " AND REVENDA = " + std::to_string(revenda) +
            " AND PLACA = " + TextoSQL(placa, sPvBanco) + " AND SITUACAO BETWEEN 0 AND 1 AND DTA_AGENDAMENTO IS NOT NULL");
        AdicionaLinhas(resposta, rs, {"placa", "chassi", "lavar"}, "veiculolavar", "veículo nao encontrado");
    } catch (const std::exception& e) {
        AdicionaErro(resposta, e);
    }
    return Serializa(resposta);
}

}  // namespace korvane
