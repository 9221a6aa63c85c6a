/*
 * Drives Configurador end to end against a temporary folder, a fake system root, a database
 * factory that records its requests, and PAM test accounts. An interface fake records events,
 * progress steps and failure texts. The tests cover a full "Salvar e Configurar" run and every
 * refusal before anything is written, and failures while writing the settings, writing the unit or
 * running a set-up command. They also cover the guard against a second run and the two test
 * buttons.
 */
#include "configurator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>

#include "ini/ini_file.h"
#include "test_support.h"

namespace korvane::configurador {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using teste::CamposCompletos;
using teste::ContasPam;
using teste::FabricaGravadora;
using teste::GravaArquivo;
using teste::InterfaceGravadora;
using teste::LeArquivo;
using teste::PastaTemporaria;
using teste::RaizTemporaria;

class ConfiguratorTest : public ::testing::Test {
protected:
    // Every test skips without pam_wrapper, because the runs ask PAM about the administrator
    // account.
    void SetUp() override {
        if (!ContasPam::disponivel()) GTEST_SKIP() << "needs pam_wrapper (run through ctest)";
        contas_ = std::make_unique<ContasPam>();
        AmbienteConfigurador ambiente;
        ambiente.pasta = pasta_.caminho().string();
        ambiente.sistema = raiz_.sistema();
        ambiente.servicoPam = KORVANE_PAM_TEST_SERVICE;
        // The recording factory replaces ODBC, so the pedidos vector shows exactly what a real
        // connection would have been asked to open.
        ambiente.fabrica = &fabrica_;
        configurador_ = std::make_unique<Configurador>(ambiente);
    }
    std::string arquivoIni() const { return pasta_.comBarra() + "VeltraKorvane.ini"; }

