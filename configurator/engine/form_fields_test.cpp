/*
 * Checks how CamposDoArquivo fills the boxes from a ConfiguracaoArquivo for each database kind,
 * and what a default-built settings object shows.
 */
#include "form_fields.h"

#include <gtest/gtest.h>

namespace korvane::configurador {
namespace {

TEST(FormFieldsTest, TheDatabaseKindDecidesTheHostAndDatabaseBoxes) {
    struct Caso {
        const char* banco;
        const char* host;
        const char* conexao;
        int tipo;
        const char* caixaHost;
        const char* caixaDatabase;
    };
    // Kinds are matched exactly, so "SqlServer" and "oracle" give no kind, an empty database box
    // and the file's host kept as it is. Under SQL Server, a host in the file wins over the one in
    // the connect text.
    const Caso casos[] = {
        {"ORACLE", "", "10.0.0.5/ORCL", kBancoOracle, "", "10.0.0.5/ORCL"},
        {"ORACLE", "sobra", "10.0.0.5/ORCL", kBancoOracle, "", "10.0.0.5/ORCL"},
        {"SQLSERVER", "", "srv:DMS", kBancoSqlServer, "srv", "DMS"},
        {"SQLSERVER", "outro", "srv:DMS", kBancoSqlServer, "outro", "DMS"},
        {"SQLSERVER", "", "DMS", kBancoSqlServer, "", "DMS"},
        {"SQLSERVER", "", "srv:DMS:x", kBancoSqlServer, "srv", "DMS:x"},
        {"SqlServer", "h", "srv:DMS", kBancoNenhum, "h", ""},
        {"oracle", "", "ORCL", kBancoNenhum, "", ""},
    };
    for (const auto& c : casos) {
        ConfiguracaoArquivo arquivo;
        arquivo.banco = c.banco;
        arquivo.host = c.host;
        arquivo.conexao = c.conexao;
        const CamposFormulario campos = CamposDoArquivo(arquivo, "/opt/vk/", "10.1.1.1");
        EXPECT_EQ(campos.tipoBanco, c.tipo) << c.banco << " " << c.conexao;
        EXPECT_EQ(campos.host, c.caixaHost) << c.banco << " " << c.conexao;
        EXPECT_EQ(campos.database, c.caixaDatabase) << c.banco << " " << c.conexao;
    }
}

TEST(FormFieldsTest, WithoutASettingsFileTheBoxesShowTheDefaults) {
    // A default-built ConfiguracaoArquivo is expected to read as Oracle with port 8085 and company
    // and branch 0, the numbers turned into text by std::to_string.
    const CamposFormulario c = CamposDoArquivo(ConfiguracaoArquivo{}, "/opt/vk/", "10.1.1.1");
    EXPECT_EQ(c.tipoBanco, kBancoOracle);
    EXPECT_FALSE(HostHabilitado(c.tipoBanco));
    EXPECT_EQ(c.porta, "8085");
    EXPECT_EQ(c.empresa, "0");
    EXPECT_EQ(c.revenda, "0");
    EXPECT_EQ(c.ipMaquina, "10.1.1.1");
    EXPECT_EQ(c.dirConfig, "/opt/vk/");
    EXPECT_EQ(c.usuario, "");
    EXPECT_EQ(c.senha, "");
    EXPECT_FALSE(c.arquivoLog);
    // The host box is enabled for every kind but Oracle, including when no kind is chosen.
    EXPECT_TRUE(HostHabilitado(kBancoSqlServer));
    EXPECT_TRUE(HostHabilitado(kBancoNenhum));
}

}  // namespace
}  // namespace korvane::configurador
