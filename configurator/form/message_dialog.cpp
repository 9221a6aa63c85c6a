/*
 * Builds a platform message box whose title and icon follow the message type and whose standard
 * buttons get Portuguese captions, then shows it modally. ExibeMensagem only builds through
 * MontaDialogoMensagem and runs it, so both share the same captions and type rules.
 */
#include "message_dialog.h"

#include <QAbstractButton>
#include <utility>

namespace korvane::configurador {

std::unique_ptr<QMessageBox> MontaDialogoMensagem(QWidget* pai, const QString& texto, TipoMensagem tipo,
                                                  QMessageBox::StandardButtons botoes) {
    auto dialogo = std::make_unique<QMessageBox>(pai);
    dialogo->setText(texto);
    dialogo->setStandardButtons(botoes);
    switch (tipo) {
        case TipoMensagem::Aviso:
            dialogo->setIcon(QMessageBox::Warning);
            dialogo->setWindowTitle(QStringLiteral("Aviso"));
            break;
        case TipoMensagem::Erro:
            dialogo->setIcon(QMessageBox::Critical);
            dialogo->setWindowTitle(QStringLiteral("Erro"));
            break;
        case TipoMensagem::Informacao:
            dialogo->setIcon(QMessageBox::Information);
            dialogo->setWindowTitle(QStringLiteral("Informação"));
            break;
        case TipoMensagem::Confirmacao:
            dialogo->setIcon(QMessageBox::Question);
            dialogo->setWindowTitle(QStringLiteral("Confirmação"));
            break;
        // Personalizado sets neither icon nor title, so the box keeps QMessageBox's defaults, such
        // as NoIcon.
        case TipoMensagem::Personalizado:
            break;
    }
    // Static, so the table is built once; each caption keeps '&' so that Alt plus the letter after
    // it presses the button.
    static const std::pair<QMessageBox::StandardButton, const char*> kLegendas[] = {
        {QMessageBox::Yes, "&Sim"},         {QMessageBox::No, "&Não"},        {QMessageBox::Cancel, "&Cancelar"},
        {QMessageBox::Abort, "&Abortar"},   {QMessageBox::Retry, "&Repetir"}, {QMessageBox::Ignore, "&Ignorar"},
        {QMessageBox::YesToAll, "&Todos"},  {QMessageBox::Help, "A&juda"},
    };
    // button() returns null for a standard button not in botoes, so only buttons the dialog has
    // are renamed; with botoes = Ok nothing is renamed, because Ok is not in the table.
    for (const auto& [botao, legenda] : kLegendas) {
        if (QAbstractButton* b = dialogo->button(botao)) b->setText(QString::fromUtf8(legenda));
    }
    return dialogo;
}

int ExibeMensagem(QWidget* pai, const QString& texto, TipoMensagem tipo, QMessageBox::StandardButtons botoes) {
    const auto dialogo = MontaDialogoMensagem(pai, texto, tipo, botoes);
    // exec blocks until the dialog closes and returns the pressed StandardButton; the dialog is
    // destroyed when dialogo leaves scope.
    return dialogo->exec();
}

}  // namespace korvane::configurador
