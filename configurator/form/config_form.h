#pragma once
// The configurator's one form. Every decision is the engine's (Configurador); the form
// shows the boxes, the help panels, the progress panel and the dialogs.
#include <QPalette>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "configurator.h"
#include "message_dialog.h"

class QCheckBox;
class QComboBox;
class QDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace korvane::configurador {

// How the form shows its dialogs; tests record them instead of waiting for a click.
class Dialogos {
public:
    virtual ~Dialogos() = default;
    virtual int Mensagem(QWidget* pai, const QString& texto, TipoMensagem tipo, QMessageBox::StandardButtons botoes) {
        return ExibeMensagem(pai, texto, tipo, botoes);
    }
    // The platform's plain information dialog.
    virtual void MensagemSimples(QWidget* pai, const QString& texto);
    virtual void Modal(QDialog& dialogo);
};

struct AmbienteFormulario {
    AmbienteConfigurador motor;
    std::function<void(int)> pausa;                // null: waits, repainting meanwhile
    std::function<std::string()> enderecoMaquina;  // null: the first address of the machine
    Dialogos* dialogos = nullptr;                  // null: the real dialogs
};

class TfrmConfigVeltraKorvane : public QWidget, private InterfaceConfigurador {
    Q_OBJECT
public:
    explicit TfrmConfigVeltraKorvane(AmbienteFormulario ambiente, QWidget* pai = nullptr);
    ~TfrmConfigVeltraKorvane() override;

    const Configurador& motor() const { return motor_; }
    CamposFormulario Campos() const;

protected:
    void showEvent(QShowEvent* evento) override;

private slots:
    void cbbBancoChange();
    void pgePrincipalChange();
    void btnConfiguracoesGeraisClick();
    void btnIISClick();
    void BitBtn2Click();
    void btnTestaConexaoBDClick();
    void Button1Click();
    void btnSalvarClick();

private:
    void FormCreate();
    void FormShow();
    void MostraCampos(const CamposFormulario& campos);
    void ExibePainelAjuda(const QString& titulo, QFrame* painel);

    // InterfaceConfigurador
    void AtualizaProgresso(const std::string& texto, double posicao) override;
    void Pausa(int milissegundos) override;
    void MostraPainelProgresso() override;
    void OcultaPainelProgresso() override;
    void HabilitaBotoes(bool habilitados) override;
    void MostraErro(const std::string& texto) override;
    void MostraInformacao(const std::string& texto) override;
    void MostraConclusao(const std::string& texto) override;
    void MostraFalhaProgresso(const std::string& texto) override;

    AmbienteFormulario ambiente_;
    Configurador motor_;
    Dialogos dialogosPadrao_;
    Dialogos& dialogos_;
    bool mostrado_ = false;
    QPalette paletaBarra_;  // the bar's own colours, given back when a new run moves it

    QTabWidget* pgePrincipal = nullptr;
    QWidget* tabPrincipal = nullptr;
    QWidget* tabNaoVisivel = nullptr;
    QLineEdit* edtPorta = nullptr;
    QLineEdit* edtIPVeltraKorvane = nullptr;
    QLineEdit* edtDirConfig = nullptr;
    QPushButton* btnConfiguracoesGerais = nullptr;
    QComboBox* cbbBanco = nullptr;
    QLineEdit* edtHost = nullptr;
    QLineEdit* edtDatabase = nullptr;
    QLineEdit* edtUsuario = nullptr;
    QLineEdit* edtSenha = nullptr;
    QPushButton* btnTestaConexaoBD = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QLineEdit* edtUserIIS = nullptr;
    QLineEdit* edtSenhaIIS = nullptr;
    QLineEdit* edtDominioIIS = nullptr;
    QPushButton* btnIIS = nullptr;
    QPushButton* btnTestaAdmMaq = nullptr;
    QLineEdit* edtEmpresa = nullptr;
    QLineEdit* edtRevenda = nullptr;
    QCheckBox* ckbArquivoLog = nullptr;
    QPushButton* btnSalvar = nullptr;
    QCheckBox* chbxReiniciarIIS = nullptr;
    QFrame* pnlProgressBar = nullptr;
    QLabel* lblMsgProgress = nullptr;
    QProgressBar* cxProgressBar = nullptr;
    QFrame* pnlConfiguracoesGerias = nullptr;
    QFrame* pnlDadosIIS = nullptr;
    QFrame* pnlBancoDados = nullptr;
};

}  // namespace korvane::configurador
