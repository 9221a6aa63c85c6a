// The open recall campaigns of one vehicle.
#include "data_module.h"
#include "operation_form.h"
#include "records/sql_values.h"
#include "records/vehicle_lookup.h"
#include "time/clock.h"

namespace korvane {

namespace {

using platform::db::ResultSet;
using platform::time::DateTime;

bool VeiculoNaCampanha(platform::db::Connection& con, const std::string& chassi, const std::string& campanha) {
    // Only whether a row exists for this campaign and chassis matters; a campaign that already has
    // a row for the vehicle is left out of the reply.
    ResultSet rs = con.query("SELECT EMPRESA FROM OFI_RECALL_VEICULO WHERE CAMPANHA = " + TextoSQL(campanha, con.kind()) +
                             " AND CHASSI = " + TextoSQL(chassi, con.kind()));
    return !rs.eof();
}

// A null date becomes an empty string, so a campaign without an end date is answered with dataFim
// "".
std::string DataISO(const ResultSet& rs, std::size_t col) {
    return rs.isNull(col) ? std::string() : platform::time::formatDateTime("yyyy-mm-dd", rs.asDateTime(col));
}

}  // namespace

std::string TdmVeltraKorvane::RetornaRecallsVeiculo(const std::string& pParametros) {
    Value parametros = LeParametros(pParametros);
    std::string chassi = TextoDaChave(parametros, "chassi");
    // The plate is read only when no chassis was given, and both land in the same variable.
    if (chassi.empty()) chassi = TextoDaChave(parametros, "placa");
    GravaLogEmpresaRevenda();
    Value resposta = Value::object();
    try {
        // Texts shorter than 9 characters, an empty one included, go to BuscaVeiculoPorChassiPlaca
        // and are replaced by its result.
        if (chassi.size() < 9) chassi = BuscaVeiculoPorChassiPlaca(chassi);
        if (chassi.empty()) {
            resposta.add("resposta", "Veículo não localizado no cadastro.");
            return Serializa(resposta);
        }
        platform::db::Connection& con = conVeltraKorvane();
        ResultSet rs = con.query(
            "SELECT EMPRESA, CAMPANHA, CHASSI_INICIAL, CHASSI_FINAL, DES_RECALL, MODELO, ANO_FABRICACAO, ANO_MODELO, "
            "DTA_INICIO, DTA_FIM FROM OFI_RECALL WHERE EXCLUIDO <> 'S' OR EXCLUIDO IS NULL");
        // Only an empty campaign table gives this message; when campaigns exist but none passes
        // the filters below, the reply is an empty "recalls" array.
        if (rs.eof()) {
            resposta.add("resposta", "nenhum recall encontrado");
            return Serializa(resposta);
        }
        // Today at midnight: a campaign starting today is kept, and one whose end date is today
        // stays listed because hoje is not later than it.
        const DateTime hoje = platform::time::currentClock().now().datePart();
        Value lista = Value::array();
        for (; !rs.eof(); rs.next()) {
            // Chassis ranges compare byte by byte, as the codes are ASCII.
            if (!(rs.asString(2) <= chassi && chassi <= rs.asString(3))) continue;
            if (rs.asDateTime(8) > hoje) continue;
            // A campaign without an end date stays open.
            if (!rs.isNull(9) && hoje > rs.asDateTime(9)) continue;
            if (VeiculoNaCampanha(con, chassi, rs.asString(1))) continue;
            Value r = Value::object();
            r.add("empresa", rs.asString(0));
            r.add("campanha", rs.asString(1));
            r.add("chassiInicial", rs.asString(2));
            r.add("chassiFinal", rs.asString(3));
            r.add("descricao", rs.asString(4));
            r.add("modelo", rs.asString(5));
            r.add("anoFabricacao", Value::integer(rs.asInteger(6)));
            r.add("anoModelo", Value::integer(rs.asInteger(7)));
            r.add("dataInicio", DataISO(rs, 8));
            r.add("dataFim", DataISO(rs, 9));
            lista.push(std::move(r));
        }
        // The list is added only after the loop, so an exception midway leaves no partial list,
        // only what AdicionaErro adds.
        resposta.add("recalls", std::move(lista));
    } catch (const std::exception& e) {
        AdicionaErro(resposta, e);
    }
    return Serializa(resposta);
}

}  // namespace korvane
