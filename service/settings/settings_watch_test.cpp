/*
 * Checks VigiaDeArquivos against a real folder that the tests change step by step, comparing all
 * five flags of EscritaDoArquivo after each step. The first test calls Visto after every look, so
 * each expectation covers only what its own step did. The second uses PerdeEventosDaPasta to
 * overflow the kernel's queue and calls Visto only on some steps, so the flags of the steps
 * between build up.
 */
#include "settings/settings_watch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "settings/settings_watch_test_support.h"
#include "test_support.h"

using namespace korvane;

namespace {

// Same flags as EscritaDoArquivo; incerta defaults to false, so most cases list only four.
struct Esperado {
    bool contada;
    bool mudou;
    bool aberta;
    bool gravada;
    bool incerta = false;
};

void Confere(const EscritaDoArquivo& e, const Esperado& esperado, const std::string& caso) {
    EXPECT_EQ(e.contada, esperado.contada) << caso;
    EXPECT_EQ(e.mudou, esperado.mudou) << caso;
    EXPECT_EQ(e.aberta, esperado.aberta) << caso;
    EXPECT_EQ(e.gravada, esperado.gravada) << caso;
    EXPECT_EQ(e.incerta, esperado.incerta) << caso;
}

}  // namespace

// What happens in the folder, as the file's state tells it after each step.
TEST(SettingsWatch, TellsWhetherTheFileChangedAndWhetherItsWriterClosedIt) {
    const testkit::ConfigFolder pasta("[Config]\nEmpresa=1\n");
    // The watcher is given the path with its "./" segment as it stands, and must still tell this
    // file's events apart from those of the rest of the folder.
    const std::string arquivo = pasta.dir() + "./VeltraKorvane.ini";  // as CaminhoConfiguracao names it
    VigiaDeArquivos vigia;
    // Nothing is known of what came before the first look.
    Confere(vigia.Escrita(arquivo), {true, true, false, false}, "first look");
    // Taking the first look clears mudou, so the next look shows a file with nothing new.
    vigia.Visto(arquivo);
    Confere(vigia.Escrita(arquivo), {true, false, false, false}, "taken");

    // Shared by the cases below: opened in one, written in the next, closed in the one after, so
    // their order matters.
    int fd = -1;
    struct Caso {
        const char* nome;
        std::function<void()> faz;
        Esperado depois;
    };
    // Each case sees the folder as the one before left it. Writing another file or reading this
    // one changes nothing; truncating counts as a write while the writer is open; a save begun and
    // closed between two looks leaves gravada set though nothing holds the file; chmod, rename
    // over it and delete change it without a write to it; a removed folder leaves only stat to
    // tell.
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
             // The writes land on novo.ini, so this file only changes by the rename and gravada
             // stays false.
             std::ofstream(pasta.file("novo.ini")) << "[Config]\nEmpresa=2\n";
             ASSERT_EQ(std::rename(pasta.file("novo.ini").c_str(), pasta.file("VeltraKorvane.ini").c_str()), 0);
         },
         {true, true, false, false}},
        {"chmod", [&] { ASSERT_EQ(::chmod(pasta.file("VeltraKorvane.ini").c_str(), 0600), 0); },
         {true, true, false, false}},
        {"deleted", [&] { std::remove(pasta.file("VeltraKorvane.ini").c_str()); }, {true, true, false, false}},
        {"the folder removed", [&] { std::filesystem::remove_all(pasta.dir()); }, {false, true, false, false}},
    };
    // Visto after every look keeps each case's expectation to its own step.
    for (const Caso& c : casos) {
        c.faz();
        Confere(vigia.Escrita(arquivo), c.depois, c.nome);
        vigia.Visto(arquivo);
    }
}

// The kernel lost events (its queue overflowed): whether a writer holds the file open is not
// known until the kernel tells of the file again, a write (still open) or a close. The folder is
// watched anew, since it may have been replaced while nothing was told.
TEST(SettingsWatch, AfterLostEventsWhetherAWriterHoldsTheFileIsUnknownUntilTheKernelTellsAgain) {
    // The watched folder sits inside raiz so that it can be renamed away and made anew while raiz
    // stays.
    const testkit::ConfigFolder raiz("");
    const std::string pasta = raiz.dir() + "cfg/";
    std::filesystem::create_directory(pasta);
    const std::string arquivo = pasta + "VeltraKorvane.ini";
    std::ofstream(arquivo) << "[Config]\nEmpresa=1\n";
    VigiaDeArquivos vigia;
    // The first look starts the watch; Visto clears the change it reports, so the first step
    // starts clean.
    vigia.Escrita(arquivo);
    vigia.Visto(arquivo);

    int fd = -1;
    // ASSERT_EQ inside the lambda only returns from the lambda; the step's check still runs.
    const auto escreve = [&](const char* texto) {
        ASSERT_EQ(::write(fd, texto, std::strlen(texto)), static_cast<ssize_t>(std::strlen(texto)));
    };
    struct Passo {
        const char* nome;
        std::function<void()> faz;
        Esperado depois;
        bool visto;  // taken after this step
    };
    // After lost events aberta turns false and incerta true until a write or close of this file is
    // told again.
    const Passo passos[] = {
        {"a save begun",
         [&] {
             fd = ::open(arquivo.c_str(), O_WRONLY | O_TRUNC);
             escreve("[Config]\n");
         },
         {true, true, true, true}, false},
        {"events lost while it is held", [&] { testkit::PerdeEventosDaPasta(pasta); }, {true, true, false, true, true},
         false},
        {"nothing told since", [] {}, {true, true, false, true, true}, false},
        {"written again", [&] { escreve("Empresa=2\n"); }, {true, true, true, true}, false},
        {"closed", [&] { ::close(std::exchange(fd, -1)); }, {true, true, false, true}, true},
        {"events lost, and a whole save lost with them",
         [&] {
             // The queue is not read between the overflow and the save, so the save's events are
             // lost too and only incerta and gravada show it.
             testkit::PerdeEventosDaPasta(pasta);
             std::ofstream(arquivo, std::ios::trunc) << "[Config]\nEmpresa=3\n";
         },
         {true, true, false, true, true}, false},
        {"the folder replaced while events were lost",
         [&] {
             // The old watch follows the renamed cfg.velha; the file is now in a new folder that
             // must be watched anew.
             testkit::PerdeEventosDaPasta(pasta);
             std::filesystem::rename(raiz.dir() + "cfg", raiz.dir() + "cfg.velha");
             std::filesystem::create_directory(pasta);
             std::ofstream(arquivo) << "[Config]\nEmpresa=4\n";
         },
         {true, true, false, true, true}, true},
        {"a save begun in the new folder",
         [&] {
             // O_APPEND leaves the content whole, yet the write is told as still open, which shows
             // the new folder is watched.
             fd = ::open(arquivo.c_str(), O_WRONLY | O_APPEND);
             escreve("Revenda=1\n");
         },
         {true, true, true, true}, false},
        {"closed in the new folder", [&] { ::close(std::exchange(fd, -1)); }, {true, true, false, true}, true},
    };
    for (const Passo& p : passos) {
        p.faz();
        Confere(vigia.Escrita(arquivo), p.depois, p.nome);
        if (p.visto) vigia.Visto(arquivo);
    }
}