    PastaTemporaria pasta_;
    RaizTemporaria raiz_;
    FabricaGravadora fabrica_;
    std::unique_ptr<ContasPam> contas_;
    std::unique_ptr<Configurador> configurador_;
    InterfaceGravadora ui_;
};

TEST_F(ConfiguratorTest, AWholeRunTestsSavesSetsUpAndEndsWithTheClosingMessage) {
    // The [Database] DriverODBC value has no box in the form, so it must come from this file
    // through CarregaCampos.
    GravaArquivo(arquivoIni(), "[Config]\nLinkPag=https://dms/api\nModoDebug=1\n[Database]\nDriverODBC=MeuDriver\n");
    configurador_->CarregaCampos(ui_, "10.0.0.1");
    ASSERT_TRUE(configurador_->SalvarEConfigurar(CamposCompletos(pasta_.comBarra()), true, ui_));

    std::vector<std::string> textos;
    std::vector<double> posicoes;
    for (const auto& p : ui_.passos) {
        textos.push_back(p.texto);
        posicoes.push_back(p.posicao);
    }
    // The first step, with empty text, is the check of the boxes; the final empty entry closes the
    // bar.
    EXPECT_THAT(textos, ElementsAre("", "Testando conexão com Banco de Dados", "Testando credenciais de usuário administrador",
                                    "Gravando a unidade systemd do VeltraKorvane.", "Recarregando as unidades do systemd.",
                                    "Habilitando o serviço VeltraKorvane na partida da máquina.",
                                    "Adicionando no firewall website - VeltraKorvane", "Parando o serviço VeltraKorvane",
                                    "Iniciando o serviço VeltraKorvane", ""));
    // The nine real steps sit at 100·k/9. For example, the third, "Testando credenciais…", is at
    // 33.33, and the ninth, "Iniciando…", already reaches 100.
    for (std::size_t i = 0; i + 1 < posicoes.size(); ++i) EXPECT_NEAR(posicoes[i], 100.0 * (i + 1) / 9, 1e-9);
    EXPECT_EQ(posicoes.back(), 100.0);
    // On success the panel is hidden before the closing message, and the buttons come back only
    // after it.
    EXPECT_THAT(ui_.eventos, ElementsAre("botoes desabilitados", "painel visivel", "painel oculto",
                                         "Conclusão: Configuração concluída!", "botoes habilitados"));
    EXPECT_TRUE(ui_.falhas.empty());

    ASSERT_EQ(fabrica_.pedidos.size(), 1u);
    // For SQL Server the connect text is host ":" database. The driver is the one read from the
    // file, not the default FreeTDS.
    EXPECT_EQ(fabrica_.pedidos[0].connect, "dbserver01:DMS");
    EXPECT_EQ(fabrica_.pedidos[0].odbcDriver, "MeuDriver");

    const platform::ini::IniFile ini(arquivoIni());
    EXPECT_EQ(ini.readString("Config", "LinkPag", ""), "https://dms/api");
    EXPECT_EQ(ini.readInteger("Config", "Porta", 0), 8090);
    EXPECT_EQ(ini.readString("Config", "DirInstal", ""), pasta_.comBarra());
    // A password with blanks at both ends and ';' and '=' inside is saved and read back unchanged.
    EXPECT_EQ(ini.readString("Database", "Senha", ""), " s3nha;com=sinais ");
    EXPECT_EQ(ini.readString("Database", "DriverODBC", ""), "MeuDriver");
    EXPECT_EQ(LeArquivoIni(arquivoIni()).senhaIIS, ContasPam::kSenha);
    struct stat st {};
    ASSERT_EQ(stat(arquivoIni().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);  // it holds the passwords

    // Five calls, matching the five command steps after the unit file is written: reload, enable,
    // firewall, stop and start.
    EXPECT_EQ(raiz_.chamadas().size(), 5u);
    const std::string log = LeArquivo(configurador_->log().caminho());
    EXPECT_THAT(log, HasSubstr("saida de systemctl start"));
    // The log receives command output, yet neither password may appear in it.
    EXPECT_EQ(log.find(ContasPam::kSenha), std::string::npos);
    EXPECT_EQ(log.find("s3nha"), std::string::npos);
}

TEST_F(ConfiguratorTest, EachRefusalShowsItsMessageAndWritesNothing) {
    struct Caso {
        const char* nome;
        std::function<void(CamposFormulario&, FabricaGravadora&)> prepara;
        std::string erro;
        std::size_t passos;
        std::string falha;  // what the bar says failed
    };
    const std::string campos = "Falhou: Verificando os campos";
    // Each case is refused before the settings file or the system is touched. The passos count
    // shows how far the bar got: 1 for the box check, 2 for the database test, 3 for the
    // credential test. In "banco recusa" the driver's CR LF turns into a single blank in the error
    // text.
    const Caso casos[] = {
        {"oracle sem endereco",
         [](auto& c, auto&) {
             c.tipoBanco = kBancoOracle;
             c.database = "";
             c.porta = "";
         },
         std::string("Erro: ") + kMensagemFormatoOracle, 1, campos},
        {"revenda vazia", [](auto& c, auto&) { c.revenda = ""; },
         "Erro: Campo Revenda de Configuração Padrão não preenchido.\r\n", 1, campos},
        {"sem banco", [](auto& c, auto&) { c.tipoBanco = kBancoNenhum; },
         "Erro: Campo Banco de Dados não selecionado.\r\n", 1, campos},
        {"porta privilegiada", [](auto& c, auto&) { c.porta = "443"; },
         std::string("Erro: ") + kMensagemPortaPrivilegiada + "\r\n", 1, campos},
        {"banco recusa", [](auto&, auto& f) { f.falha = "Login failed\r\nfor user 'dms_user'"; },
         "Erro: As credenciais do banco de dados estão incorretas.\r\nLogin failed for user 'dms_user'", 2,
         "Falhou: Testando conexão com Banco de Dados"},
        {"senha errada", [](auto& c, auto&) { c.senhaIIS = "errada"; },
         "Erro: As credenciais de usuário especificadas estão incorretas.", 3,
         "Falhou: Testando credenciais de usuário administrador"},
    };
    for (const auto& c : casos) {
        InterfaceGravadora ui;
        CamposFormulario campos = CamposCompletos(pasta_.comBarra());
        c.prepara(campos, fabrica_);
        // A separate interface per case, so the events of one case never mix with another's.
        EXPECT_FALSE(configurador_->SalvarEConfigurar(campos, true, ui)) << c.nome;
        EXPECT_THAT(ui.eventos, ElementsAre("botoes desabilitados", "painel visivel", c.erro, "botoes habilitados"))
            << c.nome;
        EXPECT_EQ(ui.passos.size(), c.passos) << c.nome;
        // The bar stays at the step that failed, and says it failed.
        EXPECT_THAT(ui.falhas, ElementsAre(c.falha)) << c.nome;
        // Unlike a good run, a failed run leaves the panel showing, with the bar on the step that
        // failed.
        EXPECT_TRUE(ui.painelVisivel) << c.nome;
        EXPECT_FALSE(std::filesystem::exists(arquivoIni())) << c.nome;
        EXPECT_TRUE(raiz_.chamadas().empty()) << c.nome;
        // Clears the injected database failure so that the next case connects.
        fabrica_.falha.clear();
    }
}

TEST_F(ConfiguratorTest, AFailedSettingsWriteStopsTheRunWithAnError) {
    // A directory in the file's place makes the settings write fail, and the text shows the
    // system's reason.
    std::filesystem::create_directory(arquivoIni());  // a folder where the file should go
    EXPECT_FALSE(configurador_->SalvarEConfigurar(CamposCompletos(pasta_.comBarra()), true, ui_));
    ASSERT_EQ(ui_.eventos.size(), 4u);
    // The system's reason in the form's language, though the test runs in the C locale.
    EXPECT_EQ(ui_.eventos[2], "Erro: Falha ao gravar o arquivo de configuração " + arquivoIni() + ". É um diretório");
    // No event may carry the closing message once a step has failed.
    for (const auto& evento : ui_.eventos) EXPECT_EQ(evento.find("Configuração concluída!"), std::string::npos);
    EXPECT_TRUE(raiz_.chamadas().empty());
    EXPECT_THAT(LeArquivo(configurador_->log().caminho()), HasSubstr("Falha ao gravar o arquivo de configuração"));
    EXPECT_THAT(ui_.falhas, ElementsAre("Falhou: Gravando o arquivo de configuração"));
}

// When the administrator account names a real user, the settings file is handed over to that
// account.
TEST_F(ConfiguratorTest, TheSettingsFileIsGivenToTheAccountThatRunsTheService) {
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no account nobody on this machine";
    const uid_t uid = nobody->pw_uid;
    GravaArquivo(arquivoIni(), "[Config]\nLinkPag=x\n");
    // Starts at 0644 so a root run shows that the mode is set back to 0600.
    ASSERT_EQ(chmod(arquivoIni().c_str(), 0644), 0);
    CamposFormulario campos = CamposCompletos(pasta_.comBarra());
    campos.usuarioIIS = "nobody";
    const bool ok = configurador_->SalvarEConfigurar(campos, true, ui_);
    struct stat st {};
    ASSERT_EQ(stat(arquivoIni().c_str(), &st), 0);
    // The outcome depends on whether the test runs as root, because only root may change a file's
    // owner.
    if (geteuid() == 0) {
        EXPECT_TRUE(ok);
        EXPECT_EQ(st.st_uid, uid);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_THAT(LeArquivo(raiz_.caminho() / "etc/systemd/system/veltrakorvane.service"), HasSubstr("User=nobody\n"));
    } else {
        // Only root can give the file away: the run stops before the set-up, the file untouched.
        EXPECT_FALSE(ok);
        EXPECT_EQ(ui_.eventos[2],
                  "Erro: Falha ao gravar o arquivo de configuração " + arquivoIni() + ". Operação não permitida");
        EXPECT_EQ(LeArquivo(arquivoIni()), "[Config]\nLinkPag=x\n");
        EXPECT_TRUE(raiz_.chamadas().empty());
    }
}

TEST_F(ConfiguratorTest, AUnitThatCannotBeWrittenStopsTheRunWithAnError) {
    // Without etc under the fake root, the unit file cannot be written, so no systemctl command
    // runs.
    std::filesystem::remove_all(raiz_.caminho() / "etc");
    EXPECT_FALSE(configurador_->SalvarEConfigurar(CamposCompletos(pasta_.comBarra()), true, ui_));
    EXPECT_THAT(ui_.eventos[2], HasSubstr("Erro: Falha ao gravar a unidade do serviço"));
    EXPECT_EQ(ui_.eventos.back(), "botoes habilitados");
    EXPECT_TRUE(raiz_.chamadas().empty());
    EXPECT_THAT(ui_.falhas, ElementsAre("Falhou: Gravando a unidade systemd do VeltraKorvane."));
}

TEST_F(ConfiguratorTest, AFailingSetUpStepIsShownAndLoggedAsAFailureNeverAsDone) {
    // Makes "systemctl enable" exit with code 1, after printing the output and error text quoted
    // below.
    raiz_.FalhaCom("systemctl", 1, "enable");
    EXPECT_FALSE(configurador_->SalvarEConfigurar(CamposCompletos(pasta_.comBarra()), true, ui_));
    // The failure text names the step, the full command under the fake root, the exit code, and
    // then the command's output and error text.
    const std::string mensagem = "Falha na etapa \"Habilitando o serviço VeltraKorvane na partida da máquina.\": " +
                                 raiz_.sistema().raiz +
                                 "usr/bin/systemctl enable veltrakorvane.service terminou com código 1.\r\n"
                                 "saida de systemctl enable\nerro de systemctl enable";
    EXPECT_THAT(ui_.eventos,
                ElementsAre("botoes desabilitados", "painel visivel", "Erro: " + mensagem, "botoes habilitados"));
    EXPECT_EQ(ui_.passos.back().texto, "Habilitando o serviço VeltraKorvane na partida da máquina.");
    // Enable is the sixth step, so the bar stops at 6/9 of the way, 66.67.
    EXPECT_NEAR(ui_.passos.back().posicao, 100.0 * 6 / 9, 1e-9);
    EXPECT_THAT(ui_.falhas, ElementsAre("Falhou: Habilitando o serviço VeltraKorvane na partida da máquina."));
    // Only the commands up to the failing one ran; stop and start never did.
    EXPECT_THAT(raiz_.chamadas(), ElementsAre("systemctl daemon-reload", "systemctl enable veltrakorvane.service"));
    EXPECT_THAT(LeArquivo(configurador_->log().caminho()), HasSubstr(mensagem));
    // The settings were saved before the set-up began.
    EXPECT_TRUE(std::filesystem::exists(arquivoIni()));
}

// Reentrante starts a second run from inside the first one. It also records whether the buttons
// were enabled at each progress update.
TEST_F(ConfiguratorTest, TheButtonsStayDisabledWhileARunGoesAndASecondRunMeanwhileDoesNothing) {
    class Reentrante : public InterfaceGravadora {
    public:
        Configurador* configurador = nullptr;
        std::vector<bool> botoesNosPassos;
        std::vector<bool> segundaExecucao;
        void AtualizaProgresso(const std::string& texto, double posicao) override {
            InterfaceGravadora::AtualizaProgresso(texto, posicao);
            botoesNosPassos.push_back(botoesHabilitados);
        }
        // The first pause of the running call starts another SalvarEConfigurar with a separate
        // interface.
        void Pausa(int ms) override {
            InterfaceGravadora::Pausa(ms);
            if (segundaExecucao.empty()) {
                InterfaceGravadora outra;
                // That call must return false without touching its interface, because a run is
                // already in progress.
                segundaExecucao.push_back(configurador->SalvarEConfigurar(CamposCompletos("/x/"), true, outra));
                segundaExecucao.push_back(outra.eventos.empty());
            }
        }
    } ui;
    ui.configurador = configurador_.get();
    EXPECT_TRUE(configurador_->SalvarEConfigurar(CamposCompletos(pasta_.comBarra()), false, ui));
    EXPECT_THAT(ui.segundaExecucao, ElementsAre(false, true));
    // The buttons were disabled at every progress update, and enabled again once the run ended.
    EXPECT_EQ(ui.botoesNosPassos, std::vector<bool>(ui.passos.size(), false));
    EXPECT_TRUE(ui.botoesHabilitados);
}

// The two test buttons answer with information or error dialogs and never move the progress bar.
TEST_F(ConfiguratorTest, TheTestButtonsAnswerWithTheirMessages) {
    CamposFormulario campos = CamposCompletos(pasta_.comBarra());
    EXPECT_TRUE(configurador_->TestaConexao(campos, ui_));
    EXPECT_TRUE(configurador_->TestaCredenciais(campos, ui_));
    // The driver's CR LF comes back as one blank after the fixed "Erro conexão " line.
    fabrica_.falha = "sem\r\nrede";
    EXPECT_FALSE(configurador_->TestaConexao(campos, ui_));
    campos.senhaIIS = "errada";
    EXPECT_FALSE(configurador_->TestaCredenciais(campos, ui_));
    campos.tipoBanco = kBancoOracle;
    campos.database = "ORCL";
    // An Oracle database box holding neither '/' nor "CONNECT_DATA=" is refused before any
    // connection is tried.
    EXPECT_FALSE(configurador_->TestaConexao(campos, ui_));
    std::vector<std::string> mensagens;
    for (const auto& e : ui_.eventos) {
        // Keeps every event except the button enable and disable events.
        if (e.rfind("botoes", 0) != 0) mensagens.push_back(e);
    }
    EXPECT_THAT(mensagens, ElementsAre("Informação: Conexão Ok!",
                                       "Informação: As credenciais de usuário especificadas estão corretas.",
                                       "Erro: Erro conexão \r\nsem rede",
                                       "Erro: As credenciais de usuário especificadas estão incorretas.",
                                       std::string("Erro: ") + kMensagemFormatoOracle));
    EXPECT_TRUE(ui_.passos.empty());
    EXPECT_TRUE(ui_.falhas.empty());  // the tests of the buttons never touch the bar
}

TEST_F(ConfiguratorTest, TheDatabaseTestButtonIgnoresMissingBoxesButKeepsEmptiedOnesEmpty) {
    CamposFormulario campos;
    campos.tipoBanco = kBancoSqlServer;
    campos.database = "DMS";
    EXPECT_TRUE(configurador_->TestaConexao(campos, ui_));
    ASSERT_EQ(fabrica_.pedidos.size(), 1u);
    // Default boxes give an empty host, so the connect text is just ":DMS". The empty user is
    // passed on as it is.
    EXPECT_EQ(fabrica_.pedidos[0].connect, ":DMS");
    EXPECT_EQ(fabrica_.pedidos[0].user, "");
}

}  // namespace
}  // namespace korvane::configurador
