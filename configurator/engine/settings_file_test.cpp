/*
 * Checks the settings file end to end: the exact bytes of a new file, and the keys and line ends
 * of an existing file kept across a save. Values must read back as typed, and a missing file or
 * key must give the defaults. The tests also check mode 0600, ownership by the service account,
 * and the Portuguese reasons for files that cannot be read or written.
 */
#include "settings_file.h"

#include <functional>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>

#include "ini/ini_file.h"
#include "test_support.h"

namespace korvane::configurador {
namespace {

using teste::GravaArquivo;
using teste::LeArquivo;
using teste::PastaTemporaria;

// Sample values. senha has blanks at both ends, so it is written in quotes, and senhaIIS encodes
// to the fixed Base64 text the first test expects.
ConfiguracaoArquivo Exemplo() {
    ConfiguracaoArquivo c;
    c.empresa = 1;
    c.revenda = 2;
    c.logAtivo = true;
    c.porta = 8090;
    c.dirInstal = "/opt/vk/";
    c.ipMaq = "192.168.0.10";
    c.banco = "SQLSERVER";
    c.host = "dbserver01";
    c.conexao = "dbserver01:DMS";
    c.usuario = "dms_user";
    c.senha = " s3nha;com=sinais ";
    c.usuarioIIS = "korvaneadm";
    c.senhaIIS = "Adm#S3nha 100%";
    return c;
}

// A new file gets the three sections in order, with a blank line between them, LF line ends, and
// DominioIIS written empty.
TEST(SettingsFileTest, ANewFileHoldsTheKeysInTheirOrderByteForByte) {
    PastaTemporaria pasta;
    const std::string arquivo = CaminhoConfiguracao(pasta.comBarra());
    EXPECT_EQ(arquivo, pasta.comBarra() + "VeltraKorvane.ini");
    GravaArquivoIni(arquivo, Exemplo());
    EXPECT_EQ(LeArquivo(arquivo),
              "[Config]\n"
              "Empresa=1\n"
              "Revenda=2\n"
              "LogAtivo=1\n"
              "ArquivoLog=/tmp/SvrVeltraKorvane.log\n"
              "Porta=8090\n"
              "DirInstal=/opt/vk/\n"
              "IpMaq=192.168.0.10\n"
              "\n"
              "[Database]\n"
              "Banco=SQLSERVER\n"
              "Host=dbserver01\n"
              "Conexao=dbserver01:DMS\n"
              "Usuario=dms_user\n"
              "Senha=\" s3nha;com=sinais \"\n"
              "\n"
              "[ConfigIIS]\n"
              "DominioIIS=\n"
              "UsuarioIIS=korvaneadm\n"
              "SenhaIIS=QWRtI1MzbmhhIDEwMCUvUTR0NzJXeiM=\n");
}

// The hand-written lowercase [config] and porta match the configurator's keys regardless of case.
// porta is updated in place to 8090, the configurator's missing keys follow the existing ones, and
// the file's CR LF line ends carry over to the new lines.
TEST(SettingsFileTest, SavingKeepsTheKeysOnlyTheServiceReadsAndTheFilesLineEnds) {
    PastaTemporaria pasta;
    const std::string arquivo = CaminhoConfiguracao(pasta.comBarra());
    GravaArquivo(arquivo, "; feito a mao\r\n[config]\r\nLinkPag=https://dms.exemplo/api\r\nModoDebug=1\r\nporta=80\r\n");
    GravaArquivoIni(arquivo, Exemplo());
    const std::string texto = LeArquivo(arquivo);
    // rfind with position 0 checks that the text starts with the expected lines.
    EXPECT_EQ(texto.rfind("; feito a mao\r\n[config]\r\nLinkPag=https://dms.exemplo/api\r\nModoDebug=1\r\nporta=8090\r\n"
                          "Empresa=1\r\n",
                          0),
              0u)
        << texto;
    const platform::ini::IniFile ini(arquivo);
    EXPECT_EQ(ini.readString("Config", "LinkPag", ""), "https://dms.exemplo/api");
    EXPECT_TRUE(ini.readBool("Config", "ModoDebug", false));
}

TEST(SettingsFileTest, EveryValueReadsBackAsItWasTyped) {
    PastaTemporaria pasta;
    const std::string arquivo = CaminhoConfiguracao(pasta.comBarra());
    // The values cover blanks at the edges, double and single quotes, ini separators and a '%'.
    // The lone '"' is too short to count as quoted.
    for (const std::string senha : {" espaco nas bordas ", "\"entre aspas\"", "'simples'", "a=b;c", "S\xC3\xA3o %1", "\""}) {
        ConfiguracaoArquivo gravada = Exemplo();
        gravada.senha = senha;
        gravada.usuario = senha;
        // The same values also go through senhaIIS, which takes the Base64 path instead of quotes.
        gravada.senhaIIS = senha;
        GravaArquivoIni(arquivo, gravada);
        const ConfiguracaoArquivo lida = LeArquivoIni(arquivo);
        EXPECT_EQ(lida.senha, senha);
        EXPECT_EQ(lida.usuario, senha);
        EXPECT_EQ(lida.senhaIIS, senha);
        EXPECT_EQ(lida.conexao, "dbserver01:DMS");
        EXPECT_EQ(lida.porta, 8090);
        EXPECT_TRUE(lida.logAtivo);
    }
}

TEST(SettingsFileTest, AMissingFileOrKeyGivesTheDefaults) {
    PastaTemporaria pasta;
    const std::string arquivo = CaminhoConfiguracao(pasta.comBarra());
    for (const bool existe : {false, true}) {
        // LogAtivo=yes still reads as false here, as the expectation below requires.
        if (existe) GravaArquivo(arquivo, "[Config]\nLinkPag=x\nModoDebug=1\nLogAtivo=yes\n");
        const ConfiguracaoArquivo c = LeArquivoIni(arquivo);
        EXPECT_EQ(c.empresa, 0);
        EXPECT_EQ(c.revenda, 0);
        EXPECT_FALSE(c.logAtivo);
        EXPECT_EQ(c.arquivoLog, kArquivoLogServicoPadrao);
        EXPECT_EQ(c.porta, 8085);
        EXPECT_EQ(c.banco, "ORACLE");
        EXPECT_EQ(c.conexao, "");
        EXPECT_EQ(c.usuario, "");
        EXPECT_EQ(c.senhaIIS, "");
    }
}

// These are the permission bits, including setuid, setgid and sticky. 07777 marks a failed stat
// and never matches an expected mode.
mode_t Modo(const std::string& caminho) {
    struct stat st {};
    return stat(caminho.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

uid_t Dono(const std::string& caminho) {
    struct stat st {};
    return stat(caminho.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

TEST(SettingsFileTest, OnlyItsOwnerMayReadTheFileThatHoldsThePasswords) {
    PastaTemporaria pasta;
    const std::string arquivo = CaminhoConfiguracao(pasta.comBarra());
    // The umask is 0 during the save, so the 0600 seen comes from the writer and not from a umask
    // narrowing a wider mode.
    const mode_t anterior = umask(0);  // a new file's mode must not depend on the umask
    GravaArquivoIni(arquivo, Exemplo());
    umask(anterior);
    EXPECT_EQ(Modo(arquivo), 0600u);
    EXPECT_EQ(Dono(arquivo), geteuid());
    // Wider modes of an existing file are narrowed back to 0600. An account the machine does not
    // know leaves the writer as owner and raises no error.
    for (const mode_t existente : {0644, 0666, 0640}) {
        ASSERT_EQ(chmod(arquivo.c_str(), existente), 0);
        GravaArquivoIni(arquivo, Exemplo(), "conta-que-a-maquina-nao-conhece");
        EXPECT_EQ(Modo(arquivo), 0600u) << std::oct << existente;
        EXPECT_EQ(Dono(arquivo), geteuid());
    }
}

TEST(SettingsFileTest, TheAccountThatRunsTheServiceBecomesTheFilesOwner) {
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no account nobody on this machine";
    const uid_t uid = nobody->pw_uid;
    PastaTemporaria pasta;
    const std::string arquivo = CaminhoConfiguracao(pasta.comBarra());
    GravaArquivo(arquivo, "[Config]\nLinkPag=x\n");
    // As root, the file is given to nobody, keeps mode 0600 and still reads back.
    if (geteuid() == 0) {
        GravaArquivoIni(arquivo, Exemplo(), "nobody");
        EXPECT_EQ(Dono(arquivo), uid);
        EXPECT_EQ(Modo(arquivo), 0600u);
        EXPECT_EQ(LeArquivoIni(arquivo).usuario, "dms_user");
    } else {
        // Only root may give a file away: the save fails and the file stays as it was.
        try {
            GravaArquivoIni(arquivo, Exemplo(), "nobody");
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            // The reason is the system's text for a refused operation, in Portuguese.
            EXPECT_STREQ(e.what(), "Operação não permitida");
        }
        EXPECT_EQ(LeArquivo(arquivo), "[Config]\nLinkPag=x\n");
    }
}

TEST(SettingsFileTest, AFileThatCannotBeReadOrWrittenIsAnError) {
    PastaTemporaria pasta;
    const std::string arquivo = CaminhoConfiguracao(pasta.comBarra());
    // The reasons come in Portuguese, whatever the locale.
    const auto Erro = [](const std::function<void()>& acao) {
        try {
            acao();
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("nenhum erro");
    };
    // A missing folder, and a plain file standing where the folder should be, give the system's
    // reasons for a missing entry and a non-folder.
    EXPECT_EQ(Erro([&] { GravaArquivoIni((pasta.caminho() / "nao-existe" / "VeltraKorvane.ini").string(), Exemplo()); }),
              "Arquivo ou diretório inexistente");
    GravaArquivo(pasta.caminho() / "arquivo", "");
    EXPECT_EQ(Erro([&] { GravaArquivoIni((pasta.caminho() / "arquivo" / "VeltraKorvane.ini").string(), Exemplo()); }),
              "Não é um diretório");
    GravaArquivo(arquivo, "[Config]\nEmpresa=3\n");
    chmod(arquivo.c_str(), 0);
    // root reads past mode 0, so the unreadable-file check is skipped there.
    if (access(arquivo.c_str(), R_OK) == 0) GTEST_SKIP() << "running as root: permissions do not apply";
    EXPECT_EQ(Erro([&] { LeArquivoIni(arquivo); }), "Permissão negada");
}

}  // namespace
}  // namespace korvane::configurador
