/*
 * Tests the configurator form by opening it with a recording environment: a pause that notes each
 * length and snapshots the progress panel, a fixed machine address, and dialogs captured as
 * strings instead of shown. Each test opens the form through Abre, drives boxes and buttons by
 * object name through Controle, and then checks captured messages, pause snapshots, the settings
 * file in a temporary folder and the commands noted by a temporary system root. Tests that need
 * PAM accounts skip unless pam_wrapper is present, and the database suite skips unless its test
 * database can be created.
 */
#include "config_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QGroupBox>
#include <QTabWidget>
#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/testing/test_database.h"
#include "password_encoding.h"
#include "test_support.h"

namespace korvane::configurador {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using platform::db::testing::TestDatabase;
using teste::ContasPam;
using teste::GravaArquivo;
using teste::LeArquivo;
using teste::PastaTemporaria;
using teste::RaizTemporaria;

// Dialogs kept instead of shown.
class DialogosGravados : public Dialogos {
public:
    // Errors get the "Erro: " prefix and every other kind gets "Informação: "; answering Ok lets
    // any question the form asks go on as if accepted.
    int Mensagem(QWidget*, const QString& texto, TipoMensagem tipo, QMessageBox::StandardButtons) override {
        mensagens.push_back((tipo == TipoMensagem::Erro ? "Erro: " : "Informação: ") + texto.toStdString());
        return QMessageBox::Ok;
    }
    // Plain dialogs get their own "Simples: " prefix, so a test can tell the completion dialog
    // from an information message.
    void MensagemSimples(QWidget*, const QString& texto) override { mensagens.push_back("Simples: " + texto.toStdString()); }
    // Replaces the dialog's event loop: it captures the title, the first QFrame child (the help
    // panel), that panel's lblTexto text and the panel's visibility within the dialog.
    void Modal(QDialog& dialogo) override {
        auto* painel = dialogo.findChild<QFrame*>();
        // Visibility is taken relative to the dialog, because the dialog itself is never shown; a
        // dialog without a frame is recorded with empty name and text.
        paineis.push_back({dialogo.windowTitle().toStdString(), painel ? painel->objectName().toStdString() : "",
                           painel ? painel->findChild<QLabel*>(QStringLiteral("lblTexto"))->text().toStdString() : "",
                           painel && painel->isVisibleTo(&dialogo)});
        // The panel's OK button closes the dialog it stands in.
        if (painel) painel->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
        // Accepted only if the click on btnOK reached the dialog; fechado keeps just the latest
        // Modal call's result.
        fechado = dialogo.result() == QDialog::Accepted;
    }
    // One captured help dialog, appended in the order the buttons were clicked.
    struct Painel {
        std::string titulo;
        std::string nome;
        std::string texto;
        bool visivel;
    };
    std::vector<std::string> mensagens;
    std::vector<Painel> paineis;
    bool fechado = false;
};

// Fixture that owns the temporary folder and root, the recording factory and dialogs, and the
// traces filled by the pause callback.
class ConfigFormTest : public ::testing::Test {
protected:
    // fabrica_ is read here, so a test that wants the recording factory sets it before calling
    // Abre.
    std::unique_ptr<TfrmConfigVeltraKorvane> Abre() {
        AmbienteFormulario ambiente;
        ambiente.motor.pasta = pasta_.comBarra();
        ambiente.motor.sistema = raiz_.sistema();
        ambiente.motor.servicoPam = KORVANE_PAM_TEST_SERVICE;
        ambiente.motor.fabrica = fabrica_;
        // The engine pauses between steps, so each snapshot taken here shows what the user saw at
        // that step.
        ambiente.pausa = [this](int ms) {
            pausas_.push_back(ms);
            // A pause before form_ is assigned notes only its length, since Controle needs form_
            // to find anything.
            if (form_) {
                estados_.push_back(Estado());
                textosBarra_.push_back(Controle<QProgressBar>("cxProgressBar")->text().toStdString());
            }
        };
        // A fixed address keeps edtIPVeltraKorvane and the saved IpMaq predictable.
        ambiente.enderecoMaquina = [] { return std::string("10.20.30.40"); };
        ambiente.dialogos = &dialogos_;
        // The form is kept by the caller; form_ is a plain pointer the helpers use while the test
        // runs.
        auto form = std::make_unique<TfrmConfigVeltraKorvane>(std::move(ambiente));
        form_ = form.get();
        // Showing runs the form's show handling, and the isVisible checks in the tests depend on
        // the form being on screen.
        form->show();
        return form;
    }
    template <typename T>
    T* Controle(const char* nome) const {
        // Searches all descendants by object name; a missing control records a failure naming it
        // and yields null.
        auto* controle = form_->findChild<T*>(QString::fromLatin1(nome));
        EXPECT_NE(controle, nullptr) << nome;
        return controle;
    }
    QString Texto(const char* nome) const { return Controle<QLineEdit>(nome)->text(); }
    void Preenche(const char* nome, const std::string& texto) const {
        Controle<QLineEdit>(nome)->setText(QString::fromStdString(texto));
    }
    // What the form shows at a pause: step text, bar, panel, whether "Salvar" can be pressed.
    std::string Estado() const {
        // Example snapshot: "Parando o serviço VeltraKorvane | 89 | painel | salvar desabilitado".
        return Controle<QLabel>("lblMsgProgress")->text().toStdString() + " | " +
               std::to_string(Controle<QProgressBar>("cxProgressBar")->value()) + " | " +
               (Controle<QFrame>("pnlProgressBar")->isVisible() ? "painel" : "sem painel") + " | " +
               (Controle<QPushButton>("btnSalvar")->isEnabled() ? "salvar habilitado" : "salvar desabilitado");
    }
    // comBarra already ends with a separator, so plain concatenation gives the file path.
    std::string arquivoIni() const { return pasta_.comBarra() + "VeltraKorvane.ini"; }

