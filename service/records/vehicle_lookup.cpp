// The look-up of a vehicle by plate or chassis and the branch's saleable situations, shared
// by the vehicle, package, order and appointment operations.
#include "records/vehicle_lookup.h"

#include "records/sql_values.h"

namespace korvane {

// Returns the chassis of the first row, or "" when no row matches. Rows are sorted by KM_ATUAL
// descending, so when one plate is on several chassis, the one with the highest mileage wins.
// pVeiculo may be null; then only the chassis is returned.
std::string TdmVeltraKorvane::BuscaVeiculoPorChassiPlaca(const std::string& pChassiPlaca, DadosVeiculo* pVeiculo) {
    // Input length alone picks the column. "RTA1B23" has 7 characters and is matched against
    // PLACA; "9BGEP76B0RB654321" has 17 and is matched against CHASSI. An empty string goes to the
    // plate filter.
    const std::string filtro = pChassiPlaca.size() < 10 ? "OFS.PLACA = " : "OFS.CHASSI = ";
    // Every owner row joins, current or former; the highest mileage wins.
    platform::db::ResultSet rs = conVeltraKorvane().query(
        "SELECT OFS.CHASSI, OFS.PLACA, OFS.MODELO, VMO.DES_MODELO, OFS.COR, VCO.DES_COR, VFM.DES_FAMILIA, "
        "OFS.DTA_ATUALIZACAO_KM, OFS.KM_ATUAL FROM OFI_FICHA_SEGUIMENTO OFS "
        "INNER JOIN OFI_FICHA_PROPRIETARIO OFP ON (OFP.CHASSI = OFS.CHASSI) "
        "LEFT OUTER JOIN VEI_MODELO VMO ON (OFS.EMPRESA = VMO.EMPRESA AND OFS.MODELO = VMO.MODELO) "
        "LEFT JOIN VEI_FAMILIA VFM ON (VFM.EMPRESA = VMO.EMPRESA AND VFM.FAMILIA = VMO.FAMILIA) "
        "LEFT OUTER JOIN VEI_COR VCO ON (OFS.EMPRESA = VCO.EMPRESA AND OFS.COR = VCO.COR) "
        "WHERE " + filtro + TextoSQL(pChassiPlaca, sPvBanco) + " ORDER BY OFS.KM_ATUAL DESC");
    // With no row, *pVeiculo is left exactly as the caller passed it.
    if (rs.eof()) return {};
    // Only the first row is read; any other owner or plate rows are dropped.
    if (pVeiculo) {
        DadosVeiculo& v = *pVeiculo;
        v.chassi = rs.asString(0);
        v.placa = rs.asString(1);
        v.codModelo = rs.asString(2);
        v.modelo = rs.asString(3);
        v.codCor = rs.asString(4);
        v.cor = rs.asString(5);
        v.familia = rs.asString(6);
        v.dataAtualizacaoKm = rs.asString(7);
        v.kmAtual = rs.asString(8);
    }
    return rs.asString(0);
}

// Reads the branch's situation list as stored, unformatted. EstoqueOuPrecos passes it through
// ListaSQL before it goes into an IN clause.
std::string TdmVeltraKorvane::SituacoesVeiculoCanal(int pEmpresa, int pRevenda) {
    const std::string sql = "SELECT SITUACAO_VEICULO_FLYCHAT FROM GER_REVENDA WHERE EMPRESA = " +
                            std::to_string(pEmpresa) + " AND REVENDA = " + std::to_string(pRevenda);
    platform::db::ResultSet rs = conVeltraKorvane().query(SQLDoBanco(sql));
    // A branch with no GER_REVENDA row gives "", which the stock and price lists treat as nothing
    // to offer.
    return rs.eof() ? std::string() : rs.asString(0);
}

}  // namespace korvane
