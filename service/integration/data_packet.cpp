/*
 * Reads an XML data packet into a ResultSet. The platform XML parser builds the tree, and
 * METADATA/FIELDS gives one column per FIELD element, in order. Each ROW under ROWDATA gives one
 * row whose cells are found by column name among its attributes. Parser errors and a missing field
 * list both become std::runtime_error with a common prefix.
 */
#include "integration/data_packet.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "xml/xml_document.h"

namespace korvane {

namespace {

// Maps a fieldtype attribute to a column type; "string" and any type not listed here become
// String.
platform::db::FieldType TipoDoCampo(const std::string& pTipo) {
    using platform::db::FieldType;
    if (pTipo == "i1" || pTipo == "i2" || pTipo == "i4" || pTipo == "ui1" || pTipo == "ui2" || pTipo == "ui4")
        return FieldType::Integer;
    if (pTipo == "i8") return FieldType::LargeInt;
    if (pTipo == "r4" || pTipo == "r8") return FieldType::Float;
    if (pTipo == "fixed" || pTipo == "fixedFMT") return FieldType::FMTBCD;
    if (pTipo == "boolean") return FieldType::Boolean;
    if (pTipo == "date") return FieldType::Date;
    if (pTipo == "dateTime" || pTipo == "SQLdateTime") return FieldType::DateTime;
    return FieldType::String;
}

}  // namespace

platform::db::ResultSet LePacoteDeDados(std::string_view pPacote) {
    platform::xml::Element raiz;
    try {
        raiz = platform::xml::parse(pPacote);
    } catch (const platform::xml::XmlError& e) {
        throw std::runtime_error(std::string("Pacote de dados inválido: ") + e.what());
    }
    // Only a root named DATAPACKET is looked into; any other root leaves metadados null and is
    // refused like a missing FIELDS.
    const platform::xml::Element* metadados = raiz.localName == "DATAPACKET" ? raiz.child("METADATA") : nullptr;
    const platform::xml::Element* campos = metadados ? metadados->child("FIELDS") : nullptr;
    if (!campos) throw std::runtime_error("Pacote de dados inválido: campos ausentes");

    std::vector<platform::db::Column> colunas;
    for (const platform::xml::Element& campo : campos->children) {
        // Elements other than FIELD are skipped.
        if (campo.localName != "FIELD") continue;
        colunas.push_back({campo.attributeOr("attrname"), TipoDoCampo(campo.attributeOr("fieldtype"))});
    }
    std::vector<platform::db::Row> linhas;
    // ROWDATA is optional: without it the packet yields its columns and no rows.
    if (const platform::xml::Element* dados = raiz.child("ROWDATA")) {
        for (const platform::xml::Element& registro : dados->children) {
            if (registro.localName != "ROW") continue;
            platform::db::Row linha;
            linha.reserve(colunas.size());
            for (const platform::db::Column& coluna : colunas) {
                const platform::xml::Attribute* valor = registro.attribute(coluna.name);
                // An attribute the ROW lacks becomes a null cell, so every row holds one cell per
                // column, in column order.
                linha.push_back(valor ? platform::db::Cell(valor->value) : std::nullopt);
            }
            linhas.push_back(std::move(linha));
        }
    }
    return platform::db::ResultSet(std::move(colunas), std::move(linhas));
}

}  // namespace korvane
