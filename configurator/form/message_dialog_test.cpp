/*
 * Checks that MontaDialogoMensagem picks the title and icon for each message type, keeps the text,
 * and renames exactly the buttons that were requested.
 */
#include "message_dialog.h"

#include <QAbstractButton>
#include <gtest/gtest.h>

namespace korvane::configurador {
namespace {

// Each of the four typed cases must set title, icon and text together; Personalizado only has to
// leave the icon unset and must not take a typed caption.
TEST(MessageDialogTest, TheCaptionFollowsTheType) {
    struct Caso {
        TipoMensagem tipo;
        QString legenda;
        QMessageBox::Icon icone;
    };
    const Caso casos[] = {
        {TipoMensagem::Erro, QStringLiteral("Erro"), QMessageBox::Critical},
        {TipoMensagem::Informacao, QStringLiteral("Informação"), QMessageBox::Information},
        {TipoMensagem::Aviso, QStringLiteral("Aviso"), QMessageBox::Warning},
        {TipoMensagem::Confirmacao, QStringLiteral("Confirmação"), QMessageBox::Question},
    };
    for (const auto& c : casos) {
        const auto dialogo = MontaDialogoMensagem(nullptr, QStringLiteral("texto"), c.tipo, QMessageBox::Ok);
        EXPECT_EQ(dialogo->windowTitle(), c.legenda);
        EXPECT_EQ(dialogo->icon(), c.icone);
        EXPECT_EQ(dialogo->text(), QStringLiteral("texto"));
    }
    // The title check is only negative: Personalizado keeps whatever title the platform gives, so
    // no exact value is expected.
    const auto personalizado = MontaDialogoMensagem(nullptr, QStringLiteral("x"), TipoMensagem::Personalizado, QMessageBox::Ok);
    EXPECT_NE(personalizado->windowTitle(), QStringLiteral("Erro"));
    EXPECT_EQ(personalizado->icon(), QMessageBox::NoIcon);
}

// Requests all eight buttons of the caption table at once, so every table entry is exercised.
TEST(MessageDialogTest, EachButtonTheDialogHasGetsItsPortugueseCaption) {
    const auto dialogo = MontaDialogoMensagem(
        nullptr, QStringLiteral("?"), TipoMensagem::Confirmacao,
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | QMessageBox::Abort | QMessageBox::Retry |
            QMessageBox::Ignore | QMessageBox::YesToAll | QMessageBox::Help);
    const std::pair<QMessageBox::StandardButton, QString> esperados[] = {
        {QMessageBox::Yes, QStringLiteral("&Sim")},         {QMessageBox::No, QStringLiteral("&Não")},
        {QMessageBox::Cancel, QStringLiteral("&Cancelar")}, {QMessageBox::Abort, QStringLiteral("&Abortar")},
        {QMessageBox::Retry, QStringLiteral("&Repetir")},   {QMessageBox::Ignore, QStringLiteral("&Ignorar")},
        {QMessageBox::YesToAll, QStringLiteral("&Todos")},  {QMessageBox::Help, QStringLiteral("A&juda")},
    };
    for (const auto& [botao, legenda] : esperados) {
        // ASSERT stops the test before a null button is dereferenced; the streamed caption names
        // the missing button.
        ASSERT_NE(dialogo->button(botao), nullptr) << legenda.toStdString();
        EXPECT_EQ(dialogo->button(botao)->text(), legenda);
    }
    // With only Ok requested, no other button is created and Ok is not in the table, so exactly
    // one button remains with its platform caption.
    const auto soOk = MontaDialogoMensagem(nullptr, QStringLiteral("x"), TipoMensagem::Erro, QMessageBox::Ok);
    EXPECT_EQ(soOk->button(QMessageBox::Yes), nullptr);
    ASSERT_NE(soOk->button(QMessageBox::Ok), nullptr);
    EXPECT_EQ(soOk->buttons().size(), 1);
}

}  // namespace
}  // namespace korvane::configurador
