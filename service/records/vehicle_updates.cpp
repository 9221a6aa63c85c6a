// Vehicle writes: the current mileage and the end of an ownership.
#include <cctype>
#include <string_view>

#include "data_module.h"
#include "date_routines.h"
#include "operation_form.h"
#include "records/sql_values.h"
#include "text/encoding.h"
#include "time/clock.h"
#include "time/datetime.h"

namespace korvane {

namespace {

using platform::db::ResultSet;

// 1 and the mileage written, or 0 with the refusal in pMensagem.
int GravaKmVeiculo(TdmVeltraKorvane& dm, std::string& pMensagem, const std::string& pChassi, DateTime pData,
                   long long pKm, long long pCliente) {
    platform::db::Connection& con = dm.conVeltraKorvane();
    // The WHERE on OFP.CLIENTE makes the LEFT JOIN keep only chassis with an owner row for this
    // client, current owner or not; no row ends the write with a message.
    ResultSet rs = con.query(
        "SELECT OFS.CHASSI, OFS.KM_ATUAL, OFS.DTA_ATUALIZACAO_KM FROM OFI_FICHA_SEGUIMENTO OFS "
        "LEFT JOIN OFI_FICHA_PROPRIETARIO OFP ON (OFS.CHASSI = OFP.CHASSI) WHERE OFP.CLIENTE = " +
        std::to_string(pCliente) + " AND OFS.CHASSI = " + TextoSQL(pChassi, con.kind()));
    if (rs.eof()) {
        pMensagem += "veiculo nao encontado";
        return 0;
    }
    // Equal mileage is accepted: with 50000 stored, 50000 rewrites the date and 49999 is refused.
    if (pKm < rs.asInteger(1)) {
        pMensagem += "veiculo nao atualizado, quilometragem informada menor que atual! ";
        return 0;
    }
    // The UPDATE filters on the chassis alone, as the client was checked by the SELECT above; the
    // date goes in the form DataSQLPorBanco gives for dm.Banco().
    con.execute("UPDATE OFI_FICHA_SEGUIMENTO SET KM_ATUAL = " + std::to_string(pKm) +
                ", DTA_ATUALIZACAO_KM = " + DataSQLPorBanco(dm.Banco(), pData) + " WHERE CHASSI = " + TextoSQL(pChassi, con.kind()));
    // Messages are appended, so any text already in pMensagem stays in front of them.
    pMensagem += "veiculo alterado com sucesso! ";
    return 1;
}

int DesvinculaProprietarioVeiculo(TdmVeltraKorvane& dm, long long pCliente, const std::string& pChassi,
                                  std::string& pMensagem) {
    platform::db::Connection& con = dm.conVeltraKorvane();
    // Only a row marked as current owner for this client and chassis allows the change; then that
    // client's rows for the chassis are all set to 'N'.
    ResultSet rs = con.query("SELECT CHASSI, CLIENTE, PROPRIETARIO_ATUAL FROM OFI_FICHA_PROPRIETARIO WHERE CLIENTE = " +
                             std::to_string(pCliente) + " AND CHASSI = " + TextoSQL(pChassi, con.kind()) +
                             " AND PROPRIETARIO_ATUAL = 'S'");
    if (rs.eof()) {
        pMensagem += "desvinculacao do veiculo falhou.";
        return 0;
    }
    con.execute("UPDATE OFI_FICHA_PROPRIETARIO SET PROPRIETARIO_ATUAL = 'N' WHERE CHASSI = " + TextoSQL(pChassi, con.kind()) +
                " AND CLIENTE = " + std::to_string(pCliente));
    pMensagem += "desvinculado do veiculo com sucesso! ";
    return 1;
}

// "yyyy-mm-dd" at the start of the text.
bool AnoPrimeiro(std::string_view pTexto) {
    // Reads the first 10 characters by index, so callers must pass at least 10; anything after
    // them, such as a time, is not checked. The regional form fails at index 2, where a '/' stands
    // instead of a digit.
    for (std::size_t i = 0; i < 10; ++i) {
        const bool traco = i == 4 || i == 7;
        if (traco ? pTexto[i] != '-' : !std::isdigit(static_cast<unsigned char>(pTexto[i]))) return false;
    }
    return true;
}

}  // namespace

std::string TdmVeltraKorvane::AtualizaVeiculoKm(const std::string& pParametros) {
    Value parametros = LeParametros(pParametros);
    const std::string chassi = TextoDaChave(parametros, "chassi");
    // cliente and km default to 0; a km of 0 is refused by GravaKmVeiculo whenever a higher
    // mileage is stored.
    const long long cliente = InteiroDaChave(parametros, "cliente", 0);
    const long long km = InteiroDaChave(parametros, "km", 0);
    // Without a usable date (missing, blank or cut short) the reading is today's, never a
    // placeholder date.
    const std::string dataAtual = platform::text::trim(TextoDaChave(parametros, "dataatual"));
    GravaLogEmpresaRevenda();
    Value resposta = Value::object();
    try {
        // The date is read by position (year first): another form ("14/12/2026") would be
        // written as some other day and answered as a success.
        if (dataAtual.size() >= 10 && !AnoPrimeiro(dataAtual))
            throw platform::time::ConvertError("'" + dataAtual + "' is not a valid date");
        // Under 10 characters after trimming means today's date; 10 or more, already checked by
        // AnoPrimeiro, goes to TextoISOParaData.
        const DateTime data = dataAtual.size() < 10 ? platform::time::currentClock().now().datePart()
                                                    : TextoISOParaData(dataAtual);
        std::string mensagem;
        // On success only alteradoVeiculo is answered and the success message is dropped; on
        // refusal the accumulated message goes under "resposta".
        if (GravaKmVeiculo(*this, mensagem, chassi, data, km, cliente) < 1)
            resposta.add("resposta", mensagem);
        else
            resposta.add("alteradoVeiculo", Value::integer(1));
    } catch (const std::exception& e) {
        AdicionaErro(resposta, e);
    }
    return Serializa(resposta);
}

std::string TdmVeltraKorvane::DesvincularProprietario(const std::string& pParametros) {
    Value parametros = LeParametros(pParametros);
    const std::string chassi = TextoDaChave(parametros, "chassi");
    const long long cliente = InteiroDaChave(parametros, "cliente", 0);
    GravaLogEmpresaRevenda();
    Value resposta = Value::object();
    try {
        std::string mensagem;
        // Both the 0 or 1 result and the message are answered, whichever way the unlinking went.
        const int r = DesvinculaProprietarioVeiculo(*this, cliente, chassi, mensagem);
        resposta.add("desvinculacaoProprietario", Value::integer(r));
        resposta.add("resposta", mensagem);
    } catch (const std::exception& e) {
        AdicionaErro(resposta, e);
    }
    return Serializa(resposta);
}

}  // namespace korvane
