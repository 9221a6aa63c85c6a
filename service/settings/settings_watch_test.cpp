#include "settings/settings_watch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "test_support.h"

using namespace korvane;

namespace {

struct Esperado {
    bool contada;
    bool mudou;
    bool aberta;
    bool gravada;
};

void Confere(const EscritaDoArquivo& e, const Esperado& esperado, const std::string& caso) {
    EXPECT_EQ(e.contada, esperado.contada) << caso;
    EXPECT_EQ(e.mudou, esperado.mudou) << caso;
    EXPECT_EQ(e.aberta, esperado.aberta) << caso;
    EXPECT_EQ(e.gravada, esperado.gravada) << caso;
}

}  // namespace

// What happens in the folder, as the file's state tells it after each step.
TEST(SettingsWatch, TellsWhetherTheFileChangedAndWhetherItsWriterClosedIt) {
    const testkit::ConfigFolder pasta("[Config]\nEmpresa=1\n");
    const std::string arquivo = pasta.dir() + "./VeltraKorvane.ini";  // as CaminhoConfiguracao names it
    VigiaDeArquivos vigia;
    // Nothing is known of what came before the first look.
    Confere(vigia.Escrita(arquivo), {true, true, false, false}, "first look");
    vigia.Visto(arquivo);
    Confere(vigia.Escrita(arquivo), {true, false, false, false}, "taken");

    int fd = -1;
    struct Caso {
        const char* nome;
        std::function<void()> faz;
        Esperado depois;
    };
    const Caso casos[] = {
        {"another file of the folder written", [&] { std::ofstream(pasta.file("svc.log")) << "x"; },
         {true, false, false, false}},
        {"the file read", [&] { std::ifstream(pasta.file("VeltraKorvane.ini")).get(); }, {true, false, false, false}},
        {"opened and emptied", [&] { fd = ::open(pasta.file("VeltraKorvane.ini").c_str(), O_WRONLY | O_TRUNC); },
         {true, true, true, true}},
        {"half written", [&] { ASSERT_EQ(::write(fd, "[Config]\n", 9), 9); }, {true, true, true, true}},
        {"closed", [&] { ::close(fd); }, {true, true, false, false}},
        {"saved in place and closed between two looks",
         [&] { std::ofstream(pasta.file("VeltraKorvane.ini"), std::ios::trunc) << "[Config]\nEmpresa=3\n"; },
         {true, true, false, true}},
        {"a new file renamed over it",
         [&] {
             std::ofstream(pasta.file("novo.ini")) << "[Config]\nEmpresa=2\n";
             ASSERT_EQ(std::rename(pasta.file("novo.ini").c_str(), pasta.file("VeltraKorvane.ini").c_str()), 0);
         },
         {true, true, false, false}},
        {"chmod", [&] { ASSERT_EQ(::chmod(pasta.file("VeltraKorvane.ini").c_str(), 0600), 0); },
         {true, true, false, false}},
        {"deleted", [&] { std::remove(pasta.file("VeltraKorvane.ini").c_str()); }, {true, true, false, false}},
        {"the folder removed", [&] { std::filesystem::remove_all(pasta.dir()); }, {false, true, false, false}},
    };
    for (const Caso& c : casos) {
        c.faz();
        Confere(vigia.Escrita(arquivo), c.depois, c.nome);
        vigia.Visto(arquivo);
    }
}
