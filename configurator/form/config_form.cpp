/*
 * Builds the configuration window and serves as the InterfaceConfigurador that the engine reports
 * through. The constructor lays out one visible page, a progress panel and three help panels kept
 * on a hidden page. On first show, FormShow loads the fields through motor_.CarregaCampos and
 * centres the window. Each action button reads the boxes into a CamposFormulario through Campos()
 * and passes it to the engine together with *this. The engine then calls back the progress, pause,
 * button and message methods. Dialogs and messages go through dialogos_, which is either the one
 * supplied in the environment or the form's own default.
 */
#include "config_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEventLoop>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <vector>

#include "sys/local_address.h"

namespace korvane::configurador {

namespace {

const char kDicaAjuda[] = "Varíaveis usadas no e-mail de envio da NFe";
// QProgressBar replaces %p with the percentage, so the failure format keeps the number reached and
// appends the marker.
const char kFormatoBarra[] = "%p%";
const char kFormatoBarraFalha[] = "%p% - falhou";

// Q and S convert between the engine's std::string and QString as UTF-8, so accented text and
// passwords keep their characters both ways.
QString Q(const std::string& texto) { return QString::fromStdString(texto); }
std::string S(const QString& texto) { return texto.toStdString(); }

// The object name lets findChild locate each box under the same name as its member.
QLineEdit* Caixa(QWidget* pai, const char* nome, bool centrada = false) {
    auto* caixa = new QLineEdit(pai);
    caixa->setObjectName(QString::fromLatin1(nome));
    if (centrada) caixa->setAlignment(Qt::AlignCenter);
    return caixa;
}

QLineEdit* CaixaSenha(QWidget* pai, const char* nome) {
    QLineEdit* caixa = Caixa(pai, nome);
    caixa->setEchoMode(QLineEdit::Password);
    // The style sheet sets the mask character, replacing the style's own default glyph.
    caixa->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));  // '*'
    return caixa;
}

QPushButton* Botao(QWidget* pai, const char* nome, const QString& texto) {
    auto* botao = new QPushButton(texto, pai);
    botao->setObjectName(QString::fromLatin1(nome));
    return botao;
}

QPushButton* BotaoAjuda(QWidget* pai, const char* nome) {
    QPushButton* botao = Botao(pai, nome, QStringLiteral("?"));
    botao->setToolTip(QString::fromUtf8(kDicaAjuda));
    botao->setFixedWidth(28);
    return botao;
}

// A help panel: its lines and an OK button at its foot that closes the dialog it is shown in.
QFrame* PainelAjuda(QWidget* pai, const char* nome, const QStringList& linhas) {
    auto* painel = new QFrame(pai);
    painel->setObjectName(QString::fromLatin1(nome));
    painel->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(painel);
    auto* texto = new QLabel(linhas.join(QLatin1Char('\n')), painel);
    texto->setObjectName(QStringLiteral("lblTexto"));
    texto->setWordWrap(true);
    texto->setMinimumWidth(460);
    layout->addWidget(texto);
    auto* ok = new QPushButton(QStringLiteral("OK"), painel);
    ok->setObjectName(QStringLiteral("btnOK"));
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    // The window is looked up at click time because ExibePainelAjuda reparents the panel into a
    // temporary QDialog. On the hidden page the cast yields null and the click does nothing.
    QObject::connect(ok, &QPushButton::clicked, painel, [painel] {
        if (auto* dialogo = qobject_cast<QDialog*>(painel->window())) dialogo->accept();
    });
    // The size is fixed here, while the panel is hidden, because ExibePainelAjuda sizes its dialog
    // from painel->size().
    painel->adjustSize();
    painel->hide();
    return painel;
}

}  // namespace

// The information box is titled with the application name.
void Dialogos::MensagemSimples(QWidget* pai, const QString& texto) {
    QMessageBox::information(pai, QApplication::applicationName(), texto);
}

// The default runs the dialog's own event loop and blocks until it is accepted or closed.
void Dialogos::Modal(QDialog& dialogo) { dialogo.exec(); }

