/*
 * Tests ExecutorComandos against real programs in a temporary folder, checking what reaches the
 * log, the exit codes, the failure texts, the command file's mode and contents, and that the file
 * never outlives a call. Each test gets a fresh folder, with a log and an executor built from the
 * same slash-terminated path.
 */
#include "command_runner.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace korvane::configurador {
namespace {

using teste::LeArquivo;
using teste::PastaTemporaria;

class CommandRunnerTest : public ::testing::Test {
protected:
    // pasta_ is declared before log_ and executor_, so the folder is built before its path is read
    // here.
    CommandRunnerTest() : log_(CaminhoLogConfigurador(pasta_.comBarra())), executor_(pasta_.comBarra(), log_) {}
    std::string arquivoComando() const { return pasta_.comBarra() + kArquivoComando; }
    PastaTemporaria pasta_;
    LogConfigurador log_;
    ExecutorComandos executor_;
};

TEST_F(CommandRunnerTest, ALoggedCommandLeavesItsLineWithTheRedirectionAndItsOutputInTheLog) {
    // "%PATH%" comes out unchanged, so arguments reach the program with no variable expansion; "a
    // b" checks the quoting in the logged line.
    EXPECT_TRUE(executor_.ExecutaComandoBat({"/usr/bin/printf", "%s\\n", "a b", "%PATH%"}, true));
    const std::string log = LeArquivo(log_.caminho());
    EXPECT_NE(log.find(" - /usr/bin/printf %s\\n \"a b\" %PATH% >>" + log_.caminho() + "\r\n"), std::string::npos) << log;
    // The output starts right after the logged line's CRLF and keeps the program's own LF line
    // ends.
    EXPECT_NE(log.find(">>" + log_.caminho() + "\r\na b\n%PATH%\n"), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(arquivoComando()));
}

TEST_F(CommandRunnerTest, ACommandThatMayHoldASecretLeavesNeitherItselfNorItsOutputInTheLog) {
    EXPECT_TRUE(executor_.ExecutaComandoBat({"/bin/echo", "segredo-123"}, false));
    // A successful unlogged command does not even create the log.
    EXPECT_FALSE(std::filesystem::exists(log_.caminho()));
    // The secret is both an argument and part of the output; the log may carry only the exit code.
    EXPECT_FALSE(executor_.ExecutaComandoBat({"/bin/sh", "-c", "echo segredo-123; exit 4", "segredo-123"}, false));
    const std::string log = LeArquivo(log_.caminho());
    EXPECT_NE(log.find("Comando terminou com código 4."), std::string::npos) << log;
    EXPECT_EQ(log.find("segredo-123"), std::string::npos) << log;
}

TEST_F(CommandRunnerTest, TheCommandFileIsGoneOnEveryPath) {
    struct Caso {
        std::vector<std::string> comando;
        bool ok;
        int codigo;
    };
    // A missing program and an argument holding a line break both end as start failures with code
    // -1.
    const Caso casos[] = {
        {{"/bin/true"}, true, 0},
        {{"/bin/sh", "-c", "exit 3"}, false, 3},
        {{"/nao/existe"}, false, -1},
        {{"/bin/echo", "quebra\nde linha"}, false, -1},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(executor_.ExecutaComandoBat(c.comando, true), c.ok) << c.comando[0];
        EXPECT_EQ(executor_.ultimoCodigo(), c.codigo) << c.comando[0];
        EXPECT_FALSE(std::filesystem::exists(arquivoComando())) << c.comando[0];
    }
    const std::string log = LeArquivo(log_.caminho());
    // The closing note carries the command line with its quoted argument.
    EXPECT_NE(log.find("Comando terminou com código 3: /bin/sh -c \"exit 3\""), std::string::npos) << log;
    EXPECT_NE(log.find("Comando terminou com código -1: /nao/existe"), std::string::npos) << log;
}

TEST_F(CommandRunnerTest, TheLastFailureSaysWhyInPortugueseWithTheEndOfTheOutput) {
    // 1500 bytes are more than the 1000 kept, so the long line is cut and dropped up to its
    // newline, leaving "...\nfim".
    const std::string longa(1500, 'x');
    struct Caso {
        std::vector<std::string> comando;
        bool gravaLog;
        std::string falha;
    };
    const Caso casos[] = {
        {{"/bin/true"}, true, ""},
        {{"/bin/sh", "-c", "echo primeira; echo falhou >&2; exit 3"}, true,
         "/bin/sh -c \"echo primeira; echo falhou >&2; exit 3\" terminou com código 3.\r\nprimeira\nfalhou"},
        {{"/bin/sh", "-c", "exit 2"}, true, "/bin/sh -c \"exit 2\" terminou com código 2."},
        // A command that may hold a secret: neither its arguments nor its output.
        {{"/bin/sh", "-c", "echo segredo-123; exit 4", "segredo-123"}, false, "/bin/sh terminou com código 4."},
        {{"/nao/existe", "x"}, true, "/nao/existe x não pôde ser executado: Arquivo ou diretório inexistente"},
        {{"/nao/existe", "segredo-123"}, false, "/nao/existe não pôde ser executado: Arquivo ou diretório inexistente"},
        // Only the end of a long output, from a line's start.
        {{"/bin/sh", "-c", "echo inicio; echo " + longa + "; echo fim; exit 1"}, true,
         "/bin/sh -c \"echo inicio; echo " + longa + "; echo fim; exit 1\" terminou com código 1.\r\n...\nfim"},
    };
    for (const auto& c : casos) {
        // The action succeeds exactly when no failure text is expected.
        EXPECT_EQ(executor_.ExecutaComandoBat(c.comando, c.gravaLog), c.falha.empty()) << c.comando.back();
        EXPECT_EQ(executor_.ultimaFalha(), c.falha) << c.comando.back();
    }
}

TEST_F(CommandRunnerTest, TheCommandSeesItsFileReadableByItsOwnerOnlyInTheConfiguratorsFolder) {
    const std::string saida = (pasta_.caminho() / "modo.txt").string();
    // Relative names resolve in the folder, so the command runs there; cat shows one argument per
    // line in the command file.
    EXPECT_TRUE(executor_.ExecutaComandoBat(
        {"/bin/sh", "-c", "stat -c %a " + std::string(kArquivoComando) + " > modo.txt; cat " + kArquivoComando + " >> modo.txt"},
        false));
    EXPECT_EQ(LeArquivo(saida), "600\n/bin/sh\n-c\nstat -c %a User.cmd > modo.txt; cat User.cmd >> modo.txt\n");
}

TEST_F(CommandRunnerTest, ALinkLeftAtTheFilesPlaceIsRemovedNeverWrittenThrough) {
    const auto alvo = pasta_.caminho() / "alvo.txt";
    teste::GravaArquivo(alvo, "intacto");
    // A link at the command file's place points to a file that must stay untouched.
    std::filesystem::create_symlink(alvo, arquivoComando());
    EXPECT_TRUE(executor_.ExecutaComandoBat({"/bin/true"}, false));
    EXPECT_EQ(LeArquivo(alvo), "intacto");
    // symlink_status checks the link itself, not its target.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(arquivoComando())));
}

}  // namespace
}  // namespace korvane::configurador
