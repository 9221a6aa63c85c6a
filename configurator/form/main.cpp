// veltrakorvane-config: the configurator of the service. Run it from the service's folder:
// it reads and writes VeltraKorvane.ini there.
#include <QApplication>
#include <QDir>

#include "config_form.h"

int main(int argc, char** argv) {
    QApplication aplicacao(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Configurador do Veltra Korvane"));
    korvane::configurador::AmbienteFormulario ambiente;
    ambiente.motor.pasta = QDir::cleanPath(QApplication::applicationDirPath()).trimmed().toStdString() + "/";
    korvane::configurador::TfrmConfigVeltraKorvane formulario(std::move(ambiente));
    formulario.show();
    return QApplication::exec();
}