TfrmConfigVeltraKorvane::TfrmConfigVeltraKorvane(AmbienteFormulario ambiente, QWidget* pai)
    : QWidget(pai),
      ambiente_(std::move(ambiente)),
      motor_(ambiente_.motor),
      dialogos_(ambiente_.dialogos ? *ambiente_.dialogos : dialogosPadrao_) {
    setObjectName(QStringLiteral("frmConfigVeltraKorvane"));
    setWindowTitle(QStringLiteral("Configurador do Veltra Korvane "));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    auto* raiz = new QVBoxLayout(this);
    raiz->setSizeConstraint(QLayout::SetFixedSize);  // one size, no resizing border
    pgePrincipal = new QTabWidget(this);
    pgePrincipal->setObjectName(QStringLiteral("pgePrincipal"));
    raiz->addWidget(pgePrincipal);
    tabPrincipal = new QWidget;
    tabPrincipal->setObjectName(QStringLiteral("tabPrincipal"));
    // The second page holds the help panels while they are not on show. FormCreate hides its tab
    // bar, and pgePrincipalChange keeps it from ever becoming current.
    tabNaoVisivel = new QWidget;
    tabNaoVisivel->setObjectName(QStringLiteral("tabNaoVisivel"));
    pgePrincipal->addTab(tabPrincipal, QStringLiteral("Principal"));
    pgePrincipal->addTab(tabNaoVisivel, QStringLiteral("Não visível"));

    auto* pagina = new QVBoxLayout(tabPrincipal);

    auto* topo = new QHBoxLayout;
    topo->addStretch();
    topo->addWidget(new QLabel(QStringLiteral("Porta a Utilizar:"), tabPrincipal));
    edtPorta = Caixa(tabPrincipal, "edtPorta", true);
    // This default stays in the box only until FormShow fills the fields from CarregaCampos.
    edtPorta->setText(QStringLiteral("8085"));
    edtPorta->setFixedWidth(90);
    topo->addWidget(edtPorta);
    topo->addStretch();
    pagina->addLayout(topo);

    // The labels of the three groups share one width, so their boxes start at one x.
    std::vector<QGridLayout*> grades;
    std::vector<QLabel*> rotulos;
    // Every row label passes through here so that its width can be measured after all three groups
    // are built.
    const auto Rotulo = [&rotulos](const QString& texto, QWidget* pai) {
        rotulos.push_back(new QLabel(texto, pai));
        return rotulos.back();
    };

    auto* gerais = new QGroupBox(QStringLiteral("Configurações Gerais"), tabPrincipal);
    auto* formGerais = new QGridLayout(gerais);
    grades.push_back(formGerais);
    edtIPVeltraKorvane = Caixa(gerais, "edtIPVeltraKorvane");
    edtDirConfig = Caixa(gerais, "edtDirConfig");
    // The box is read-only but is still read back by Campos, so only loaded values reach the
    // engine.
    edtDirConfig->setReadOnly(true);
    btnConfiguracoesGerais = BotaoAjuda(gerais, "btnConfiguracoesGerais");
    formGerais->addWidget(Rotulo(QStringLiteral("Endereço IP da máquina do Veltra Korvane:"), gerais), 0, 0);
    formGerais->addWidget(edtIPVeltraKorvane, 0, 1);
    formGerais->addWidget(btnConfiguracoesGerais, 0, 2);
    formGerais->addWidget(Rotulo(QStringLiteral("Diretório para salvar as Configurações:"), gerais), 1, 0);
    formGerais->addWidget(edtDirConfig, 1, 1, 1, 2);
    pagina->addWidget(gerais);

    auto* banco = new QGroupBox(QStringLiteral(" Banco de Dados "), tabPrincipal);
    auto* formBanco = new QGridLayout(banco);
    grades.push_back(formBanco);
    cbbBanco = new QComboBox(banco);
    cbbBanco->setObjectName(QStringLiteral("cbbBanco"));
    // The item index is used directly as tipoBanco, both in MostraCampos and in Campos, so this
    // order fixes the numbering: 0 is ORACLE and 1 is SQLSERVER.
    cbbBanco->addItems({QStringLiteral("ORACLE"), QStringLiteral("SQLSERVER")});
    edtHost = Caixa(banco, "edtHost");
    edtDatabase = Caixa(banco, "edtDatabase");
    edtUsuario = Caixa(banco, "edtUsuario");
    edtSenha = CaixaSenha(banco, "edtSenha");
    btnTestaConexaoBD = Botao(banco, "btnTestaConexaoBD", QStringLiteral("Testar Conexão"));
    BitBtn2 = BotaoAjuda(banco, "BitBtn2");
    formBanco->addWidget(Rotulo(QStringLiteral("Banco:"), banco), 0, 0);
    formBanco->addWidget(cbbBanco, 0, 1);
    formBanco->addWidget(BitBtn2, 0, 2);
    formBanco->addWidget(Rotulo(QStringLiteral("Host:"), banco), 1, 0);
    formBanco->addWidget(edtHost, 1, 1, 1, 2);
    formBanco->addWidget(Rotulo(QStringLiteral("Database:"), banco), 2, 0);
    formBanco->addWidget(edtDatabase, 2, 1, 1, 2);
    formBanco->addWidget(Rotulo(QStringLiteral("Usuário:"), banco), 3, 0);
    formBanco->addWidget(edtUsuario, 3, 1, 1, 2);
    formBanco->addWidget(Rotulo(QStringLiteral("Senha:"), banco), 4, 0);
    formBanco->addWidget(edtSenha, 4, 1, 1, 2);
    formBanco->addWidget(btnTestaConexaoBD, 5, 1, 1, 2, Qt::AlignRight);
    pagina->addWidget(banco);

    auto* administrador = new QGroupBox(QStringLiteral("Dados de Acesso do Administrador da Máquina"), tabPrincipal);
    auto* formAdm = new QGridLayout(administrador);
    grades.push_back(formAdm);
    edtUserIIS = Caixa(administrador, "edtUserIIS");
    edtSenhaIIS = CaixaSenha(administrador, "edtSenhaIIS");
    edtDominioIIS = Caixa(administrador, "edtDominioIIS");
    btnIIS = BotaoAjuda(administrador, "btnIIS");
    btnTestaAdmMaq = Botao(administrador, "btnTestaAdmMaq", QStringLiteral("Testar Configurações"));
    formAdm->addWidget(Rotulo(QStringLiteral("Usuário:"), administrador), 0, 0);
    formAdm->addWidget(edtUserIIS, 0, 1);
    formAdm->addWidget(btnIIS, 0, 2);
    formAdm->addWidget(Rotulo(QStringLiteral("Senha:"), administrador), 1, 0);
    formAdm->addWidget(edtSenhaIIS, 1, 1, 1, 2);
    formAdm->addWidget(Rotulo(QStringLiteral("Domínio:"), administrador), 2, 0);
    formAdm->addWidget(edtDominioIIS, 2, 1, 1, 2);
    formAdm->addWidget(btnTestaAdmMaq, 3, 1, 1, 2, Qt::AlignRight);
    pagina->addWidget(administrador);
    // The widest label hint becomes column 0's minimum width in every grid. If the longest label
    // measures 250 px, all three grids reserve 250 px before their boxes.
    int larguraRotulos = 0;
    for (const QLabel* rotulo : rotulos) larguraRotulos = std::max(larguraRotulos, rotulo->sizeHint().width());
    for (QGridLayout* grade : grades) grade->setColumnMinimumWidth(0, larguraRotulos);

    auto* padrao = new QGroupBox(QStringLiteral("Configurações Padrão"), tabPrincipal);
    auto* formPadrao = new QHBoxLayout(padrao);
    edtEmpresa = Caixa(padrao, "edtEmpresa", true);
    edtRevenda = Caixa(padrao, "edtRevenda", true);
    edtEmpresa->setFixedWidth(70);
    edtRevenda->setFixedWidth(70);
    ckbArquivoLog = new QCheckBox(QStringLiteral("Arquivo Log"), padrao);
    ckbArquivoLog->setObjectName(QStringLiteral("ckbArquivoLog"));
    formPadrao->addWidget(new QLabel(QStringLiteral("Empresa:"), padrao));
    formPadrao->addWidget(edtEmpresa);
    formPadrao->addSpacing(12);
    formPadrao->addWidget(new QLabel(QStringLiteral("Revenda:"), padrao));
    formPadrao->addWidget(edtRevenda);
    formPadrao->addStretch();
    formPadrao->addWidget(ckbArquivoLog);
    pagina->addWidget(padrao);

    auto* rodape = new QHBoxLayout;
    btnSalvar = Botao(tabPrincipal, "btnSalvar", QStringLiteral("Salvar e Configurar"));
    // Checked by default; its state is passed as the restart flag to SalvarEConfigurar.
    chbxReiniciarIIS = new QCheckBox(QStringLiteral("Reiniciar o serviço"), tabPrincipal);
    chbxReiniciarIIS->setObjectName(QStringLiteral("chbxReiniciarIIS"));
    chbxReiniciarIIS->setChecked(true);
    rodape->addWidget(chbxReiniciarIIS);
    rodape->addStretch();
    rodape->addWidget(btnSalvar);
    pagina->addLayout(rodape);

    // The progress panel sits under the tab widget in the root layout and stays hidden until the
    // engine calls MostraPainelProgresso.
    pnlProgressBar = new QFrame(this);
    pnlProgressBar->setObjectName(QStringLiteral("pnlProgressBar"));
    auto* progresso = new QVBoxLayout(pnlProgressBar);
    lblMsgProgress = new QLabel(pnlProgressBar);
    lblMsgProgress->setObjectName(QStringLiteral("lblMsgProgress"));
    lblMsgProgress->setAlignment(Qt::AlignCenter);
    lblMsgProgress->setWordWrap(true);
    cxProgressBar = new QProgressBar(pnlProgressBar);
    cxProgressBar->setObjectName(QStringLiteral("cxProgressBar"));
    cxProgressBar->setRange(0, 100);
    cxProgressBar->setValue(0);
    cxProgressBar->setFormat(QString::fromLatin1(kFormatoBarra));
    // The untouched palette is kept so that AtualizaProgresso can restore it after
    // MostraFalhaProgresso has painted the bar red.
    paletaBarra_ = cxProgressBar->palette();
    progresso->addWidget(lblMsgProgress);
    progresso->addWidget(cxProgressBar);
    raiz->addWidget(pnlProgressBar);
    pnlProgressBar->hide();

    pnlConfiguracoesGerias = PainelAjuda(
        tabNaoVisivel, "pnlConfiguracoesGerias",
        {QStringLiteral("Diretorio para salvar as Configurações:"),
         QStringLiteral("Diretorio onde estão instalados o serviço VeltraKorvane e este configurador."),
         QStringLiteral("Exemplo: /opt/veltrakorvane/"), QString(),
         QStringLiteral("Endereço IP da máquina do Veltra DMS:"),
         QStringLiteral("Informe o endereço ip da máquina server que está sendo instalado."), QString(),
         QStringLiteral("Exemplo: 192.168.0.10")});
    pnlDadosIIS = PainelAjuda(
        tabNaoVisivel, "pnlDadosIIS",
        {QStringLiteral("Dominio: Informe o dominio da rede utilizado para logar na estação."), QString(),
         QStringLiteral("Usuario: Informe um usuario administrador da máquina."), QString(),
         QStringLiteral("Senha: Informe a senha do usuario administrador da máquina."), QString(),
         QStringLiteral("Essas informações serão utilizadas para a configuração do serviço VeltraKorvane, que "
                        "será executado com este usuario."),
         QString(),
         QStringLiteral("Clique no botão Testar Configurações para conferir se os dados estão corretos.")});
    pnlBancoDados = PainelAjuda(
        tabNaoVisivel, "pnlBancoDados",
        {QStringLiteral("Banco: Informe se o banco de dados é Oracle ou SQL Server."),
         QStringLiteral("Host: Este campo somente deverá ser preenchido com o endereço da máquina se for SQL Server."),
         QStringLiteral("Database: Informe a database do banco de dados. "),
         QStringLiteral(" - Se for Oracle, preencha o endereço da máquina e o nome do banco de dados. Exemplo: "
                        "192.168.0.10/ZEPHRA"),
         QStringLiteral(" - Se for SQL Server, preencha somente o nome do banco de dados."),
         QStringLiteral("Usuário: Informe o usuário do banco de dados (Este campo já vem preenchido com o usuário "
                        "padrão)."),
         QStringLiteral("Senha: Informe a senha do banco de dados (Este campo já vem preenchido com a senha padrão)."),
         QString(), QStringLiteral("Clique no botão Testar Conexão para conferir se os dados estão corretos.")});

    // Tab follows the reading order: each row left to right, the rows top to bottom.
    const QList<QWidget*> ordem = {edtPorta,   edtIPVeltraKorvane, btnConfiguracoesGerais, edtDirConfig,
                                   cbbBanco,   BitBtn2,            edtHost,                edtDatabase,
                                   edtUsuario, edtSenha,           btnTestaConexaoBD,      edtUserIIS,
                                   btnIIS,     edtSenhaIIS,        edtDominioIIS,          btnTestaAdmMaq,
                                   edtEmpresa, edtRevenda,         ckbArquivoLog,          chbxReiniciarIIS,
                                   btnSalvar};
    // Each pair links one widget to the next, so 21 widgets give 20 links.
    for (qsizetype i = 1; i < ordem.size(); ++i) setTabOrder(ordem[i - 1], ordem[i]);

    // The slot takes no argument, so the index carried by the signal is dropped and cbbBancoChange
    // reads currentIndex itself.
    connect(cbbBanco, &QComboBox::currentIndexChanged, this, &TfrmConfigVeltraKorvane::cbbBancoChange);
    connect(pgePrincipal, &QTabWidget::currentChanged, this, &TfrmConfigVeltraKorvane::pgePrincipalChange);
    connect(btnConfiguracoesGerais, &QPushButton::clicked, this, &TfrmConfigVeltraKorvane::btnConfiguracoesGeraisClick);
    connect(btnIIS, &QPushButton::clicked, this, &TfrmConfigVeltraKorvane::btnIISClick);
    connect(BitBtn2, &QPushButton::clicked, this, &TfrmConfigVeltraKorvane::BitBtn2Click);
    connect(btnTestaConexaoBD, &QPushButton::clicked, this, &TfrmConfigVeltraKorvane::btnTestaConexaoBDClick);
    // The test button of the administrator group is wired to Button1Click.
    connect(btnTestaAdmMaq, &QPushButton::clicked, this, &TfrmConfigVeltraKorvane::Button1Click);
    connect(btnSalvar, &QPushButton::clicked, this, &TfrmConfigVeltraKorvane::btnSalvarClick);

    // Runs last, once every widget it touches exists.
    FormCreate();
}

