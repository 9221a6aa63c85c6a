/*
 * Exercises the debug dumps inside a temporary folder per process. It covers the grid dump's exact
 * CRLF lines and its off switch, and the per-box result dump. It also covers file names reduced so
 * that database text cannot leave the folder, and a dump that cannot be written reaching only the
 * log.
 */
#include "scheduling/slot_debug_dump.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "scheduling/box_pruning.h"

namespace korvane::scheduling {
namespace {

namespace fs = std::filesystem;

std::string Le(const fs::path& p) {
    // The file is read in binary mode, so the CRLF endings are compared exactly as written.
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class SlotDebugDumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps concurrent runs apart; TearDown removes the folder with whatever
        // was written in it.
        pasta = fs::temp_directory_path() / ("slot_dump_" + std::to_string(::getpid()));
        fs::create_directories(pasta);
    }
    void TearDown() override { fs::remove_all(pasta); }
    fs::path pasta;
};

TAgendaHorarios Grade() {
    // Two points twenty minutes apart: the first is free and the second is not.
    TAgendaHorarios g;
    g.IncuirHorarios(DateTime::encodeDateTime(2021, 3, 1, 8, 0, 0), true);
    g.IncuirHorarios(DateTime::encodeDateTime(2021, 3, 1, 8, 20, 0), false);
    return g;
}

TEST_F(SlotDebugDumpTest, GridDumpOneLinePerPoint) {
    DumpsDepuracao dumps(true, pasta.string(), nullptr);
    dumps.Grava("ListaHorarios", ".txt", Grade());
    EXPECT_EQ(Le(pasta / "ListaHorarios.txt"), "01/03/2021 08:00:00 , TRUE\r\n01/03/2021 08:20:00 , FALSE\r\n");
    // Switched off, nothing is written.
    DumpsDepuracao(false, pasta.string(), nullptr).Grava("Outro", ".txt", Grade());
    EXPECT_FALSE(fs::exists(pasta / "Outro.txt"));
}

TEST_F(SlotDebugDumpTest, ResultBoxDump) {
    TBox b;
    b.Box = 3;
    b.Tipo = 1;
    b.Descricao = "BOX 3";
    for (int k = 0; k < 4; ++k)
        b.Horarios.IncuirHorarios(DateTime::encodeDateTime(2021, 3, 1, 8, 10 * k, 0), true);
    TToyotaPesquisa p;
    p.IncluirBox(*MontaHorariosBox(b, DateTime::encodeTime(0, 30, 0), DateTime::encodeTime(0, 10, 0)));
    const fs::path arquivo = pasta / "LivreRetorno.txt";
    ASSERT_TRUE(p.SalvarArquivoDebug(arquivo.string(), true));
    EXPECT_EQ(Le(arquivo), "LivreRetorno:\r\n  BOX 3 Tipo: 1\r\n    Dia 01/03/21  Seg\r\n 08:00[08:30] 08:10[08:40]\r\n");
    fs::remove(arquivo);
    // The file is removed first, so its absence proves that Debug off wrote nothing.
    EXPECT_TRUE(p.SalvarArquivoDebug(arquivo.string(), false));
    EXPECT_FALSE(fs::exists(arquivo));
}

TEST_F(SlotDebugDumpTest, NamesFromTheDatabaseStayInTheFolder) {
    struct {
        const char* nome;
        const char* seguro;
    } casos[] = {
        {"BOX 3", "BOX_3"},
        {"../../etc/cron.d/x", "_.._.._etc_cron.d_x"},
        {"JOÃO", "JO__O"},
        {"", "_"},
        {".oculto", "_.oculto"},
        {"a\\b:c*?", "a_b_c__"},
    };
    for (const auto& c : casos) EXPECT_EQ(NomeArquivoSeguro(c.nome), c.seguro) << c.nome;
    EXPECT_EQ(NomeArquivoSeguro(std::string(500, 'a')).size(), 120u);

    DumpsDepuracao dumps(true, pasta.string(), nullptr);
    dumps.Grava("../fora", "-Pesq.txt", Grade());
    // The slashes have turned into '_', so the file lands inside the folder and nothing is written
    // in its parent.
    EXPECT_TRUE(fs::exists(pasta / "_.._fora-Pesq.txt"));
    EXPECT_FALSE(fs::exists(pasta.parent_path() / "fora-Pesq.txt"));
}

TEST_F(SlotDebugDumpTest, AFileThatCannotBeWrittenIsOnlyLogged) {
    std::vector<std::string> logs;
    // Opening a file in a folder that does not exist fails; the lambda collects each log line.
    DumpsDepuracao dumps(true, (pasta / "nao_existe").string(), [&](const std::string& l) { logs.push_back(l); });
    EXPECT_NO_THROW(dumps.Grava("ListaHorarios", ".txt", Grade()));
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find("ListaHorarios.txt"), std::string::npos);
    // No logger either: still no failure.
    EXPECT_NO_THROW(DumpsDepuracao(true, (pasta / "nao_existe").string(), nullptr).Grava("x", ".txt", Grade()));
}

}  // namespace
}  // namespace korvane::scheduling
