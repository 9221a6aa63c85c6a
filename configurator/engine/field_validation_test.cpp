/*
 * Checks ValidaCampos, ListaMensagens and PortaValida against form boxes. Most tests start from
 * teste::CamposCompletos with a given folder, change one or more boxes, and compare the returned
 * messages, their order and the copied settings. An earlier kind and connect text go in as the
 * second and third arguments, so the tests can see when the result keeps them and when the chosen
 * kind replaces them.
 */
#include "field_validation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support.h"

namespace korvane::configurador {
namespace {

using ::testing::ElementsAre;
using teste::CamposCompletos;

// With every box empty, the domain is required because user and password are empty too. The host
// is required because SQL Server is chosen. No kind message appears because a kind is chosen,
// which leaves twelve messages in box order.
TEST(FieldValidationTest, AllBoxesEmptyWithSqlServerListsTheTwelveMessagesInOrder) {
    CamposFormulario vazio;
    vazio.tipoBanco = kBancoSqlServer;
    const ResultadoValidacao r = ValidaCampos(vazio, "ORACLE", "");
    EXPECT_THAT(r.mensagens, ElementsAre("Campo Porta não preenchido.", "Campo Domínio não preenchido.",
                                         "Campo Usuario não preenchido.", "Campo Senha não preenchido.",
                                         "Campo Diretorio de Arquivos Web não preenchido.",
                                         "Campo Endereço IP da máquina do Veltra DMS não preenchido.",
                                         "Campo Host do Banco de Dados não preenchido.",
                                         "Campo Nome da DataBase do Banco de Dados não preenchido.",
                                         "Campo Usuario do Bando de Dados não preenchido.",
                                         "Campo Senha do Banco de Dados não preenchido.",
                                         "Campo Empresa de Configuração Padrão não preenchido.",
                                         "Campo Revenda de Configuração Padrão não preenchido."));
    // ListaMensagens ends every message with CR LF, the last one included.
    EXPECT_EQ(ListaMensagens({"a", "b"}), "a\r\nb\r\n");
}

TEST(FieldValidationTest, FilledBoxesPassAndBecomeTheSettings) {
    // The expectations show what the complete boxes hold: SQL Server, host dbserver01, database
    // DMS, port 8090, company 1, branch 2 and the log turned on.
    const ResultadoValidacao r = ValidaCampos(CamposCompletos("/opt/vk/"), "ORACLE", "antiga");
    EXPECT_TRUE(r.mensagens.empty()) << ListaMensagens(r.mensagens);
    EXPECT_EQ(r.banco, "SQLSERVER");
    // SQL Server joins host and database with ':', and the earlier connect text "antiga" is
    // dropped.
    EXPECT_EQ(r.conexao, "dbserver01:DMS");
    EXPECT_EQ(r.porta, 8090);
    EXPECT_EQ(r.empresa, 1);
    EXPECT_EQ(r.revenda, 2);
    EXPECT_TRUE(r.logAtivo);
    EXPECT_EQ(r.dados.tipoBD, kBancoSqlServer);
    // The database password is a free box, so only a line break would be refused; blanks, ';' and
    // '=' pass and are copied untouched.
    EXPECT_EQ(r.dados.senha, " s3nha;com=sinais ");
    EXPECT_EQ(r.dados.dirArquivoWeb, "/opt/vk/");
    EXPECT_EQ(r.dados.porta, "8090");
}

TEST(FieldValidationTest, OneBadBoxGivesItsOneMessage) {
    struct Caso {
        std::function<void(CamposFormulario&)> altera;
        std::string mensagem;
    };
    const std::string proibidos = " contém caracteres não permitidos (quebra de linha, espaço, aspas, % ou símbolos de comando).";
    const std::string caminho = " contém caracteres que o systemd não aceita no caminho do programa (aspas, barra "
                                "invertida, quebra de linha ou outros caracteres de controle).";
    // Caixa stops at its first finding and checks command characters before line breaks, so
    // "adm\nExecStart=/bin/sh" gets the command message. "4294967377" fails on its length before
    // any conversion, and a tab counts as a control character in the folder.
    const Caso casos[] = {
        {[](auto& c) { c.revenda = ""; }, "Campo Revenda de Configuração Padrão não preenchido."},
        {[](auto& c) { c.porta = "abc"; }, "Campo Porta deve ser um número inteiro de 1 a 65535."},
        {[](auto& c) { c.porta = "0"; }, "Campo Porta deve ser um número inteiro de 1 a 65535."},
        {[](auto& c) { c.porta = "65536"; }, "Campo Porta deve ser um número inteiro de 1 a 65535."},
        {[](auto& c) { c.porta = "-80"; }, "Campo Porta deve ser um número inteiro de 1 a 65535."},
        {[](auto& c) { c.porta = " 80"; }, "Campo Porta deve ser um número inteiro de 1 a 65535."},
        {[](auto& c) { c.porta = "80;reboot"; }, "Campo Porta deve ser um número inteiro de 1 a 65535."},
        {[](auto& c) { c.porta = "4294967377"; }, "Campo Porta deve ser um número inteiro de 1 a 65535."},
        {[](auto& c) { c.usuarioIIS = "adm;reboot"; }, "Campo Usuario" + proibidos},
        {[](auto& c) { c.usuarioIIS = "adm\nExecStart=/bin/sh"; }, "Campo Usuario" + proibidos},
        {[](auto& c) { c.usuarioIIS = "adm$(id)"; }, "Campo Usuario" + proibidos},
        {[](auto& c) { c.usuarioIIS = "%i"; }, "Campo Usuario" + proibidos},
        {[](auto& c) { c.dominioIIS = "REDE\"x"; }, "Campo Domínio" + proibidos},
        {[](auto& c) { c.dominioIIS = "RE DE"; }, "Campo Domínio" + proibidos},
        {[](auto& c) { c.dirConfig = "/opt/v\nk/"; }, "Campo Diretorio de Arquivos Web" + caminho},
        {[](auto& c) { c.dirConfig = "/opt/v\tk/"; }, "Campo Diretorio de Arquivos Web" + caminho},
        {[](auto& c) { c.dirConfig = "/opt/v\x7Fk/"; }, "Campo Diretorio de Arquivos Web" + caminho},
        {[](auto& c) { c.dirConfig = "/opt/vk'/"; }, "Campo Diretorio de Arquivos Web" + caminho},
        {[](auto& c) { c.dirConfig = "/opt/v\"k/"; }, "Campo Diretorio de Arquivos Web" + caminho},
        {[](auto& c) { c.dirConfig = "/opt/v\\k/"; }, "Campo Diretorio de Arquivos Web" + caminho},
        {[](auto& c) { c.senha = "a\r\nb"; }, "Campo Senha do Banco de Dados contém quebra de linha."},
        {[](auto& c) { c.database = "DMS\n"; }, "Campo Nome da DataBase do Banco de Dados contém quebra de linha."},
        {[](auto& c) { c.tipoBanco = kBancoNenhum; }, "Campo Banco de Dados não selecionado."},
    };
    for (const auto& c : casos) {
        CamposFormulario campos = CamposCompletos("/opt/vk/");
        c.altera(campos);
        // ElementsAre with a single entry also proves no other box was flagged; with no kind
        // chosen the host is no longer required, so only the kind message remains.
        EXPECT_THAT(ValidaCampos(campos, "ORACLE", "").mensagens, ElementsAre(c.mensagem));
    }
}

// The folder is checked only for what systemd refuses in a program path, so blanks, '$', '%' and
// shell symbols pass and are copied as typed; TextoUnidade later quotes the folder and doubles
// '%', and also '$' where it is an argument.
TEST(FieldValidationTest, TheReadOnlyFolderBoxTakesBlanksAndSymbolsTheUnitQuotes) {
    for (const std::string pasta : {"/opt/veltra korvane/", "/opt/$HOME/", "/opt/a ${X}$$%n;#&|<>()*?!~^=,`/"}) {
        const ResultadoValidacao r = ValidaCampos(CamposCompletos(pasta), "ORACLE", "");
        EXPECT_TRUE(r.mensagens.empty()) << pasta << ": " << ListaMensagens(r.mensagens);
        EXPECT_EQ(r.dados.dirArquivoWeb, pasta);
    }
}

TEST(FieldValidationTest, ThePortAcceptsEveryWholeNumberFromOneTo65535) {
    // Only one to five ASCII digits are read: "08085" has five and gives 8085, while a sign, a
    // decimal point, an exponent or the empty text gives 0.
    for (const auto& [texto, porta] : std::vector<std::pair<std::string, long long>>{
             {"1", 1}, {"80", 80}, {"08085", 8085}, {"65535", 65535}, {"", 0}, {"1e3", 0}, {"80.0", 0}, {"+80", 0}}) {
        EXPECT_EQ(PortaValida(texto), porta) << texto;
    }
    // A port that is no number still leaves 8085 in the result, besides its message.
    CamposFormulario campos = CamposCompletos("/opt/vk/");
    campos.porta = "abc";
    EXPECT_EQ(ValidaCampos(campos, "ORACLE", "").porta, 8085);
}

TEST(FieldValidationTest, APortBelow1024IsRefusedSayingTheServicesAccountCannotOpenIt) {
    // "01023" is read as 1023 and refused like "1023"; 1024, the value of kMenorPortaDoServico, is
    // the first one accepted.
    for (const auto& [porta, recusada] : std::vector<std::pair<std::string, bool>>{
             {"1", true}, {"80", true}, {"443", true}, {"1023", true}, {"01023", true},
             {"1024", false}, {"8085", false}, {"65535", false}}) {
        CamposFormulario campos = CamposCompletos("/opt/vk/");
        campos.porta = porta;
        const ResultadoValidacao r = ValidaCampos(campos, "ORACLE", "");
        if (recusada) {
            // The privileged-port message is the only one, because the port still parses and so
            // the range message is not added.
            EXPECT_THAT(r.mensagens, ElementsAre(kMensagemPortaPrivilegiada)) << porta;
        } else {
            EXPECT_TRUE(r.mensagens.empty()) << porta << ": " << ListaMensagens(r.mensagens);
        }
    }
}

TEST(FieldValidationTest, TheAdministratorPasswordMayHoldAnyCharacter) {
    CamposFormulario campos = CamposCompletos("/opt/vk/");
    // The administrator password reaches Caixa only when empty, so quotes, '%', '$', a backslash
    // and shell symbols all pass.
    campos.senhaIIS = "a b\"c'%$;`\\|&<>";
    const ResultadoValidacao r = ValidaCampos(campos, "ORACLE", "");
    EXPECT_TRUE(r.mensagens.empty()) << ListaMensagens(r.mensagens);
    EXPECT_EQ(r.dados.senhaIIS, campos.senhaIIS);
}

TEST(FieldValidationTest, TheDomainIsNeededOnlyWhenNoAdministratorDataIsGivenAndAnEmptiedBoxIsCopiedEmpty) {
    // The domain may stay empty because user and password are filled, and with Oracle the host is
    // not required either.
    CamposFormulario campos = CamposCompletos("/opt/vk/");
    campos.dominioIIS = "";
    campos.tipoBanco = kBancoOracle;
    campos.database = "10.0.0.5/ORCL";
    campos.host = "";
    const ResultadoValidacao r = ValidaCampos(campos, "SQLSERVER", "velha:conexao");
    EXPECT_TRUE(r.mensagens.empty()) << ListaMensagens(r.mensagens);
    EXPECT_EQ(r.dados.dominioIIS, "");
    EXPECT_EQ(r.dados.host, "");
    // The chosen Oracle replaces the earlier SQLSERVER kind, and its connect text is the database
    // box alone.
    EXPECT_EQ(r.banco, "ORACLE");
    EXPECT_EQ(r.conexao, "10.0.0.5/ORCL");

    // No kind chosen keeps the earlier kind and connect text, besides the message.
    campos.tipoBanco = kBancoNenhum;
    const ResultadoValidacao semBanco = ValidaCampos(campos, "SQLSERVER", "velha:conexao");
    EXPECT_EQ(semBanco.banco, "SQLSERVER");
    EXPECT_EQ(semBanco.conexao, "velha:conexao");
}

}  // namespace
}  // namespace korvane::configurador