TfrmConfigVeltraKorvane::~TfrmConfigVeltraKorvane() = default;

void TfrmConfigVeltraKorvane::FormCreate() {
    pgePrincipal->tabBar()->hide();
    // The hidden tab bar stands for the whole page control in the focus chain: Tab past the
    // last control would stop at it instead of going back to the first.
    pgePrincipal->tabBar()->setFocusPolicy(Qt::NoFocus);
    // Document mode drops the frame of the tab widget, so the single visible page looks like a
    // plain panel.
    pgePrincipal->setDocumentMode(true);
    pgePrincipal->setCurrentWidget(tabPrincipal);
}

void TfrmConfigVeltraKorvane::showEvent(QShowEvent* evento) {
    QWidget::showEvent(evento);
    // showEvent fires on every show; without this guard, each later show would append the version
    // to the title again and reload the fields over what was typed.
    if (mostrado_) return;
    mostrado_ = true;
    FormShow();
}

void TfrmConfigVeltraKorvane::FormShow() {
    // The title set in the constructor ends with a space, so the version follows after it.
    setWindowTitle(windowTitle() + QStringLiteral(KORVANE_VERSAO));
    // Waits one second before loading, through Pausa, so either the environment's pause or a local
    // event loop.
    Pausa(1000);
    // The environment's address function takes precedence; otherwise the first local IPv4 address
    // is used.
    const std::string endereco =
        ambiente_.enderecoMaquina ? ambiente_.enderecoMaquina() : platform::sys::firstLocalIPv4();
    MostraCampos(motor_.CarregaCampos(*this, endereco));
    // Called by hand because setCurrentIndex emits currentIndexChanged only when the index
    // actually changes. If the loaded type equals the current index, the host rule would otherwise
    // not be applied.
    cbbBancoChange();
    if (const QScreen* tela = screen()) {
        const QRect area = tela->availableGeometry();
        // Moves the window so its centre meets the centre of the screen's available area.
        move(area.center() - rect().center());
    }
}

