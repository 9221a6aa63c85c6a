// Takes the picture of the form that the README shows: run under Xvfb by ctest
// (xvfb-run), written to the file named in KORVANE_SCREENSHOT.
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QSet>
#include <gtest/gtest.h>

#include "config_form.h"
#include "password_encoding.h"
#include "test_support.h"

namespace korvane::configurador {
namespace {

using teste::GravaArquivo;
using teste::PastaTemporaria;

TEST(ScreenshotTest, TheFormAsANewUserSeesIt) {
    const QString destino = qEnvironmentVariable("KORVANE_SCREENSHOT");
    if (destino.isEmpty()) GTEST_SKIP() << "KORVANE_SCREENSHOT names no file";
    PastaTemporaria pasta;
    GravaArquivo(pasta.comBarra() + "VeltraKorvane.ini",
                 "[Config]\nEmpresa=1\nRevenda=1\nLogAtivo=1\nPorta=8085\n[Database]\nBanco=SQLSERVER\n"
                 "Host=dbserver01\nConexao=dbserver01:DMS\nUsuario=dms_user\nSenha=segredo\n"
                 "[ConfigIIS]\nDominioIIS=\nUsuarioIIS=korvane\nSenhaIIS=" + CodificaSenhaIIS("segredo") + "\n");
    AmbienteFormulario ambiente;
    ambiente.motor.pasta = pasta.comBarra();
    ambiente.pausa = [](int) {};
    ambiente.enderecoMaquina = [] { return std::string("192.168.0.10"); };
    TfrmConfigVeltraKorvane form(std::move(ambiente));
    form.show();
    // The folder box shows where an installation would keep the service, not the test's folder.
    form.findChild<QLineEdit*>(QStringLiteral("edtDirConfig"))->setText(QStringLiteral("/opt/veltrakorvane/"));
    for (int i = 0; i < 20; ++i) QApplication::processEvents();

    const QPixmap foto = form.grab();
    ASSERT_TRUE(foto.save(destino, "PNG")) << destino.toStdString();
    const QImage imagem(destino);
    ASSERT_FALSE(imagem.isNull());
    EXPECT_EQ(imagem.size(), form.size() * foto.devicePixelRatio());
    // A drawn form, not a blank area: text and frames give many colours.
    QSet<QRgb> cores;
    for (int y = 0; y < imagem.height(); y += 3)
        for (int x = 0; x < imagem.width(); x += 3) cores.insert(imagem.pixel(x, y));
    EXPECT_GT(cores.size(), 16);
}

}  // namespace
}  // namespace korvane::configurador
