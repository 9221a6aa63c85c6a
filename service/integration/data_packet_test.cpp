#include "integration/data_packet.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(DataPacketTest, FieldsTypedRowsInOrderMissingValuesNull) {
    const platform::db::ResultSet dados = LePacoteDeDados(
        "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
        "<FIELD attrname=\"NOME\" fieldtype=\"string\" WIDTH=\"20\"/><FIELD attrname=\"N\" fieldtype=\"i4\"/>"
        "<FIELD attrname=\"V\" fieldtype=\"r8\"/><FIELD attrname=\"G\" fieldtype=\"i8\"/></FIELDS><PARAMS/>"
        "</METADATA><ROWDATA><ROW NOME=\"Pe&#231;a &amp; filtro\" N=\"2\" V=\"0.1\" G=\"9007199254740993\"/>"
        "<ROW N=\"3\"/></ROWDATA></DATAPACKET>");
    ASSERT_EQ(dados.columnCount(), 4u);
    EXPECT_EQ(dados.columnName(0), "NOME");
    EXPECT_EQ(dados.fieldType(0), platform::db::FieldType::String);
    EXPECT_EQ(dados.fieldType(1), platform::db::FieldType::Integer);
    EXPECT_EQ(dados.fieldType(2), platform::db::FieldType::Float);
    EXPECT_EQ(dados.fieldType(3), platform::db::FieldType::LargeInt);
    ASSERT_EQ(dados.rowCount(), 2u);
    EXPECT_EQ(dados.asString("NOME"), "Pe\xC3\xA7" "a & filtro");
    EXPECT_EQ(dados.asInteger("N"), 2);
    EXPECT_EQ(dados.asFloat("V"), 0.1);  // a double, not a 32-bit float
    EXPECT_EQ(dados.asInteger("G"), 9007199254740993LL);
    EXPECT_EQ(dados.cell(1, 1), platform::db::Cell("3"));
    EXPECT_FALSE(dados.cell(1, 0).has_value());
    EXPECT_FALSE(dados.cell(1, 2).has_value());
}

TEST(DataPacketTest, WhatIsNoPacketIsRefused) {
    for (const char* texto : {"", "<DATAPACKET>", "<OUTRO><METADATA><FIELDS/></METADATA></OUTRO>",
                              "<DATAPACKET><ROWDATA/></DATAPACKET>"}) {
        EXPECT_THROW(LePacoteDeDados(texto), std::runtime_error) << texto;
    }
    EXPECT_EQ(LePacoteDeDados("<DATAPACKET><METADATA><FIELDS/></METADATA></DATAPACKET>").rowCount(), 0u);
}

TEST(DataPacketTest, APacketNestedPastTheLimitIsRefused) {
    std::string pacote = "<DATAPACKET><METADATA><FIELDS/></METADATA><ROWDATA>";
    for (int i = 0; i < 500000; ++i) pacote += "<ROW>";
    for (int i = 0; i < 500000; ++i) pacote += "</ROW>";
    pacote += "</ROWDATA></DATAPACKET>";
    try {
        LePacoteDeDados(pacote);
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Pacote de dados inv\xC3\xA1lido: elementos aninhados em mais de 256 n\xC3\xADveis");
    }
}

}  // namespace
}  // namespace korvane