void TfrmConfigVeltraKorvane::MostraCampos(const CamposFormulario& c) {
    cbbBanco->setCurrentIndex(c.tipoBanco);
    edtHost->setText(Q(c.host));
    edtDatabase->setText(Q(c.database));
    edtUsuario->setText(Q(c.usuario));
    edtSenha->setText(Q(c.senha));
    edtPorta->setText(Q(c.porta));
    edtDominioIIS->setText(Q(c.dominioIIS));
    edtUserIIS->setText(Q(c.usuarioIIS));
    edtSenhaIIS->setText(Q(c.senhaIIS));
    edtDirConfig->setText(Q(c.dirConfig));
    edtIPVeltraKorvane->setText(Q(c.ipMaquina));
    edtEmpresa->setText(Q(c.empresa));
    edtRevenda->setText(Q(c.revenda));
    ckbArquivoLog->setChecked(c.arquivoLog);
}

CamposFormulario TfrmConfigVeltraKorvane::Campos() const {
    CamposFormulario c;
    c.porta = S(edtPorta->text());
    c.ipMaquina = S(edtIPVeltraKorvane->text());
    c.dirConfig = S(edtDirConfig->text());
    c.tipoBanco = cbbBanco->currentIndex();
    c.host = S(edtHost->text());
    c.database = S(edtDatabase->text());
    c.usuario = S(edtUsuario->text());
    c.senha = S(edtSenha->text());
    c.usuarioIIS = S(edtUserIIS->text());
    c.senhaIIS = S(edtSenhaIIS->text());
    c.dominioIIS = S(edtDominioIIS->text());
    c.empresa = S(edtEmpresa->text());
    c.revenda = S(edtRevenda->text());
    c.arquivoLog = ckbArquivoLog->isChecked();
    return c;
}

