/*
 * Tests LePacoteDeDados on a well-formed packet, on texts that are not packets and on hostile
 * packets. Refusals are checked through the std::runtime_error message, whose prefix comes from
 * the reader and whose tail comes from the XML parser's limits.
 */
#include "integration/data_packet.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// Four fields cover text, 32-bit, floating and 64-bit types. The second ROW carries only N, so its
// other cells must be null.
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
    // The character reference and &amp; are decoded, and the text comes back as UTF-8 bytes.
    EXPECT_EQ(dados.asString("NOME"), "Pe\xC3\xA7" "a & filtro");
    EXPECT_EQ(dados.asInteger("N"), 2);
    EXPECT_EQ(dados.asFloat("V"), 0.1);  // a double, not a 32-bit float
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the value must be read from its
    // text as a 64-bit integer.
    EXPECT_EQ(dados.asInteger("G"), 9007199254740993LL);
    // Cells keep the attribute text, so the 3 compares as the string "3".
    EXPECT_EQ(dados.cell(1, 1), platform::db::Cell("3"));
    EXPECT_FALSE(dados.cell(1, 0).has_value());
    EXPECT_FALSE(dados.cell(1, 2).has_value());
}

// The empty text and the unclosed tag fail in the parser. The root not named DATAPACKET and the
// packet without METADATA/FIELDS fail in the reader.
TEST(DataPacketTest, WhatIsNoPacketIsRefused) {
    for (const char* texto : {"", "<DATAPACKET>", "<OUTRO><METADATA><FIELDS/></METADATA></OUTRO>",
                              "<DATAPACKET><ROWDATA/></DATAPACKET>"}) {
        EXPECT_THROW(LePacoteDeDados(texto), std::runtime_error) << texto;
    }
    // An empty FIELDS with no ROWDATA is accepted as a packet with no columns and no rows.
    EXPECT_EQ(LePacoteDeDados("<DATAPACKET><METADATA><FIELDS/></METADATA></DATAPACKET>").rowCount(), 0u);
}

// 500000 nested ROW elements pass the parser's limit of 256 levels. The whole message, position
// included, is compared, so both the limit and the prefix are held fixed.
TEST(DataPacketTest, APacketNestedPastTheLimitIsRefused) {
    std::string pacote = "<DATAPACKET><METADATA><FIELDS/></METADATA><ROWDATA>";
    for (int i = 0; i < 500000; ++i) pacote += "<ROW>";
    for (int i = 0; i < 500000; ++i) pacote += "</ROW>";
    pacote += "</ROWDATA></DATAPACKET>";
    try {
        LePacoteDeDados(pacote);
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "Pacote de dados inv\xC3\xA1lido: elementos aninhados em mais de 256 n\xC3\xADveis in line 1 column 1321");
    }
}

// The portal's packet is outside XML: no document type, and no more rows than the reader's
// bound on what one document may build.
TEST(DataPacketTest, HostilePacketsAreRefusedWithTheirReason) {
    // One string field lets both hostile packets meet the reader's own checks, so their refusals
    // come from the parser.
    const std::string campos = "<METADATA><FIELDS><FIELD attrname=\"A\" fieldtype=\"string\"/></FIELDS></METADATA>";
    std::string referencias, linhas;
    // 100000 references to a 290-character entity would expand to 29 million characters, but the
    // DOCTYPE is refused before anything expands.
    for (int i = 0; i < 100000; ++i) referencias += "&e;";
    // 200000 rows of 12 characters are 2.4 million bytes of text, yet the tree they build passes
    // the 8388608-byte bound named in the expected message.
    for (int i = 0; i < 200000; ++i) linhas += "<ROW A=\"1\"/>";
    const struct {
        const char* nome;
        std::string pacote;
        std::string erro;  // start of what()
    } casos[] = {
        {"entity amplification",
         "<!DOCTYPE DATAPACKET [<!ENTITY e \"" + std::string(290, 'X') + "\">]><DATAPACKET>" + campos +
             "<ROWDATA><ROW A=\"" + referencias + "\"/></ROWDATA></DATAPACKET>",
         "Pacote de dados inv\xC3\xA1lido: declara\xC3\xA7\xC3\xA3o de tipo de documento (DOCTYPE) n\xC3\xA3o aceita in line 1 column "},
        {"rows past the bound", "<DATAPACKET>" + campos + "<ROWDATA>" + linhas + "</ROWDATA></DATAPACKET>",
         "Pacote de dados inv\xC3\xA1lido: \xC3\xA1rvore do documento al\xC3\xA9m de 8388608 bytes in line 1 column "},
    };
    for (const auto& c : casos) {
        try {
            LePacoteDeDados(c.pacote);
            ADD_FAILURE() << c.nome << ": accepted";
        } catch (const std::runtime_error& e) {
            // rfind at position 0 tests only the start of the message, since the column where the
            // parser stops varies with the input.
            EXPECT_EQ(std::string(e.what()).rfind(c.erro, 0), 0u) << c.nome << ": " << e.what();
        }
    }
}

}  // namespace
}  // namespace korvane