    // Fills every box for a run that passes the checks, against a recording database.
    void PreencheTudo() {
        // The kind is chosen first because choosing Oracle empties and disables edtHost, which
        // would wipe a host filled earlier.
        const CamposFormulario c = teste::CamposCompletos(pasta_.comBarra());
        Controle<QComboBox>("cbbBanco")->setCurrentIndex(c.tipoBanco);
        const std::pair<const char*, std::string> caixas[] = {
            {"edtPorta", c.porta},       {"edtHost", c.host},         {"edtDatabase", c.database},
            {"edtUsuario", c.usuario},   {"edtSenha", c.senha},       {"edtUserIIS", c.usuarioIIS},
            {"edtSenhaIIS", c.senhaIIS}, {"edtDominioIIS", c.dominioIIS}, {"edtEmpresa", c.empresa},
            {"edtRevenda", c.revenda}};
        for (const auto& [nome, texto] : caixas) Preenche(nome, texto);
    }

    PastaTemporaria pasta_;
    RaizTemporaria raiz_;
    // Save tests point this at gravadora_ so no real driver is used.
    platform::db::ConnectionFactory* fabrica_ = nullptr;  // null: the ODBC factory
    // Setting its falha text makes the next connection attempt fail with that text.
    teste::FabricaGravadora gravadora_;
    DialogosGravados dialogos_;
    TfrmConfigVeltraKorvane* form_ = nullptr;
    std::vector<int> pausas_;
    std::vector<std::string> estados_;
    // Compared with the step texts to show that the bar's own text was reset during a run.
    std::vector<std::string> textosBarra_;  // the bar's own text at each pause
};

// Conexao "srv:DMS" is split at the colon: srv goes to the host box and DMS to the database box,
// although Host= is empty.
TEST_F(ConfigFormTest, ShowsTheSettingsFileInItsBoxes) {
    // The administrator password is stored encoded and must show decoded ("p@ss") in its box.
    GravaArquivo(arquivoIni(), "[Config]\r\nEmpresa=3\r\nRevenda=7\r\nLogAtivo=1\r\nPorta=9090\r\n"
                               "[Database]\r\nBanco=SQLSERVER\r\nHost=\r\nConexao=srv:DMS\r\nUsuario=dms\r\nSenha=x y\r\n"
                               "[ConfigIIS]\r\nDominioIIS=REDE\r\nUsuarioIIS=adm\r\nSenhaIIS=" +
                                   CodificaSenhaIIS("p@ss") + "\r\n");
    const auto form = Abre();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Configurador do Veltra Korvane v1.0.19.62"));
    EXPECT_EQ(Controle<QComboBox>("cbbBanco")->currentText(), QStringLiteral("SQLSERVER"));
    const std::pair<const char*, const char*> caixas[] = {
        {"edtPorta", "9090"},     {"edtHost", "srv"},          {"edtDatabase", "DMS"},
        {"edtUsuario", "dms"},    {"edtSenha", "x y"},         {"edtDominioIIS", "REDE"},
        {"edtUserIIS", "adm"},    {"edtSenhaIIS", "p@ss"},     {"edtEmpresa", "3"},
        {"edtRevenda", "7"},      {"edtIPVeltraKorvane", "10.20.30.40"},
    };
    // Each mismatch is reported with the box's name through the streamed nome.
    for (const auto& [nome, valor] : caixas) EXPECT_EQ(Texto(nome), QString::fromUtf8(valor)) << nome;
    EXPECT_EQ(Texto("edtDirConfig"), QString::fromStdString(pasta_.comBarra()));
    EXPECT_TRUE(Controle<QLineEdit>("edtDirConfig")->isReadOnly());
    EXPECT_TRUE(Controle<QLineEdit>("edtHost")->isEnabled());
    EXPECT_TRUE(Controle<QCheckBox>("ckbArquivoLog")->isChecked());
    EXPECT_TRUE(Controle<QCheckBox>("chbxReiniciarIIS")->isChecked());
    EXPECT_EQ(Controle<QLineEdit>("edtSenha")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Controle<QLineEdit>("edtSenhaIIS")->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(Controle<QFrame>("pnlProgressBar")->isVisible());
    // Opening makes exactly one pause, of 1000 ms, and raises no dialog.
    EXPECT_THAT(pausas_, ElementsAre(1000));
    EXPECT_TRUE(dialogos_.mensagens.empty());
}

// Without a file the defaults are port 8085, company 0 and an empty user, with Oracle chosen.
TEST_F(ConfigFormTest, WithoutASettingsFileOracleIsChosenAndTheHostBoxIsOff) {
    const auto form = Abre();
    EXPECT_EQ(Controle<QComboBox>("cbbBanco")->currentIndex(), kBancoOracle);
    EXPECT_FALSE(Controle<QLineEdit>("edtHost")->isEnabled());
    EXPECT_EQ(Texto("edtPorta"), QStringLiteral("8085"));
    EXPECT_EQ(Texto("edtEmpresa"), QStringLiteral("0"));
    EXPECT_EQ(Texto("edtUsuario"), QString());
    // Choosing SQL Server opens the host box; Oracle again empties and closes it.
    Controle<QComboBox>("cbbBanco")->setCurrentIndex(kBancoSqlServer);
    EXPECT_TRUE(Controle<QLineEdit>("edtHost")->isEnabled());
    Preenche("edtHost", "srv");
    Controle<QComboBox>("cbbBanco")->setCurrentIndex(kBancoOracle);
    EXPECT_EQ(Texto("edtHost"), QString());
    EXPECT_FALSE(Controle<QLineEdit>("edtHost")->isEnabled());
}

// Banco is matched by exact case: "SqlServer" selects nothing (index -1), Conexao is not split
// into the database box, and with no kind chosen the host box stays on.
TEST_F(ConfigFormTest, AKindInMixedCaseChoosesNothingAndLeavesTheDatabaseBoxEmpty) {
    GravaArquivo(arquivoIni(), "[Database]\nBanco=SqlServer\nConexao=srv:DMS\n");
    const auto form = Abre();
    EXPECT_EQ(Controle<QComboBox>("cbbBanco")->currentIndex(), -1);
    EXPECT_EQ(Texto("edtDatabase"), QString());
    EXPECT_TRUE(Controle<QLineEdit>("edtHost")->isEnabled());
}

// The three panels are borrowed from the hidden tab for their dialogs and must be back under
// tabNaoVisivel, hidden, afterwards.
TEST_F(ConfigFormTest, TheHelpButtonsShowTheirPanelsAndTakeThemBack) {
    const auto form = Abre();
    Controle<QPushButton>("btnIIS")->click();
    Controle<QPushButton>("BitBtn2")->click();
    Controle<QPushButton>("btnConfiguracoesGerais")->click();
    // One captured dialog per click, in the order btnIIS, BitBtn2, btnConfiguracoesGerais.
    ASSERT_EQ(dialogos_.paineis.size(), 3u);
    EXPECT_EQ(dialogos_.paineis[0].titulo, "Dados de Acesso do Administrador da Máquina");
    EXPECT_EQ(dialogos_.paineis[0].nome, "pnlDadosIIS");
    EXPECT_THAT(dialogos_.paineis[0].texto,
                HasSubstr("Essas informações serão utilizadas para a configuração do serviço VeltraKorvane, que será "
                          "executado com este usuario.\n\n"));
    EXPECT_EQ(dialogos_.paineis[1].titulo, "Configurações do Banco de Dados");
    EXPECT_THAT(dialogos_.paineis[1].texto, HasSubstr("Database: Informe a database do banco de dados. \n"));
    EXPECT_EQ(dialogos_.paineis[2].titulo, "Configurações Gerais");
    EXPECT_THAT(dialogos_.paineis[2].texto,
                HasSubstr("Diretorio onde estão instalados o serviço VeltraKorvane e este configurador."));
    // Each panel was visible inside its dialog while it was shown.
    for (const auto& p : dialogos_.paineis) EXPECT_TRUE(p.visivel) << p.nome;
    EXPECT_TRUE(dialogos_.fechado);
    auto* naoVisivel = Controle<QWidget>("tabNaoVisivel");
    for (const char* nome : {"pnlDadosIIS", "pnlBancoDados", "pnlConfiguracoesGerias"}) {
        auto* painel = Controle<QFrame>(nome);
        EXPECT_EQ(painel->parentWidget(), naoVisivel) << nome;
        EXPECT_FALSE(painel->isVisible()) << nome;
    }
    EXPECT_EQ(Controle<QPushButton>("btnIIS")->toolTip(), QStringLiteral("Varíaveis usadas no e-mail de envio da NFe"));
}

// Gathers the window title, every label, every button's text and tooltip and every group title,
// then checks none of them contains "IIS".
TEST_F(ConfigFormTest, TheCaptionsAndHelpTextsSayWhatTheyDoOnThisHost) {
    const auto form = Abre();
    EXPECT_EQ(Controle<QCheckBox>("chbxReiniciarIIS")->text().toStdString(), "Reiniciar o serviço");
    // No caption, label or help text speaks of the web server of the other platform.
    QStringList textos{form->windowTitle()};
    for (const auto* rotulo : form->findChildren<QLabel*>()) textos << rotulo->text();
    for (const auto* botao : form->findChildren<QAbstractButton*>()) textos << botao->text() << botao->toolTip();
    for (const auto* grupo : form->findChildren<QGroupBox*>()) textos << grupo->title();
    // Guards against a vacuous pass: the search must have found more than 30 texts.
    EXPECT_GT(textos.size(), 30);
    for (const QString& texto : textos) EXPECT_FALSE(texto.contains(QStringLiteral("IIS"))) << texto.toStdString();
}

// Twenty-one Tab presses visit the 20 other controls and wrap back to edtPorta.
TEST_F(ConfigFormTest, TabWalksTheControlsInReadingOrder) {
    const auto form = Abre();
    // SQL Server keeps edtHost enabled, so it stays in the chain.
    Controle<QComboBox>("cbbBanco")->setCurrentIndex(kBancoSqlServer);  // the host box takes part
    // Key events go to the focus widget of the active window, so the test waits until the form is
    // active.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    Controle<QLineEdit>("edtPorta")->setFocus();
    std::vector<std::string> ordem{"edtPorta"};
    for (int i = 0; i < 21; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        ordem.push_back(QApplication::focusWidget()->objectName().toStdString());
    }
    EXPECT_THAT(ordem, ElementsAre("edtPorta", "edtIPVeltraKorvane", "btnConfiguracoesGerais", "edtDirConfig",
                                   "cbbBanco", "BitBtn2", "edtHost", "edtDatabase", "edtUsuario", "edtSenha",
                                   "btnTestaConexaoBD", "edtUserIIS", "btnIIS", "edtSenhaIIS", "edtDominioIIS",
                                   "btnTestaAdmMaq", "edtEmpresa", "edtRevenda", "ckbArquivoLog", "chbxReiniciarIIS",
                                   "btnSalvar", "edtPorta"));
    // Backwards the same way, from the first control to the last.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), "btnSalvar");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), "chbxReiniciarIIS");
}

TEST_F(ConfigFormTest, TheBoxesOfTheThreeGroupsStartAtOneX) {
    const auto form = Abre();
    // Maps each control's origin to form coordinates, so controls inside different group boxes can
    // be compared.
    const auto X = [&](const char* nome) { return Controle<QWidget>(nome)->mapTo(form.get(), QPoint(0, 0)).x(); };
    const int x = X("edtIPVeltraKorvane");
    for (const char* nome : {"edtDirConfig", "cbbBanco", "edtHost", "edtDatabase", "edtUsuario", "edtSenha",
                             "edtUserIIS", "edtSenhaIIS", "edtDominioIIS"})
        EXPECT_EQ(X(nome), x) << nome;
    // Past the longest label of the three groups.
    auto* rotulo = form->findChild<QGroupBox*>()->findChild<QLabel*>();
    // The boxes' left edge lies to the right of that label's right edge.
    EXPECT_GT(x, rotulo->mapTo(form.get(), QPoint(rotulo->width(), 0)).x());
}

// A directory created at the settings path makes the write fail; the expected error ends with the
// system's own reason.
TEST_F(ConfigFormTest, AFailedSaveShowsTheSystemsReasonInPortuguese) {
    if (!ContasPam::disponivel()) GTEST_SKIP() << "needs pam_wrapper (run through ctest)";
    ContasPam contas;
    fabrica_ = &gravadora_;
    std::filesystem::create_directory(arquivoIni());  // a folder where the file should go
    const auto form = Abre();
    PreencheTudo();
    Controle<QPushButton>("btnSalvar")->click();
    EXPECT_THAT(dialogos_.mensagens,
                ElementsAre("Erro: Falha ao gravar o arquivo de configuração " + arquivoIni() + ". É um diretório"));
}

// Removing systemctl from the temporary root makes the reload step fail; the error names the step
// and the full command path.
TEST_F(ConfigFormTest, AFailedSetUpStepIsShownAsAnErrorAndNeverAsDone) {
    if (!ContasPam::disponivel()) GTEST_SKIP() << "needs pam_wrapper (run through ctest)";
    ContasPam contas;
    fabrica_ = &gravadora_;
    raiz_.Remove("usr/bin/systemctl");
    const auto form = Abre();
    PreencheTudo();
    Controle<QPushButton>("btnSalvar")->click();
    EXPECT_THAT(dialogos_.mensagens,
                ElementsAre("Erro: Falha na etapa \"Recarregando as unidades do systemd.\": " + raiz_.sistema().raiz +
                            "usr/bin/systemctl daemon-reload não pôde ser executado: Arquivo ou diretório inexistente"));
    // Salvar is enabled again after a failed run.
    EXPECT_TRUE(Controle<QPushButton>("btnSalvar")->isEnabled());
}

// Each run's end as the bar shows it: step text, position and the bar's own text.
TEST_F(ConfigFormTest, AFailedRunLeavesTheBarAtItsStepMarkedAsFailedUntilTheNextRunMovesIt) {
    // Three failing runs in a row: run one at the field checks (port 80), run two at the database
    // test (falha set), run three at the systemd reload (systemctl removed).
    if (!ContasPam::disponivel()) GTEST_SKIP() << "needs pam_wrapper (run through ctest)";
    ContasPam contas;
    fabrica_ = &gravadora_;
    const auto form = Abre();
    // The step label, the bar's value and the bar's own text, e.g. "Falhou: Verificando os campos
    // | 11 | 11% - falhou".
    const auto barra = [&] {
        return Controle<QLabel>("lblMsgProgress")->text().toStdString() + " | " +
               std::to_string(Controle<QProgressBar>("cxProgressBar")->value()) + " | " +
               Controle<QProgressBar>("cxProgressBar")->text().toStdString();
    };
    std::vector<std::string> fins;

    PreencheTudo();
    // Port 80 is below 1024, which the checks refuse, so the first run stops at 11.
    Preenche("edtPorta", "80");
    Controle<QPushButton>("btnSalvar")->click();
    fins.push_back(barra());
    gravadora_.falha = "sem rede";
    // A valid port lets the second run pass the checks and reach the failing connection test.
    Preenche("edtPorta", "8090");
    Controle<QPushButton>("btnSalvar")->click();
    fins.push_back(barra());
    // Clearing falha lets the database test pass, so the third run gets as far as the reload.
    gravadora_.falha.clear();
    raiz_.Remove("usr/bin/systemctl");
    // Cleared so only the third run's snapshots are compared.
    estados_.clear();
    textosBarra_.clear();
    Controle<QPushButton>("btnSalvar")->click();
    fins.push_back(barra());

    EXPECT_THAT(fins, ElementsAre("Falhou: Verificando os campos | 11 | 11% - falhou",
                                  "Falhou: Testando conexão com Banco de Dados | 33 | 33% - falhou",
                                  "Falhou: Recarregando as unidades do systemd. | 89 | 89% - falhou"));
    // While the third run went on, the bar no longer said the second had failed.
    EXPECT_THAT(estados_, ElementsAre("Testando credenciais de usuário administrador | 67 | painel | salvar desabilitado",
                                      "Gravando a unidade systemd do VeltraKorvane. | 78 | painel | salvar desabilitado"));
    // Mid-run the bar reads "67%" rather than "33% - falhou", so the second run's failure mark was
    // gone.
    EXPECT_THAT(textosBarra_, ElementsAre("67%", "78%"));
    // One error dialog per run; only the first one's text is checked here.
    ASSERT_EQ(dialogos_.mensagens.size(), 3u);
    EXPECT_EQ(dialogos_.mensagens[0],
              "Erro: Campo Porta abaixo de 1024: a conta que executa o serviço não pode abrir essa porta (a unidade do "
              "systemd não lhe dá permissão para portas abaixo de 1024). Use uma porta de 1024 a 65535.\r\n");
    // After a failure the progress panel stays up, showing where the run stopped.
    EXPECT_TRUE(Controle<QFrame>("pnlProgressBar")->isVisible());
}

// Selecting the second page is undone, so tabPrincipal stays current.
TEST_F(ConfigFormTest, OnlyTheMainPageIsEverShown) {
    const auto form = Abre();
    auto* paginas = Controle<QTabWidget>("pgePrincipal");
    EXPECT_EQ(paginas->currentWidget(), Controle<QWidget>("tabPrincipal"));
    paginas->setCurrentIndex(1);
    EXPECT_EQ(paginas->currentWidget(), Controle<QWidget>("tabPrincipal"));
}

// SQL Server makes the host box required; the four boxes that start with defaults are emptied so
// every check fails.
TEST_F(ConfigFormTest, SavingWithEmptyBoxesListsEveryMessageInOrderAndWritesNothing) {
    const auto form = Abre();
    Controle<QComboBox>("cbbBanco")->setCurrentIndex(kBancoSqlServer);
    for (const char* nome : {"edtPorta", "edtIPVeltraKorvane", "edtEmpresa", "edtRevenda"}) Preenche(nome, "");
    const int altura = form->height();
    Controle<QPushButton>("btnSalvar")->click();
    // The progress panel stays, and the form keeps the height it grew by.
    EXPECT_EQ(form->height(), altura + Controle<QFrame>("pnlProgressBar")->height() +
                                  form->layout()->spacing());
    ASSERT_EQ(dialogos_.mensagens.size(), 1u);
    // All missing fields come in one dialog, in the checks' order, each line ending in "\r\n".
    EXPECT_EQ(dialogos_.mensagens[0],
              "Erro: Campo Porta não preenchido.\r\nCampo Domínio não preenchido.\r\nCampo Usuario não preenchido.\r\n"
              "Campo Senha não preenchido.\r\nCampo Endereço IP da máquina do Veltra DMS não preenchido.\r\n"
              "Campo Host do Banco de Dados não preenchido.\r\n"
              "Campo Nome da DataBase do Banco de Dados não preenchido.\r\n"
              "Campo Usuario do Bando de Dados não preenchido.\r\nCampo Senha do Banco de Dados não preenchido.\r\n"
              "Campo Empresa de Configuração Padrão não preenchido.\r\n"
              "Campo Revenda de Configuração Padrão não preenchido.\r\n");
    EXPECT_TRUE(Controle<QFrame>("pnlProgressBar")->isVisible());
    EXPECT_TRUE(Controle<QPushButton>("btnSalvar")->isEnabled());
    // The checks run before anything is written, so no settings file exists.
    EXPECT_FALSE(std::filesystem::exists(arquivoIni()));
}

// The right user and password give the information message; changing only the password gives the
// error.
TEST_F(ConfigFormTest, TheCredentialTestAsksPam) {
    if (!ContasPam::disponivel()) GTEST_SKIP() << "needs pam_wrapper (run through ctest)";
    ContasPam contas;
    const auto form = Abre();
    Preenche("edtUserIIS", ContasPam::kUsuario);
    Preenche("edtSenhaIIS", ContasPam::kSenha);
    Controle<QPushButton>("btnTestaAdmMaq")->click();
    Preenche("edtSenhaIIS", "outra");
    Controle<QPushButton>("btnTestaAdmMaq")->click();
    EXPECT_THAT(dialogos_.mensagens,
                ElementsAre("Informação: As credenciais de usuário especificadas estão corretas.",
                            "Erro: As credenciais de usuário especificadas estão incorretas."));
}

// Against the test database that scripts/test starts.
class ConfigFormDatabaseTest : public ConfigFormTest {
protected:
    // One database per suite, created only when the test database is available.
    static void SetUpTestSuite() {
        if (TestDatabase::available()) banco_ = TestDatabase::create("ConfiguratorForm");
    }
    static void TearDownTestSuite() { banco_.reset(); }
    // banco_ stays null when unavailable, so each test skips with the reason.
    void SetUp() override {
        if (!banco_) GTEST_SKIP() << TestDatabase::unavailableReason();
    }
    // Oracle disables edtHost and takes the whole connection string in the database box; the
    // password's edge spaces test that it survives unchanged.
    void PreencheBanco(const std::string& conexao) const {
        Controle<QComboBox>("cbbBanco")->setCurrentIndex(kBancoOracle);
        Preenche("edtDatabase", conexao);
        Preenche("edtUsuario", "korvane");
        Preenche("edtSenha", "  senha com bordas ");
    }
    static std::unique_ptr<TestDatabase> banco_;
};

// Static member definition for the suite's shared database.
std::unique_ptr<TestDatabase> ConfigFormDatabaseTest::banco_;

// Three attempts: a working connection, a missing database name, and "ORCL", which is not in the
// form the Oracle check expects.
TEST_F(ConfigFormDatabaseTest, TheDatabaseTestAnswersOkOrTheDriversMessageOnOneLine) {
    const auto form = Abre();
    PreencheBanco(banco_->connectionString());
    Controle<QPushButton>("btnTestaConexaoBD")->click();
    PreencheBanco(platform::db::testing::withConnectionKey(banco_->connectionString(), "DATABASE", "nao_existe_xyz"));
    Controle<QPushButton>("btnTestaConexaoBD")->click();
    PreencheBanco("ORCL");
    Controle<QPushButton>("btnTestaConexaoBD")->click();
    ASSERT_EQ(dialogos_.mensagens.size(), 3u);
    EXPECT_EQ(dialogos_.mensagens[0], "Informação: Conexão Ok!");
    // The driver's message must follow the "Erro conexão " header on a single line.
    EXPECT_EQ(dialogos_.mensagens[1].rfind("Erro: Erro conexão \r\n", 0), 0u) << dialogos_.mensagens[1];
    EXPECT_THAT(dialogos_.mensagens[1], HasSubstr("nao_existe_xyz"));
    // Byte 22 is where the driver text begins: "Erro: " is 6 bytes and "Erro conexão \r\n" is 16,
    // since "ã" takes two bytes in UTF-8.
    EXPECT_EQ(dialogos_.mensagens[1].substr(22).find_first_of("\r\n"), std::string::npos) << dialogos_.mensagens[1];
    EXPECT_EQ(dialogos_.mensagens[2], std::string("Erro: ") + kMensagemFormatoOracle);
}

// A full successful save against the real test database and PAM accounts, with the file contents
// and host commands checked.
TEST_F(ConfigFormDatabaseTest, AWholeRunSavesTheFileAndSetsUpTheHostStepByStep) {
    if (!ContasPam::disponivel()) GTEST_SKIP() << "needs pam_wrapper (run through ctest)";
    ContasPam contas;
    const auto form = Abre();
    PreencheBanco(banco_->connectionString());
    Preenche("edtPorta", "8091");
    Preenche("edtUserIIS", ContasPam::kUsuario);
    Preenche("edtSenhaIIS", ContasPam::kSenha);
    // An empty domain is accepted by the checks.
    Preenche("edtDominioIIS", "");
    Preenche("edtEmpresa", "5");
    // A revenda of "x" is saved as Revenda=0.
    Preenche("edtRevenda", "x");
    Controle<QCheckBox>("ckbArquivoLog")->setChecked(true);
    estados_.clear();
    pausas_.clear();
    // Snapshots and pauses from opening are dropped so only this run's steps remain.
    const int altura = form->height();
    Controle<QPushButton>("btnSalvar")->click();
    // A successful run hides the progress panel again, so the form ends at its first height.
    EXPECT_EQ(form->height(), altura);

    EXPECT_THAT(dialogos_.mensagens, ElementsAre("Simples: Configuração concluída!"));
    EXPECT_FALSE(Controle<QFrame>("pnlProgressBar")->isVisible());
    EXPECT_TRUE(Controle<QPushButton>("btnSalvar")->isEnabled());
    EXPECT_THAT(estados_, ElementsAre("Testando credenciais de usuário administrador | 33 | painel | salvar desabilitado",
                                      "Gravando a unidade systemd do VeltraKorvane. | 44 | painel | salvar desabilitado",
                                      "Recarregando as unidades do systemd. | 56 | painel | salvar desabilitado",
                                      "Habilitando o serviço VeltraKorvane na partida da máquina. | 67 | painel | salvar desabilitado",
                                      "Adicionando no firewall website - VeltraKorvane | 78 | painel | salvar desabilitado",
                                      "Parando o serviço VeltraKorvane | 89 | painel | salvar desabilitado"));
    // The bar ends at 100 once every step has passed.
    EXPECT_EQ(Controle<QProgressBar>("cxProgressBar")->value(), 100);

    // LogAtivo=1 adds the ArquivoLog line; the password with edge spaces is written in quotes; the
    // administrator password is written encoded.
    EXPECT_EQ(LeArquivo(arquivoIni()),
              "[Config]\nEmpresa=5\nRevenda=0\nLogAtivo=1\nArquivoLog=/tmp/SvrVeltraKorvane.log\nPorta=8091\n"
              "DirInstal=" + pasta_.comBarra() + "\nIpMaq=10.20.30.40\n\n"
              "[Database]\nBanco=ORACLE\nHost=\nConexao=" + banco_->connectionString() +
                  "\nUsuario=korvane\nSenha=\"  senha com bordas \"\n\n"
                  "[ConfigIIS]\nDominioIIS=\nUsuarioIIS=korvaneadm\nSenhaIIS=" + CodificaSenhaIIS(ContasPam::kSenha) + "\n");
    // The service is stopped and then started at the end of the run.
    EXPECT_THAT(raiz_.chamadas(), ElementsAre("systemctl daemon-reload", "systemctl enable veltrakorvane.service",
                                              "ufw allow 8091/tcp comment VeltraKorvane",
                                              "systemctl stop veltrakorvane.service",
                                              "systemctl start veltrakorvane.service"));
    const std::string log = LeArquivo(pasta_.comBarra() + "VeltraDMSServices.log");
    // The log records the firewall command with its output redirected into the log file.
    EXPECT_THAT(log, HasSubstr("usr/sbin/ufw allow 8091/tcp comment VeltraKorvane >>" + pasta_.comBarra() +
                               "VeltraDMSServices.log\r\nsaida de ufw allow\n"));
    // The administrator password must never reach the log.
    EXPECT_EQ(log.find(ContasPam::kSenha), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(pasta_.comBarra() + "User.cmd"));
}

}  // namespace
}  // namespace korvane::configurador
