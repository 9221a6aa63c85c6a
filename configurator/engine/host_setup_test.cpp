/*
 * Tests the host set-up: the exact systemd unit text, how the folder is quoted in it, a check of
 * that unit by systemd's own parser where it is installed, and whole runs of ConfiguraServico
 * against a temporary root whose commands record their calls. Every run goes through the fixture's
 * Executa, which collects each step text the callback receives, while the fixture's recording
 * interface keeps the pauses. The run tests compare step texts, recorded command lines, pauses,
 * the written unit and the log. The failure tests also check the exact message, the last step text
 * shown and how many commands ran.
 */
#include "host_setup.h"

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "process/process_runner.h"
#include "test_support.h"

namespace korvane::configurador {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using teste::InterfaceGravadora;
using teste::LeArquivo;
using teste::PastaTemporaria;
using teste::RaizTemporaria;

// Form data shared by the tests. The password holds a blank, '#' and '%', and the log test
// searches for its start. The port 8090 reappears in every expected command, rule and ExecStart=
// line, so changing it here means changing those expectations too.
DadosConfiguracao Dados(const std::string& pasta) {
    DadosConfiguracao d;
    d.tipoBD = kBancoSqlServer;
    d.usuarioIIS = "korvaneadm";
    d.senhaIIS = "Adm#S3nha 100%";
    d.dirArquivoWeb = pasta;
    d.porta = "8090";
    return d;
}

class HostSetupTest : public ::testing::Test {
protected:
    // The log file lives in the temporary folder, and the executor is built on that same folder
    // and log. That is why the check for a leftover kArquivoComando file looks in pasta_.
    HostSetupTest() : log_(CaminhoLogConfigurador(pasta_.comBarra())), executor_(pasta_.comBarra(), log_) {}
    // Runs one set-up and returns every step text in the order it was shown. An ErroConfiguracao
    // from ConfiguraServico passes straight through; the unwritable-unit test relies on that.
    std::vector<std::string> Executa(const RaizTemporaria& raiz, bool reiniciar, const DadosConfiguracao& dados) {
        std::vector<std::string> textos;
        ConfiguraServico(dados, reiniciar, raiz.sistema(), executor_, ui_, log_,
                         [&](const std::string& texto) { textos.push_back(texto); });
        return textos;
    }
    // This member must stay declared before log_ and executor_. Members are built in declaration
    // order, not initializer order, and the constructor's initializers use this folder's path.
    PastaTemporaria pasta_;
    LogConfigurador log_;
    ExecutorComandos executor_;
    InterfaceGravadora ui_;
};

// With a domain set, User= is account@domain, here korvaneadm@REDE. A plain folder appears
// unquoted in both WorkingDirectory= and ExecStart=, and the program path is the folder with the
// service program's name appended.
TEST_F(HostSetupTest, TheUnitRunsTheServiceFromTheFolderOnThePortAsTheAdministrator) {
    DadosConfiguracao dados = Dados("/opt/vk/");
    dados.dominioIIS = "REDE";
    EXPECT_EQ(TextoUnidade(dados),
              "[Unit]\n"
              "Description=VeltraKorvane - servico de integracao do DMS\n"
              "After=network-online.target\n"
              "Wants=network-online.target\n"
              "\n"
              "[Service]\n"
              "Type=simple\n"
              "User=korvaneadm@REDE\n"
              "WorkingDirectory=/opt/vk/\n"
              "ExecStart=/opt/vk/veltrakorvane --config-dir /opt/vk/ --port 8090\n"
              "ExecReload=/bin/kill -HUP $MAINPID\n"
              "Restart=on-failure\n"
              "TimeoutStopSec=130\n"
              "NoNewPrivileges=yes\n"
              "CapabilityBoundingSet=CAP_NET_BIND_SERVICE\n"
              "ProtectSystem=full\n"
              "ProtectHome=read-only\n"
              "PrivateDevices=yes\n"
              "ProtectKernelTunables=yes\n"
              "ProtectKernelModules=yes\n"
              "ProtectKernelLogs=yes\n"
              "ProtectControlGroups=yes\n"
              "ProtectClock=yes\n"
              "ProtectHostname=yes\n"
              "ProtectProc=invisible\n"
              "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6\n"
              "RestrictNamespaces=yes\n"
              "RestrictRealtime=yes\n"
              "RestrictSUIDSGID=yes\n"
              "LockPersonality=yes\n"
              "SystemCallArchitectures=native\n"
              "SystemCallFilter=@system-service\n"
              "SystemCallErrorNumber=EPERM\n"
              "UMask=0077\n"
              "\n"
              "[Install]\n"
              "WantedBy=multi-user.target\n");
}

// Each case pairs a folder with the exact WorkingDirectory= and ExecStart= values expected. The
// accented folder stays unquoted, so non-ASCII bytes count as plain path characters.
TEST_F(HostSetupTest, TheUnitQuotesTheFolderSoSystemdReadsItBackExactly) {
    struct Caso {
        std::string pasta;
        std::string workingDirectory;
        std::string execStart;
    };
    const Caso casos[] = {
        {"/opt/vk/", "/opt/vk/", "/opt/vk/veltrakorvane --config-dir /opt/vk/ --port 8090"},
        {"/opt/Configurações/", "/opt/Configurações/",
         "/opt/Configurações/veltrakorvane --config-dir /opt/Configurações/ --port 8090"},
        // WorkingDirectory= takes the path as it stands; ExecStart= splits words at blanks.
        {"/opt/veltra korvane/", "/opt/veltra korvane/",
         "\"/opt/veltra korvane/veltrakorvane\" --config-dir \"/opt/veltra korvane/\" --port 8090"},
        // No variable is expanded in the program's path; in an argument "$$" is one '$'.
        {"/opt/$HOME/", "/opt/$HOME/", "\"/opt/$HOME/veltrakorvane\" --config-dir \"/opt/$$HOME/\" --port 8090"},
        {"/opt/a ${X}$/", "/opt/a ${X}$/",
         "\"/opt/a ${X}$/veltrakorvane\" --config-dir \"/opt/a $${X}$$/\" --port 8090"},
        // '%' starts a specifier everywhere, '%%' is one '%'.
        {"/opt/50%n/", "/opt/50%%n/", "\"/opt/50%%n/veltrakorvane\" --config-dir \"/opt/50%%n/\" --port 8090"},
        // Shell symbols mean nothing inside the quotes.
        {"/opt/a;#&|<>()*?!~^/", "/opt/a;#&|<>()*?!~^/",
         "\"/opt/a;#&|<>()*?!~^/veltrakorvane\" --config-dir \"/opt/a;#&|<>()*?!~^/\" --port 8090"},
    };
    // Each value is searched with a line break on both sides, so only a whole line matches, never
    // a prefix of a longer value.
    for (const auto& c : casos) {
        const std::string unidade = TextoUnidade(Dados(c.pasta));
        EXPECT_NE(unidade.find("\nWorkingDirectory=" + c.workingDirectory + "\n"), std::string::npos)
            << c.pasta << "\n" << unidade;
        EXPECT_NE(unidade.find("\nExecStart=" + c.execStart + "\n"), std::string::npos) << c.pasta << "\n" << unidade;
    }
    // Inside double quotes a backslash and a double quote are escaped, a single quote is plain.
    EXPECT_EQ(PalavraExecStart("a\"b'c\\d", false), "\"a\\\"b'c\\\\d\"");
    // An empty word still yields a word: two double quotes.
    EXPECT_EQ(PalavraExecStart("", false), "\"\"");
    // A tab is a control character, so it becomes \x09 inside the quotes rather than staying a raw
    // tab.
    EXPECT_EQ(PalavraExecStart("a\tb", false), "\"a\\x09b\"");
}

// systemd's own parser: the program's path it reads from ExecStart= must be the file in the
// folder, and every directive (the hardening too) is taken without a word. Runs where
// systemd-analyze is installed (scripts/setup installs it).
TEST_F(HostSetupTest, SystemdReadsTheWholeUnitAndFindsTheProgramInAFolderWithBlanksAndSymbols) {
    const std::string analisador = "/usr/bin/systemd-analyze";
    // Without the tool the test is skipped, not failed.
    if (access(analisador.c_str(), X_OK) != 0) GTEST_SKIP() << "systemd-analyze is not installed";
    // One folder name gathers blanks, shell variables, '$$', a '%' specifier and shell symbols, so
    // a single verify covers every quoting rule at once.
    const std::filesystem::path pasta = pasta_.caminho() / "veltra korvane $HOME ${X} $$ 50%n ;#&|<>()*?!~^=,";
    std::filesystem::create_directories(pasta);
    const std::filesystem::path programa = pasta / kProgramaServico;
    // The program must exist and be executable; otherwise verify refuses the unit, as the second
    // half of the test shows.
    teste::GravaArquivo(programa, "#!/bin/sh\n");
    chmod(programa.c_str(), 0755);
    const std::filesystem::path unidade = pasta_.caminho() / kUnidadeServico;
    teste::GravaArquivo(unidade, TextoUnidade(Dados(pasta.string() + "/")));
    const std::string saida = (pasta_.caminho() / "verify.txt").string();
    // verify's messages end up in verify.txt. The file is removed first, so after each call it
    // holds only that call's messages.
    const auto Verifica = [&] {
        std::filesystem::remove(saida);
        return platform::process::run({analisador, "verify", "--man=no", unidade.string()}, {"", saida});
    };
    EXPECT_EQ(Verifica(), 0) << LeArquivo(unidade) << LeArquivo(saida);
    // An unknown or unreadable directive is only warned of ("..., ignoring"), with status 0.
    EXPECT_EQ(LeArquivo(saida), "") << LeArquivo(unidade);
    // The same unit with the program gone is refused: the check does read the path.
    std::filesystem::remove(programa);
    EXPECT_NE(Verifica(), 0);
    // The refusal names the full program path, blanks and symbols included. This shows that
    // systemd split exactly the folder's program out of the quoted ExecStart= line.
    EXPECT_THAT(LeArquivo(saida), ::testing::HasSubstr(programa.string() + " is not executable"));
}

// With the restart box set, six steps show plus a final empty text, seven in all, which must equal
// TextosConfiguraServico. Writing the unit runs no command, so five commands are recorded, the
// firewall rule going to ufw.
TEST_F(HostSetupTest, WithUfwAndTheRestartBoxEveryStepRunsItsCommandInOrder) {
    RaizTemporaria raiz;
    const auto textos = Executa(raiz, true, Dados(pasta_.comBarra()));
    EXPECT_THAT(textos, ElementsAre("Gravando a unidade systemd do VeltraKorvane.", "Recarregando as unidades do systemd.",
                                    "Habilitando o serviço VeltraKorvane na partida da máquina.",
                                    "Adicionando no firewall website - VeltraKorvane", "Parando o serviço VeltraKorvane",
                                    "Iniciando o serviço VeltraKorvane", ""));
    EXPECT_EQ(static_cast<int>(textos.size()), TextosConfiguraServico());
    EXPECT_THAT(raiz.chamadas(), ElementsAre("systemctl daemon-reload", "systemctl enable veltrakorvane.service",
                                             "ufw allow 8090/tcp comment VeltraKorvane",
                                             "systemctl stop veltrakorvane.service",
                                             "systemctl start veltrakorvane.service"));
    // Five pauses of 1000 ms and then one of 2000 ms after the start. The last pause is the only
    // difference from the run without restart, which has six pauses of 1000 ms.
    EXPECT_THAT(ui_.pausas, ElementsAre(1000, 1000, 1000, 1000, 1000, 2000));
    // The unit lands under the root's etc/systemd/system, byte for byte the text TextoUnidade
    // gives for the same data.
    EXPECT_EQ(LeArquivo(raiz.caminho() / "etc/systemd/system/veltrakorvane.service"),
              TextoUnidade(Dados(pasta_.comBarra())));
    // The command file is not left behind in the configurator's folder after a successful run.
    EXPECT_FALSE(std::filesystem::exists(pasta_.comBarra() + kArquivoComando));
}

// RaizTemporaria(false) gives a root without ufw, so the rule goes to nft. Without the restart
// box, the stop and start steps still show their texts, prefixed "Ignorando - ", but run nothing,
// so only three commands are recorded.
TEST_F(HostSetupTest, WithoutUfwTheRuleGoesToNftablesAndWithoutTheRestartBoxNothingIsRestarted) {
    RaizTemporaria raiz(false);
    const auto textos = Executa(raiz, false, Dados(pasta_.comBarra()));
    EXPECT_THAT(textos, ElementsAre("Gravando a unidade systemd do VeltraKorvane.", "Recarregando as unidades do systemd.",
                                    "Habilitando o serviço VeltraKorvane na partida da máquina.",
                                    "Adicionando no firewall website - VeltraKorvane",
                                    "Ignorando - Parar o serviço VeltraKorvane",
                                    "Ignorando - Iniciar o serviço VeltraKorvane", ""));
    EXPECT_THAT(raiz.chamadas(),
                ElementsAre("systemctl daemon-reload", "systemctl enable veltrakorvane.service",
                            "nft insert rule inet filter input tcp dport 8090 accept comment VeltraKorvane"));
    // When nothing restarts, all six pauses are 1000 ms.
    EXPECT_THAT(ui_.pausas, ElementsAre(1000, 1000, 1000, 1000, 1000, 1000));
}

// Each logged command line is the command's full path under the root, its arguments, and a '>>'
// redirection to the log. It is followed by CR LF and then that command's output.
TEST_F(HostSetupTest, TheLogHoldsEachCommandWithItsRedirectionAndOutputButNeverThePassword) {
    RaizTemporaria raiz;
    Executa(raiz, true, Dados(pasta_.comBarra()));
    const std::string log = LeArquivo(log_.caminho());
    const std::string sistema = raiz.sistema().raiz;
    for (const std::string& linha :
         {sistema + "usr/bin/systemctl daemon-reload >>" + log_.caminho() + "\r\nsaida de systemctl daemon-reload\n",
          sistema + "usr/bin/systemctl enable veltrakorvane.service >>" + log_.caminho() + "\r\nsaida de systemctl enable\n",
          sistema + "usr/sbin/ufw allow 8090/tcp comment VeltraKorvane >>" + log_.caminho() + "\r\nsaida de ufw allow\n",
          sistema + "usr/bin/systemctl start veltrakorvane.service >>" + log_.caminho() + "\r\nsaida de systemctl start\n"}) {
        EXPECT_NE(log.find(linha), std::string::npos) << linha << "\n---\n" << log;
    }
    // Only the start of the password is searched, so even a partly logged password fails the test.
    EXPECT_EQ(log.find("Adm#S3nha"), std::string::npos);
    // No "Comando terminou" line is written for commands that succeed.
    EXPECT_EQ(log.find("Comando terminou"), std::string::npos) << log;
}

// Each case breaks one command of a restarting run and expects the run to stop at that step with
// an ErroConfiguracao.
TEST_F(HostSetupTest, AFailingStepEndsTheRunNamingTheStepAndWhy) {
    struct Caso {
        const char* nome;
        std::function<void(const RaizTemporaria&)> prepara;
        std::string passo;     // the step that fails
        std::string porque;    // what the message says after the step (with <raiz> for the root)
        std::size_t chamadas;  // commands run, the failing one included
    };
    // Example counts: a failing enable leaves two calls, daemon-reload and enable. With systemctl
    // missing, none is recorded. With neither ufw nor nft, only the two systemctl calls are
    // recorded, since nft could not start.
    const Caso casos[] = {
        {"daemon-reload", [](const auto& r) { r.FalhaCom("systemctl", 1, "daemon-reload"); },
         "Recarregando as unidades do systemd.",
         "<raiz>usr/bin/systemctl daemon-reload terminou com código 1.\r\n"
         "saida de systemctl daemon-reload\nerro de systemctl daemon-reload",
         1},
        {"enable", [](const auto& r) { r.FalhaCom("systemctl", 4, "enable"); },
         "Habilitando o serviço VeltraKorvane na partida da máquina.",
         "<raiz>usr/bin/systemctl enable veltrakorvane.service terminou com código 4.\r\n"
         "saida de systemctl enable\nerro de systemctl enable",
         2},
        {"ufw", [](const auto& r) { r.FalhaCom("ufw", 1); }, "Adicionando no firewall website - VeltraKorvane",
         "<raiz>usr/sbin/ufw allow 8090/tcp comment VeltraKorvane terminou com código 1.\r\n"
         "saida de ufw allow\nerro de ufw allow",
         3},
        {"nft",
         [](const auto& r) {
             // With ufw removed the rule goes to nft, which is then made to fail with code 1.
             r.Remove("usr/sbin/ufw");
             r.FalhaCom("nft", 1);
         },
         "Adicionando no firewall website - VeltraKorvane",
         "<raiz>usr/sbin/nft insert rule inet filter input tcp dport 8090 accept comment VeltraKorvane terminou com "
         "código 1.\r\nsaida de nft insert\nerro de nft insert",
         3},
        {"sem ufw nem nft",
         [](const auto& r) {
             // With both removed, the message names the nft command, the last one tried, and gives
             // the system's reason it could not start.
             r.Remove("usr/sbin/ufw");
             r.Remove("usr/sbin/nft");
         },
         "Adicionando no firewall website - VeltraKorvane",
         "<raiz>usr/sbin/nft insert rule inet filter input tcp dport 8090 accept comment VeltraKorvane não pôde ser "
         "executado: Arquivo ou diretório inexistente",
         2},
        {"sem systemctl", [](const auto& r) { r.Remove("usr/bin/systemctl"); }, "Recarregando as unidades do systemd.",
         "<raiz>usr/bin/systemctl daemon-reload não pôde ser executado: Arquivo ou diretório inexistente", 0},
        {"stop", [](const auto& r) { r.FalhaCom("systemctl", 5, "stop"); }, "Parando o serviço VeltraKorvane",
         "<raiz>usr/bin/systemctl stop veltrakorvane.service terminou com código 5.\r\n"
         "saida de systemctl stop\nerro de systemctl stop",
         4},
        {"start", [](const auto& r) { r.FalhaCom("systemctl", 3, "start"); }, "Iniciando o serviço VeltraKorvane",
         "<raiz>usr/bin/systemctl start veltrakorvane.service terminou com código 3.\r\n"
         "saida de systemctl start\nerro de systemctl start",
         5},
    };
    // Each case gets a fresh root. The fixture's executor, log and interface are shared across all
    // cases.
    for (const auto& c : casos) {
        RaizTemporaria raiz;
        c.prepara(raiz);
        std::vector<std::string> textos;
        std::string mensagem;
        try {
            ConfiguraServico(Dados(pasta_.comBarra()), true, raiz.sistema(), executor_, ui_, log_,
                             [&](const std::string& texto) { textos.push_back(texto); });
        } catch (const ErroConfiguracao& e) {
            mensagem = e.what();
        }
        std::string porque = c.porque;
        // The root path differs per case, so the <raiz> marker is replaced with it; 6 is the
        // marker's length.
        porque.replace(porque.find("<raiz>"), 6, raiz.sistema().raiz);
        // The expected message is 'Falha na etapa "<step text>": ' followed by the reason. For a
        // command that ran, the reason is the command line and its exit code, then CR LF, then the
        // command's output and error lines.
        EXPECT_EQ(mensagem, "Falha na etapa \"" + c.passo + "\": " + porque) << c.nome;
        // Nothing runs after the failing step, and the run never reaches its last, empty step.
        ASSERT_FALSE(textos.empty()) << c.nome;
        // The last text shown is the failing step's own text, not the empty closing one.
        EXPECT_EQ(textos.back(), c.passo) << c.nome;
        EXPECT_EQ(raiz.chamadas().size(), c.chamadas) << c.nome;
        EXPECT_FALSE(std::filesystem::exists(pasta_.comBarra() + kArquivoComando)) << c.nome;
    }
}

// Removing etc leaves no folder for the unit, so the first step throws before any command runs.
TEST_F(HostSetupTest, AUnitThatCannotBeWrittenStopsTheRunBeforeAnyCommand) {
    RaizTemporaria raiz;
    std::filesystem::remove_all(raiz.caminho() / "etc");
    EXPECT_THROW(Executa(raiz, true, Dados(pasta_.comBarra())), ErroConfiguracao);
    EXPECT_TRUE(raiz.chamadas().empty());
}

}  // namespace
}  // namespace korvane::configurador