void TfrmConfigVeltraKorvane::cbbBancoChange() {
    // When HostHabilitado rejects the selected type, the box is cleared as well as disabled, so
    // Campos sends an empty host.
    if (!HostHabilitado(cbbBanco->currentIndex())) {
        edtHost->clear();
        edtHost->setEnabled(false);
    } else {
        edtHost->setEnabled(true);
    }
}

void TfrmConfigVeltraKorvane::pgePrincipalChange() {
    // Any switch away from the main page is undone at once, so the help page is never shown as a
    // tab.
    if (pgePrincipal->currentWidget() != tabPrincipal) pgePrincipal->setCurrentWidget(tabPrincipal);
}

void TfrmConfigVeltraKorvane::btnConfiguracoesGeraisClick() {
    ExibePainelAjuda(QStringLiteral("Configurações Gerais"), pnlConfiguracoesGerias);
}

void TfrmConfigVeltraKorvane::btnIISClick() {
    ExibePainelAjuda(QStringLiteral("Dados de Acesso do Administrador da Máquina"), pnlDadosIIS);
}

void TfrmConfigVeltraKorvane::BitBtn2Click() {
    ExibePainelAjuda(QStringLiteral("Configurações do Banco de Dados"), pnlBancoDados);
}

void TfrmConfigVeltraKorvane::ExibePainelAjuda(const QString& titulo, QFrame* painel) {
    // The original parent is remembered so the panel can go back to the hidden page after the
    // dialog.
    QWidget* donoAnterior = painel->parentWidget();
    QDialog dialogo(this);
    dialogo.setWindowTitle(titulo);
    // Reparenting hides a widget in Qt, which is why painel->show() is called further down.
    painel->setParent(&dialogo);
    painel->move(1, 1);
    // Leaves a 1 px margin on every side: a 480×300 panel gives a 482×302 dialog.
    dialogo.setFixedSize(painel->size() + QSize(2, 2));
    if (const QScreen* tela = screen()) {
        const QRect area = tela->geometry();
        // Centres on the full screen geometry with rounded halves. On a 1920 px wide screen a 482
        // px dialog gets x = lround(960 − 241) = 719.
        dialogo.move(static_cast<int>(std::lround(area.width() / 2.0 - dialogo.width() / 2.0)),
                     static_cast<int>(std::lround(area.height() / 2.0 - dialogo.height() / 2.0)));
    }
    painel->show();
    dialogos_.Modal(dialogo);
    painel->hide();
    // The panel must be reparented before the dialog leaves scope; otherwise it would be destroyed
    // with the dialog as its child.
    painel->setParent(donoAnterior);
}

