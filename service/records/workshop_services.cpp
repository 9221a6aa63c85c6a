/*
 * Builds the list of active workshop services for one vehicle model and adds it to the caller's
 * reply. When a chassis is given, the model is first read from the company's follow-up record. One
 * joined query then reads services, models, labour and categories, filtered by company and model
 * and by the optional description and kind filters. Each row becomes a JSON object, and the rows
 * go into Retorno under "servicosOficina", or the empty-result message does.
 */
#include "records/workshop_services.h"

#include <stdexcept>

#include "records/reply_rows.h"
#include "records/sql_values.h"

namespace korvane {

using platform::json::Value;

void TConsultaServicos::BuscaModeloDoChassi() {
    // The branch is not a condition: the record belongs to the company.
    platform::db::ResultSet rs = Conexao->query("SELECT MODELO FROM OFI_FICHA_SEGUIMENTO WHERE CHASSI = " +
                                               TextoSQL(Chassi, Conexao->kind()) + " AND EMPRESA = " + std::to_string(Empresa));
    // Only the first row's model is taken. A chassis with no record for this company stops the
    // work before the catalogue is read.
    if (rs.eof()) throw std::runtime_error("Chassi nao encontrado!");
    CodigoModelo = rs.asString(0);
}

void TConsultaServicos::Consultar() {
    // A given chassis overrides any CodigoModelo the caller set, because BuscaModeloDoChassi
    // overwrites the field.
    if (!Chassi.empty()) BuscaModeloDoChassi();
    // This check comes after the chassis lookup, so an empty MODELO read from the follow-up record
    // is refused too.
    if (CodigoModelo.empty()) throw std::runtime_error("Codigo Modelo vazio! ");
    const std::string empresa = std::to_string(Empresa);
    std::string sql =
        "SELECT OS.EMPRESA, OS.SERVICO, OS.MODELO_SERVICO, OS.MAODEOBRA, VM.MODELO, VM.DES_MODELO, OM.DES_RESUMIDA, "
        "OCS.DES_CATEGORIA, OS.UNIDADE_TEMPO, OS.VAL_SERVICO_UNITARIO FROM OFI_SERVICO OS "
        "INNER JOIN VEI_MODELO VM ON (VM.EMPRESA = OS.EMPRESA AND OS.MODELO_SERVICO = VM.MODELO_SERVICO) "
        "INNER JOIN OFI_MAODEOBRA OM ON (OM.EMPRESA = OS.EMPRESA AND OM.MAODEOBRA = OS.MAODEOBRA) "
        "INNER JOIN OFI_CATEGORIA_SERVICO OCS ON (OCS.EMPRESA = OS.EMPRESA AND OCS.CATEGORIA_SERVICO = OS.CATEGORIA_SERVICO) "
        "WHERE OS.EMPRESA = " + empresa + " AND OS.ATIVO = 'S' AND VM.MODELO = " + TextoSQL(CodigoModelo, Conexao->kind());
    // The filter gets % on both sides, so it matches anywhere in the labour description; for
    // example, Filtro "OLEO" becomes the pattern %OLEO%, quoted by TextoSQL.
    if (!Filtro.empty()) sql += " AND OM.DES_MAODEOBRA LIKE " + TextoSQL("%" + Filtro + "%", Conexao->kind());
    // With a TipoToyota the labour kind decides. Without one, only services flagged
    // INTEGRA_API_PARCERIAS = 'S' are listed.
    if (!TipoToyota.empty())
        sql += " AND OM.TIPO_TOYOTA = " + TextoSQL(TipoToyota, Conexao->kind());
    else
        sql += " AND OS.INTEGRA_API_PARCERIAS = 'S'";
    platform::db::ResultSet rs = Conexao->query(sql);
    Value lista = Value::array();
    for (; !rs.eof(); rs.next()) {
        Value s = Value::object();
        // Columns are read by their position in the SELECT: 0 EMPRESA, 1 SERVICO, 4 MODELO, 6
        // DES_RESUMIDA, 7 DES_CATEGORIA, 8 UNIDADE_TEMPO, 9 VAL_SERVICO_UNITARIO. Every value goes
        // out as text.
        s.add("empresa", rs.asString(0));
        s.add("modeloCodigo", rs.asString(4));
        s.add("servico", rs.asString(1));
        s.add("categoria", rs.asString(7));
        s.add("descricao", rs.asString(6));
        s.add("tempo", rs.asString(8));
        s.add("valorUnitario", rs.asString(9));
        lista.push(std::move(s));
    }
    // Both the list and the message for an empty result go to AdicionaListaOuVazio, which writes
    // into the borrowed Retorno.
    AdicionaListaOuVazio(*Retorno, std::move(lista), "servicosOficina",
                         "Nao foram encontrados Servicos com dados informados! ");
}

}  // namespace korvane
