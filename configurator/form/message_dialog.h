#pragma once
// Every message of the configurator in the platform's standard dialog, with Portuguese
// captions for the dialog and its buttons.
#include <QMessageBox>
#include <QString>
#include <memory>

namespace korvane::configurador {

enum class TipoMensagem { Aviso, Erro, Informacao, Confirmacao, Personalizado };

// The dialog, ready to show: caption by type ("Aviso", "Erro", "Informação", "Confirmação";
// a custom one keeps the platform's), and the Portuguese caption of each button it has.
std::unique_ptr<QMessageBox> MontaDialogoMensagem(QWidget* pai, const QString& texto, TipoMensagem tipo,
                                                  QMessageBox::StandardButtons botoes);

// Shows it modally; returns the button pressed.
int ExibeMensagem(QWidget* pai, const QString& texto, TipoMensagem tipo,
                  QMessageBox::StandardButtons botoes = QMessageBox::Ok);

}  // namespace korvane::configurador