// The engine receives *this so it can report progress and messages back to this form.
void TfrmConfigVeltraKorvane::btnTestaConexaoBDClick() { motor_.TestaConexao(Campos(), *this); }

void TfrmConfigVeltraKorvane::Button1Click() { motor_.TestaCredenciais(Campos(), *this); }

void TfrmConfigVeltraKorvane::btnSalvarClick() {
    motor_.SalvarEConfigurar(Campos(), chbxReiniciarIIS->isChecked(), *this);
}

// Every update resets the normal format and palette, clearing any failure look. The position is
// rounded: 66.5 shows 67 and 33.4 shows 33.
void TfrmConfigVeltraKorvane::AtualizaProgresso(const std::string& texto, double posicao) {
    cxProgressBar->setFormat(QString::fromLatin1(kFormatoBarra));
    cxProgressBar->setPalette(paletaBarra_);
    cxProgressBar->setValue(static_cast<int>(std::lround(posicao)));
    lblMsgProgress->setText(Q(texto));
    // Progress calls arrive while a click slot is still running, so events are processed here;
    // without this the label and bar would repaint only after the slot returns.
    QApplication::processEvents();
}

void TfrmConfigVeltraKorvane::Pausa(int milissegundos) {
    // A pause function from the environment replaces the wait entirely.
    if (ambiente_.pausa) {
        ambiente_.pausa(milissegundos);
        return;
    }
    // A nested event loop with a single-shot timer keeps the window painting during the wait;
    // queued clicks can also be handled before it ends.
    QEventLoop espera;
    QTimer::singleShot(milissegundos, &espera, &QEventLoop::quit);
    espera.exec();
}

void TfrmConfigVeltraKorvane::MostraPainelProgresso() {
    pnlProgressBar->show();
    QApplication::processEvents();
}

void TfrmConfigVeltraKorvane::OcultaPainelProgresso() {
    pnlProgressBar->hide();
    QApplication::processEvents();
}

void TfrmConfigVeltraKorvane::HabilitaBotoes(bool habilitados) {
    // Only the three action buttons change state; the "?" help buttons stay usable.
    for (QPushButton* botao : {btnSalvar, btnTestaConexaoBD, btnTestaAdmMaq}) botao->setEnabled(habilitados);
    QApplication::processEvents();
}

void TfrmConfigVeltraKorvane::MostraErro(const std::string& texto) {
    dialogos_.Mensagem(this, Q(texto), TipoMensagem::Erro, QMessageBox::Ok);
}

void TfrmConfigVeltraKorvane::MostraInformacao(const std::string& texto) {
    dialogos_.Mensagem(this, Q(texto), TipoMensagem::Informacao, QMessageBox::Ok);
}

// Completion uses the plain information box titled with the application name, not the typed
// message.
void TfrmConfigVeltraKorvane::MostraConclusao(const std::string& texto) { dialogos_.MensagemSimples(this, Q(texto)); }

void TfrmConfigVeltraKorvane::MostraFalhaProgresso(const std::string& texto) {
    // The value is left where it was, so the bar stops at the percentage reached and shows "-
    // falhou" after it.
    cxProgressBar->setFormat(QString::fromLatin1(kFormatoBarraFalha));
    QPalette falha = paletaBarra_;
    // The red highlight goes on a copy of the saved palette, so paletaBarra_ stays intact for the
    // next AtualizaProgresso.
    falha.setColor(QPalette::Highlight, QColor(0xC6, 0x28, 0x28));
    cxProgressBar->setPalette(falha);
    lblMsgProgress->setText(Q(texto));
    QApplication::processEvents();
}

}  // namespace korvane::configurador
