#include "log/text_log.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "log/log_file.h"
#include "time/clock.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using platform::time::DateTime;
using platform::time::FixedClock;

const DateTime kMoment = DateTime::encodeDateTime(2024, 3, 5, 7, 8, 9, 12);
constexpr const char* kStamp = "05-03-24 07:08:09.012";
constexpr const char* kRotatedName = "SvDigLog20240305070809012.txt";

class TextLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::path(::testing::TempDir()) / "textlogXXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        platform::time::setCurrentClock(&clock_);
    }
    void TearDown() override {
        platform::time::setCurrentClock(nullptr);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    std::string logPath() const { return (dir_ / "service.log").string(); }

    static std::string read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void writeFile(const fs::path& file, const std::string& content) {
        std::ofstream(file, std::ios::binary) << content;
    }
    // A file of the given size whose content does not matter (sparse, so quick).
    static void makeFileOfSize(const fs::path& file, std::uintmax_t size) {
        writeFile(file, "");
        fs::resize_file(file, size);
    }
    std::vector<std::string> namesInDir() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    FixedClock clock_{kMoment};
    fs::path dir_;
};

TEST_F(TextLogTest, LinesCarryStampSeparatorAndCrLf) {
    GravaLogArquivo(logPath(), "Iniciando requisição <getCliente>");
    GravaLogArquivo(logPath(), "duas\r\nlinhas");
    GravaLogArquivo(logPath(), "");
    const std::string expected = std::string(kStamp) + " - Iniciando requisi\xE7\xE3o <getCliente>\r\n" +
                                 kStamp + " - duas\r\nlinhas\r\n" + kStamp + " - \r\n";
    EXPECT_EQ(read(logPath()), expected);
}

TEST_F(TextLogTest, StampFormats) {
    const std::pair<DateTime, const char*> cases[] = {
        {DateTime::encodeDateTime(2024, 3, 5, 7, 8, 9, 12), "05-03-24 07:08:09.012"},
        {DateTime::encodeDateTime(2009, 12, 31, 23, 59, 59, 999), "31-12-09 23:59:59.999"},
        {DateTime::encodeDateTime(2000, 1, 1, 0, 0, 0, 0), "01-01-00 00:00:00.000"},
        {DateTime::encodeDateTime(2031, 7, 20, 13, 5, 0, 100), "20-07-31 13:05:00.100"},
    };
    std::string expected;
    for (const auto& [moment, stamp] : cases) {
        clock_.set(moment);
        GravaLogArquivo(logPath(), "x");
        expected += std::string(stamp) + " - x\r\n";
    }
    EXPECT_EQ(read(logPath()), expected);
}

TEST_F(TextLogTest, TextIsWrittenInWindows1252) {
    const std::pair<const char*, std::string> cases[] = {
        {"requisição", "requisi\xE7\xE3o"},
        {"Conexão: São Paulo", "Conex\xE3o: S\xE3o Paulo"},
        {"€ 10", "\x80 10"},
        {"ÁÉÍÓÚ àü", "\xC1\xC9\xCD\xD3\xDA \xE0\xFC"},
        {"\xE4\xB8\xAD", "?"},  // a character Windows-1252 has not
    };
    for (const auto& [utf8, cp1252] : cases) {
        fs::remove(logPath());
        GravaLogArquivo(logPath(), utf8);
        EXPECT_EQ(read(logPath()), std::string(kStamp) + " - " + cp1252 + "\r\n") << utf8;
    }
}

TEST_F(TextLogTest, AppendsToAnExistingFile) {
    writeFile(logPath(), "older line\r\n");
    GravaLogArquivo(logPath(), "nova");
    EXPECT_EQ(read(logPath()), "older line\r\n" + std::string(kStamp) + " - nova\r\n");
}

TEST_F(TextLogTest, RotatesOnlyWhenWholeBlocksPassTheLimit) {
    const std::string text = "linha";
    const std::uintmax_t lineSize = std::string(kStamp).size() + 3 + text.size() + 2;
    const std::pair<std::uintmax_t, bool> cases[] = {
        {5'000'000, false},
        {5'000'050, false},  // 39,062 whole blocks = 4,999,936 bytes
        {5'000'063, false},
        {5'000'064, true},  // 39,063 whole blocks = 5,000,064 bytes
        {5'000'079, true},  // 4,999,999 + a line of 80 bytes
    };
    for (const auto& [sizeAfter, rotated] : cases) {
        for (const auto& entry : fs::directory_iterator(dir_)) fs::remove(entry.path());
        makeFileOfSize(logPath(), sizeAfter - lineSize);
        GravaLogArquivo(logPath(), text);
        const fs::path moved = dir_ / kRotatedName;
        if (rotated) {
            EXPECT_FALSE(fs::exists(logPath())) << sizeAfter;
            ASSERT_TRUE(fs::exists(moved)) << sizeAfter;
            EXPECT_EQ(fs::file_size(moved), sizeAfter);
        } else {
            EXPECT_EQ(fs::file_size(logPath()), sizeAfter);
            EXPECT_FALSE(fs::exists(moved)) << sizeAfter;
        }
    }
}

TEST_F(TextLogTest, NextLineAfterRotationStartsANewFile) {
    makeFileOfSize(logPath(), 4'999'999);
    GravaLogArquivo(logPath(), std::string(80 - 26, 'a'));  // a line of 80 bytes
    clock_.advanceMinutes(1);
    GravaLogArquivo(logPath(), "depois");
    EXPECT_EQ(fs::file_size(dir_ / kRotatedName), 5'000'079u);
    EXPECT_EQ(read(logPath()), "05-03-24 07:09:09.012 - depois\r\n");
    EXPECT_EQ(namesInDir(), (std::vector<std::string>{kRotatedName, "service.log"}));
}

TEST_F(TextLogTest, RotationNeverOverwritesAnEarlierRotatedFile) {
    // Two rotations within the same millisecond compute the same name.
    writeFile(dir_ / kRotatedName, "earlier rotated log");
    makeFileOfSize(logPath(), 5'100'000);
    GravaLogArquivo(logPath(), "x");
    EXPECT_EQ(read(dir_ / kRotatedName), "earlier rotated log");
    EXPECT_EQ(fs::file_size(logPath()), 5'100'000u + 26 + 1);
}

TEST_F(TextLogTest, RotationKeepsFiveRotatedFiles) {
    const char* older[] = {"SvDigLog20240101000000000.txt", "SvDigLog20240102000000000.txt",
                           "SvDigLog20240103000000000.txt", "SvDigLog20240104000000000.txt",
                           "SvDigLog20240105000000000.txt", "SvDigLog20240106000000000.txt"};
    for (const char* name : older) writeFile(dir_ / name, "old");
    makeFileOfSize(logPath(), 5'000'100);
    GravaLogArquivo(logPath(), "x");
    EXPECT_EQ(namesInDir(), (std::vector<std::string>{
                                "SvDigLog20240103000000000.txt", "SvDigLog20240104000000000.txt",
                                "SvDigLog20240105000000000.txt", "SvDigLog20240106000000000.txt",
                                kRotatedName}));
}

TEST_F(TextLogTest, PruningDeletesTheSmallestNamesBeyondFive) {
    const std::vector<std::string> rotated = {
        "SvDigLog20230101000000000.txt", "SvDigLog20230615120000000.txt", "SvDigLog20240101000000000.txt",
        "SvDigLog20240101000000001.txt", "SvDigLog2024010100000000a.txt", "SvDigLog20250101000000000.txt",
        "SvDigLog19991231235959999.txt"};
    const std::vector<std::string> unrelated = {
        "SvDigLog2024010100000000.txt",     // 16 characters
        "SvDigLog202401010000000000.txt",   // 18 characters
        "SvDigLog20240101000000000.log",    "svdiglog20000101000000000.txt",
        "service.log",                      "SvDigLog20240101000000000.txt.bak"};
    for (const auto& name : rotated) writeFile(dir_ / name, "r");
    for (const auto& name : unrelated) writeFile(dir_ / name, "u");

    LimpaLogsRotacionados((dir_ / "SvDigLog?????????????????.txt").string());

    std::vector<std::string> expected = unrelated;
    expected.insert(expected.end(), {"SvDigLog20240101000000000.txt", "SvDigLog20240101000000001.txt",
                                     "SvDigLog2024010100000000a.txt", "SvDigLog20250101000000000.txt",
                                     "SvDigLog20230615120000000.txt"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesInDir(), expected);
}

TEST_F(TextLogTest, PruningLeavesFiveOrFewerAlone) {
    for (int count : {0, 1, 5}) {
        for (const auto& entry : fs::directory_iterator(dir_)) fs::remove(entry.path());
        for (int k = 0; k < count; ++k)
            writeFile(dir_ / ("SvDigLog2024010100000000" + std::to_string(k) + ".txt"), "r");
        LimpaLogsRotacionados((dir_ / "SvDigLog?????????????????.txt").string());
        EXPECT_EQ(namesInDir().size(), static_cast<std::size_t>(count));
    }
}

TEST_F(TextLogTest, UnusablePathsWriteNothingAndDoNotThrow) {
    const fs::path missing = dir_ / "no-such-folder" / "service.log";
    GravaLogArquivo(missing.string(), "perdida");
    EXPECT_FALSE(fs::exists(missing.parent_path()));

    GravaLogArquivo(dir_.string(), "a folder, not a file");
    GravaLogArquivo("", "empty path");
    EXPECT_TRUE(namesInDir().empty());

    LimpaLogsRotacionados((dir_ / "no-such-folder" / "SvDigLog?????????????????.txt").string());
    LimpaLogsRotacionados("");
}

TEST_F(TextLogTest, FifoWithoutReaderDoesNotHang) {
    const fs::path fifo = dir_ / "service.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    GravaLogArquivo(fifo.string(), "ninguem le");  // returns instead of waiting for a reader
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(namesInDir(), std::vector<std::string>{"service.log"});
}

TEST_F(TextLogTest, RetentionSizeAndCountComeFromTheCaller) {
    struct Caso {
        RetencaoLog retencao;
        std::uintmax_t tamanhoAntes;
        bool movido;
        std::size_t rotacionadosRestantes;
    };
    // Eight older moved-aside files lie in the folder before each case.
    const Caso casos[] = {
        {{1000, 3}, 1000, true, 3},
        {{1000, 3}, 900, false, 8},  // 900 + 27 bytes stays below 1000: nothing moved, nothing pruned
        {{128, 1}, 300, true, 1},  // 327 bytes: two whole blocks, 256 > 128
        {{10'000'000, 5}, 5'100'000, false, 8},
        {{5'000'000, 12}, 5'100'000, true, 9},
    };
    for (const Caso& c : casos) {
        for (const auto& entry : fs::directory_iterator(dir_)) fs::remove(entry.path());
        for (int k = 0; k < 8; ++k) writeFile(dir_ / ("SvDigLog2024010100000000" + std::to_string(k) + ".txt"), "r");
        makeFileOfSize(logPath(), c.tamanhoAntes);
        GravaLogArquivo(logPath(), "xy", c.retencao);
        const std::string limite = std::to_string(c.retencao.tamanhoMaximo) + "/" +
                                   std::to_string(c.retencao.arquivosMantidos);
        EXPECT_EQ(fs::exists(dir_ / kRotatedName), c.movido) << limite;
        EXPECT_EQ(fs::exists(logPath()), !c.movido) << limite;
        EXPECT_EQ(namesInDir().size() - (c.movido ? 0 : 1), c.rotacionadosRestantes) << limite;
        if (c.movido) {
            EXPECT_EQ(namesInDir().back(), "SvDigLog20240305070809012.txt") << limite;  // the newest stays
        }
    }
}

// What the process writes to its standard error while it lives.
class ErroCapturado {
public:
    explicit ErroCapturado(const fs::path& arquivo) : arquivo_(arquivo) {
        std::fflush(stderr);
        salvo_ = ::dup(STDERR_FILENO);
        const int fd = ::open(arquivo.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~ErroCapturado() { Restaura(); }
    std::string Texto() {
        Restaura();
        std::ifstream in(arquivo_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    void Restaura() {
        if (salvo_ < 0) return;
        std::fflush(stderr);
        ::dup2(salvo_, STDERR_FILENO);
        ::close(salvo_);
        salvo_ = -1;
    }
    fs::path arquivo_;
    int salvo_ = -1;
};

// A log that cannot be written is told once, and once again when it can be written again;
// never a line lost in silence. Root may write anywhere, so the paths fail by their shape:
// a folder where the file should be, a regular file where its folder should be.
TEST_F(TextLogTest, UnwritableLogIsToldOnceAndItsRecoveryOnce) {
    const fs::path capturado = dir_ / "stderr.txt";
    const std::string pasta = logPath();
    const std::string soArquivo = (dir_ / "plain" / "service.log").string();
    writeFile(dir_ / "plain", "a file, not a folder");
    std::string saida;
    {
        ErroCapturado erro(capturado);
        fs::create_directory(pasta);
        for (int k = 0; k < 3; ++k) GravaLogArquivo(pasta, "perdida " + std::to_string(k));
        for (int k = 0; k < 2; ++k) GravaLogArquivo(soArquivo, "perdida");
        fs::remove(pasta);
        GravaLogArquivo(pasta, "de volta");
        GravaLogArquivo(pasta, "de novo");
        EXPECT_EQ(read(pasta), std::string(kStamp) + " - de volta\r\n" + kStamp + " - de novo\r\n");
        fs::remove(pasta);
        fs::create_directory(pasta);
        GravaLogArquivo(pasta, "perdida outra vez");
        fs::remove(pasta);
        GravaLogArquivo(pasta, "de volta outra vez");
        saida = erro.Texto();
    }
    EXPECT_EQ(saida, "veltrakorvane: nao foi possivel gravar o log " + pasta + ": Is a directory\n"
                     "veltrakorvane: nao foi possivel gravar o log " + soArquivo + ": Not a directory\n"
                     "veltrakorvane: log " + pasta + " gravado novamente\n"
                     "veltrakorvane: nao foi possivel gravar o log " + pasta + ": Is a directory\n"
                     "veltrakorvane: log " + pasta + " gravado novamente\n");
    EXPECT_EQ(read(pasta), std::string(kStamp) + " - de volta outra vez\r\n");
}

// The start's look at the log tells what a write would tell, and writes nothing: a new
// process names a log it cannot write at once, though no line may come for hours.
TEST_F(TextLogTest, TheLogLookedAtAtStartIsToldAsAWriteWouldTellIt) {
    const fs::path capturado = dir_ / "stderr.txt";
    const std::string pasta = logPath();
    fs::create_directory(pasta);
    std::string saida;
    {
        ErroCapturado erro(capturado);
        VerificaLogArquivo(pasta);
        VerificaLogArquivo(pasta);
        fs::remove(pasta);
        VerificaLogArquivo(pasta);
        VerificaLogArquivo(pasta);
        saida = erro.Texto();
    }
    EXPECT_EQ(saida, "veltrakorvane: nao foi possivel gravar o log " + pasta + ": Is a directory\n"
                     "veltrakorvane: log " + pasta + " gravado novamente\n");
    EXPECT_EQ(read(pasta), "");
}

// What the standard error is told before the start line waits for it, a log's failure
// included (a monitor takes that line as the end of the alarms of the process before); then
// it comes in its order, and what follows at once.
TEST_F(TextLogTest, WhatIsToldBeforeTheStartLineWaitsForIt) {
    const fs::path capturado = dir_ / "stderr.txt";
    const std::string pasta = logPath();
    fs::create_directory(pasta);
    std::string antes, saida;
    {
        ErroCapturado erro(capturado);
        RetemAvisosNaSaida();
        AvisaNaSaida("antes do inicio");
        GravaLogArquivo(pasta, "perdida");
        antes = read(capturado.string());
        LiberaAvisosNaSaida([] { [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, "inicio\n", 7); });
        AvisaNaSaida("depois do inicio");
        saida = erro.Texto();
    }
    EXPECT_EQ(antes, "");
    EXPECT_EQ(saida, "inicio\n"
                     "veltrakorvane: antes do inicio\n"
                     "veltrakorvane: nao foi possivel gravar o log " + pasta + ": Is a directory\n"
                     "veltrakorvane: depois do inicio\n");
}

// A failing path the settings stop naming: told once as no longer used, since no line will
// ever tell its recovery; lines still written to it say nothing more until it is named again.
TEST_F(TextLogTest, AFailingPathNoLongerUsedIsToldSoOnceAndForgotten) {
    const fs::path capturado = dir_ / "stderr.txt";
    const std::string pasta = logPath();
    const std::string bom = (dir_ / "good.log").string();
    fs::create_directory(pasta);
    std::string saida;
    {
        ErroCapturado erro(capturado);
        GravaLogArquivo(pasta, "perdida");
        LogEmUso(bom);
        LogDeixouDeSerUsado(pasta);
        LogDeixouDeSerUsado(pasta);
        LogDeixouDeSerUsado(bom);  // never failed: nothing to tell
        GravaLogArquivo(pasta, "de um pedido atrasado");
        GravaLogArquivo(bom, "no novo");
        LogEmUso(pasta);
        GravaLogArquivo(pasta, "perdida de novo");
        saida = erro.Texto();
    }
    EXPECT_EQ(saida, "veltrakorvane: nao foi possivel gravar o log " + pasta + ": Is a directory\n"
                     "veltrakorvane: log " + pasta + " nao e mais usado\n"
                     "veltrakorvane: nao foi possivel gravar o log " + pasta + ": Is a directory\n");
    EXPECT_EQ(read(bom), std::string(kStamp) + " - no novo\r\n");
}

// The descriptors of the process open on the file (device, inode).
std::size_t DescritoresDe(dev_t dev, ino_t ino) {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        struct stat st {};
        if (::stat(e.path().c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino) ++n;
    }
    return n;
}

// The kept descriptors of a log deleted or moved away are let go of within a few seconds,
// with no write to make the writers look: its space comes back on an idle service.
TEST_F(TextLogTest, AnIdleProcessLetsGoOfALogDeletedOrMovedAway) {
    struct Caso {
        const char* nome;
        const char* arquivo;
        std::function<void(const fs::path&)> tira;
    };
    const Caso casos[] = {
        {"deleted", "deleted.log", [](const fs::path& log) { fs::remove(log); }},
        {"moved away", "moved.log", [](const fs::path& log) { fs::rename(log, log.string() + ".1"); }},
    };
    for (const Caso& c : casos) {
        const fs::path log = dir_ / c.arquivo;
        // Writers at once, so that several descriptors stay open.
        std::vector<std::thread> escritores;
        for (int t = 0; t < 8; ++t)
            escritores.emplace_back([&] {
                for (int k = 0; k < 200; ++k) GravaLogArquivo(log.string(), "linha");
            });
        for (std::thread& t : escritores) t.join();
        struct stat st {};
        ASSERT_EQ(::stat(log.c_str(), &st), 0) << c.nome;
        ASSERT_GE(DescritoresDe(st.st_dev, st.st_ino), 1u) << c.nome;
        c.tira(log);
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (DescritoresDe(st.st_dev, st.st_ino) > 0 && std::chrono::steady_clock::now() < limite)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(DescritoresDe(st.st_dev, st.st_ino), 0u) << c.nome;
    }
}

// Past the paths whose descriptors stay open (eight), the first is pushed out; written again,
// it is kept again, so that SIGHUP's reopen (as the watch) lets go of its file once deleted:
// whether its writer looks the path up again or still remembers it, and with writers of more
// paths than are kept at once, pushing each other's out while they write.
TEST_F(TextLogTest, APathWrittenAgainAfterNewerOnesIsLetGoOfWhenDeleted) {
    const auto grava = [](const fs::path& pasta, int i, const char* texto) {
        GravaLogArquivo((pasta / (std::to_string(i) + ".log")).string(), texto);
    };
    const auto novos = [&](const fs::path& pasta) {
        for (int i = 1; i <= 8; ++i) grava(pasta, i, "novo");
    };
    struct Caso {
        const char* nome;
        std::function<void(const fs::path&)> escreve;
    };
    const Caso casos[] = {
        {"looked up again",
         [&](const fs::path& pasta) {
             grava(pasta, 0, "primeiro");
             novos(pasta);
             grava(pasta, 0, "de novo");
         }},
        {"remembered by its writer",
         [&](const fs::path& pasta) {
             grava(pasta, 0, "primeiro");
             std::thread(novos, pasta).join();  // this thread still remembers the first
             grava(pasta, 0, "de novo");
         }},
        {"writers of twelve paths at once",
         [&](const fs::path& pasta) {
             std::vector<std::thread> escritores;
             for (int t = 0; t < 8; ++t)
                 escritores.emplace_back([&, t] {
                     for (int k = 0; k < 50 * 12; ++k) grava(pasta, (t + k) % 12, "linha");
                 });
             for (std::thread& t : escritores) t.join();
         }},
    };
    for (const Caso& c : casos) {
        const fs::path pasta = dir_ / c.nome;
        fs::create_directory(pasta);
        c.escreve(pasta);
        std::vector<std::pair<dev_t, ino_t>> arquivos;
        std::size_t abertos = 0;
        for (const auto& e : fs::directory_iterator(pasta)) {
            struct stat st {};
            ASSERT_EQ(::stat(e.path().c_str(), &st), 0) << c.nome;
            arquivos.emplace_back(st.st_dev, st.st_ino);
            abertos += DescritoresDe(st.st_dev, st.st_ino);
        }
        ASSERT_GT(abertos, 0u) << c.nome;  // descriptors are kept between writes
        fs::remove_all(pasta);
        FechaPontasDoLog();
        for (const auto& [dev, ino] : arquivos) EXPECT_EQ(DescritoresDe(dev, ino), 0u) << c.nome;
    }
}

// Reads "dd-mm-yy HH:nn:ss.zzz - thread T line N zzz...".
bool parseThreadLine(const std::string& line, int& thread, int& number) {
    const std::string_view stampShape = "00-00-00 00:00:00.000 - thread ";
    if (line.size() < stampShape.size()) return false;
    for (std::size_t k = 0; k < stampShape.size(); ++k) {
        const bool digitWanted = stampShape[k] == '0';
        const bool isDigit = line[k] >= '0' && line[k] <= '9';
        if (digitWanted ? !isDigit : line[k] != stampShape[k]) return false;
    }
    std::istringstream rest(line.substr(stampShape.size()));
    std::string word, tail;
    if (!(rest >> thread >> word >> number >> tail) || word != "line") return false;
    if (tail.empty() || tail.find_first_not_of('z') != std::string::npos) return false;
    const std::string expectedTail = " line " + std::to_string(number) + " " + tail;
    return line.substr(stampShape.size()) == std::to_string(thread) + expectedTail;
}

// Every line ever written must come back whole and exactly once, also across a rotation
// that happens while other threads keep writing.
TEST_F(TextLogTest, ConcurrentWritersProduceWholeLinesOnly) {
    platform::time::setCurrentClock(nullptr);
    const std::string filler(4'990'000, 'f');
    writeFile(logPath(), filler + "\r\n");

    constexpr int kThreads = 8, kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int n = 0; n < kLines; ++n)
                GravaLogArquivo(logPath(), "thread " + std::to_string(t) + " line " + std::to_string(n) +
                                               " " + std::string(20 + (n % 13), 'z'));
        });
    }
    for (auto& th : threads) th.join();

    std::string all;
    for (const auto& name : namesInDir()) all += read(dir_ / name);  // rotated file first
    ASSERT_EQ(all.substr(0, filler.size() + 2), filler + "\r\n");
    all.erase(0, filler.size() + 2);
    ASSERT_TRUE(all.size() >= 2 && all.compare(all.size() - 2, 2, "\r\n") == 0);

    std::set<std::pair<int, int>> seen;
    std::size_t lines = 0, start = 0;
    while (start < all.size()) {
        const std::size_t end = all.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        const std::string line = all.substr(start, end - start);
        int thread = -1, number = -1;
        ASSERT_TRUE(parseThreadLine(line, thread, number)) << "torn line: " << line;
        seen.emplace(thread, number);
        ++lines;
        start = end + 2;
    }
    EXPECT_EQ(lines, static_cast<std::size_t>(kThreads * kLines));
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
    // The filler was close enough to the limit that the threads' lines forced a rotation.
    EXPECT_EQ(namesInDir().size(), 2u);
}

// One millisecond later at every reading, in every process that shares it (the memory is
// shared across fork): no two rotations ever compute the same name, and the names sort in the
// order the rotations happened.
class RelogioCompartilhado final : public platform::time::Clock {
public:
    RelogioCompartilhado()
        : passos_(static_cast<std::atomic<std::int64_t>*>(::mmap(nullptr, sizeof(std::atomic<std::int64_t>),
                                                                  PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                                                                  -1, 0))) {
        new (passos_) std::atomic<std::int64_t>(0);
    }
    ~RelogioCompartilhado() override { ::munmap(passos_, sizeof *passos_); }
    DateTime now() const override { return kMoment.addMs(passos_->fetch_add(1)); }

private:
    std::atomic<std::int64_t>* passos_;
};

// Two instances sharing one file, each a process of its own with several threads, under a
// small rotation size: every line lands exactly once, each writer's lines in its order across
// the files, and every moved-aside file had passed the limit when it was moved. A writer that
// put a line into a file another had just moved aside would see that file over the limit and
// move the fresh file aside too, leaving a moved-aside file below the limit.
TEST_F(TextLogTest, TwoProcessesSharingTheFileRotateItInTurn) {
    RelogioCompartilhado relogio;
    platform::time::setCurrentClock(&relogio);
    const RetencaoLog retencao{16 * 1024, 100'000};  // nothing pruned
    constexpr int kProcesses = 2, kThreads = 4, kLines = 1500;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&, t] {
                    const std::string writer = std::to_string(p * kThreads + t);
                    for (int n = 0; n < kLines; ++n)
                        GravaLogArquivo(logPath(),
                                        "thread " + writer + " line " + std::to_string(n) + " " + std::string(20 + (n % 13), 'z'),
                                        retencao);
                });
            for (auto& th : threads) th.join();
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = -1;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    // The moved-aside files sort before "service.log", in the order they were moved.
    const std::vector<std::string> names = namesInDir();
    ASSERT_GT(names.size(), 20u);
    ASSERT_EQ(names.back(), "service.log");
    std::map<int, int> lastOf;  // writer -> its last line seen
    std::set<std::pair<int, int>> seen;
    for (const std::string& name : names) {
        const std::string content = read(dir_ / name);
        if (name != "service.log") {
            EXPECT_GT((static_cast<long long>(content.size()) / 128) * 128, retencao.tamanhoMaximo)
                << name << " moved aside below the limit";
        }
        std::size_t start = 0;
        while (start < content.size()) {
            const std::size_t end = content.find("\r\n", start);
            ASSERT_NE(end, std::string::npos) << name;
            int writer = -1, number = -1;
            ASSERT_TRUE(parseThreadLine(content.substr(start, end - start), writer, number))
                << name << ": " << content.substr(start, end - start);
            EXPECT_TRUE(seen.emplace(writer, number).second) << "written twice: " << writer << "/" << number;
            const auto [last, first] = lastOf.try_emplace(writer, number);
            if (!first) {
                EXPECT_GT(number, last->second) << name << ": out of order for writer " << writer;
            }
            last->second = number;
            start = end + 2;
        }
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kProcesses * kThreads * kLines));
}

// The entries of one batch go out in one write, each with the time it was added; the size
// rule is judged after each entry as if each were written alone, so the entries after the
// one that passes the limit start the new file.
TEST_F(TextLogTest, BatchIsWrittenWholeAndRotatesAtTheEntryThatPassesTheLimit) {
    struct Caso {
        std::uintmax_t antes;
        std::size_t noMovido;  // entries of the batch in the moved-aside file (none: not moved)
    };
    // Each entry: stamp (21) + " - " + 5 characters + CR LF = 31 bytes.
    const Caso casos[] = {
        {1000, 0},               // 1093 bytes after the three: never past the limit
        {5'000'064 - 31, 1},     // the first entry brings it to 39,063 whole blocks
        {5'000'064 - 62, 2},     // the second does
        {5'000'064 - 93, 3},     // the third does: the new file is not begun
        {5'100'000, 1},          // past already: moved after the first
    };
    for (const Caso& c : casos) {
        for (const auto& entry : fs::directory_iterator(dir_)) fs::remove(entry.path());
        makeFileOfSize(logPath(), c.antes);
        clock_.set(kMoment);
        LoteDeLog lote;
        std::string linhas;
        for (const char* texto : {"um---", "dois-", "tres-"}) {
            lote.Adiciona(texto);
            linhas += platform::time::formatDateTime("dd-mm-yy HH:nn:ss.zzz", clock_.now()) + " - " + texto + "\r\n";
            clock_.set(clock_.now().addMs(1));
        }
        GravaLogArquivo(logPath(), lote);
        const std::string movidas = linhas.substr(0, 31 * c.noMovido);
        const std::string novas = linhas.substr(31 * c.noMovido);
        if (c.noMovido == 0) {
            EXPECT_EQ(namesInDir(), std::vector<std::string>{"service.log"}) << c.antes;
            EXPECT_EQ(read(logPath()).substr(c.antes), linhas) << c.antes;
            continue;
        }
        const std::vector<std::string> nomes = namesInDir();
        ASSERT_EQ(nomes.size(), novas.empty() ? 1u : 2u) << c.antes;
        EXPECT_EQ(nomes.front().substr(0, 8), "SvDigLog") << c.antes;
        EXPECT_EQ(read(dir_ / nomes.front()).substr(c.antes), movidas) << c.antes;
        if (!novas.empty()) {
            EXPECT_EQ(read(logPath()), novas) << c.antes;
        }
    }
}

// The file is kept open between lines, yet a line always goes to the file the path names
// when it is written: not to one moved away by someone else, nor to one deleted.
TEST_F(TextLogTest, LineGoesToTheFileThePathNamesNow) {
    const fs::path movido = dir_ / "moved-by-hand.log";
    GravaLogArquivo(logPath(), "primeira");
    fs::rename(logPath(), movido);
    GravaLogArquivo(logPath(), "segunda");
    fs::remove(logPath());
    GravaLogArquivo(logPath(), "terceira");
    fs::remove(logPath());
    writeFile(logPath(), "replaced\r\n");
    GravaLogArquivo(logPath(), "quarta");
    EXPECT_EQ(read(movido), std::string(kStamp) + " - primeira\r\n");
    EXPECT_EQ(read(logPath()), "replaced\r\n" + std::string(kStamp) + " - quarta\r\n");
}

mode_t Modo(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The mask of the files created while it lives.
class MascaraDeCriacao {
public:
    explicit MascaraDeCriacao(mode_t pMascara) : antes_(::umask(pMascara)) {}
    ~MascaraDeCriacao() { ::umask(antes_); }

private:
    mode_t antes_;
};

// The log holds customers' data: its file is the account's alone whatever the umask, and one
// of the account's own that others may read or write (as earlier versions left it) is
// narrowed to it; the lines go on into it.
TEST_F(TextLogTest, TheLogFileIsTheAccountsAlone) {
    const MascaraDeCriacao mascara(0);
    const struct {
        int antes;  // the mode of the file there before, -1 for none
        mode_t depois;
    } casos[] = {{-1, 0600}, {0666, 0600}, {0644, 0600}, {0640, 0600}, {0604, 0600}, {0620, 0600},
                 {0600, 0600}, {0700, 0700}, {0200, 0200}};
    for (const auto& c : casos) {
        fs::remove(logPath());
        std::string antigo;
        if (c.antes >= 0) {
            antigo = "antiga\r\n";
            writeFile(logPath(), antigo);
            ASSERT_EQ(::chmod(logPath().c_str(), static_cast<mode_t>(c.antes)), 0);
        }
        GravaLogArquivo(logPath(), "nova");
        EXPECT_EQ(Modo(logPath()), c.depois) << std::oct << c.antes;
        if (c.depois & 0400) {
            EXPECT_EQ(read(logPath()), antigo + kStamp + " - nova\r\n") << std::oct << c.antes;
        }
    }
}

// A link in the log's place (another account may put one there in a folder all may write) is
// not followed, also when it leads nowhere yet: told once with the path and why, the lines are
// lost as for a log that cannot be written, and logging resumes once the link is gone.
TEST_F(TextLogTest, ALinkInTheLogsPlaceIsNotFollowed) {
    const fs::path alvo = dir_ / "alvo.log";
    const fs::path nenhum = dir_ / "nenhum.log";
    const fs::path aoLado = dir_ / "outro.log";
    writeFile(alvo, "do alvo\r\n");
    std::string saida;
    {
        ErroCapturado erro(dir_ / "stderr.txt");
        fs::create_symlink(alvo, logPath());
        fs::create_symlink(nenhum, aoLado);
        for (int k = 0; k < 3; ++k) GravaLogArquivo(logPath(), "perdida");
        GravaLogArquivo(aoLado.string(), "perdida");
        fs::remove(logPath());
        GravaLogArquivo(logPath(), "de volta");
        saida = erro.Texto();
    }
    EXPECT_EQ(read(alvo), "do alvo\r\n");
    EXPECT_FALSE(fs::exists(nenhum));
    EXPECT_TRUE(fs::is_symlink(aoLado));
    EXPECT_EQ(read(logPath()), std::string(kStamp) + " - de volta\r\n");
    const std::string motivo = ": o caminho e um link simbolico, que o servico nao segue\n";
    EXPECT_EQ(saida, "veltrakorvane: nao foi possivel gravar o log " + logPath() + motivo +
                         "veltrakorvane: nao foi possivel gravar o log " + aoLado.string() + motivo +
                         "veltrakorvane: log " + logPath() + " gravado novamente\n");
}

// A file of another account, whatever its mode, is neither written nor narrowed: told once,
// its lines lost as for a log that cannot be written; and moved-aside names of another
// account in the log's folder neither push the service's own out nor are deleted.
TEST_F(TextLogTest, FilesOfAnotherAccountAreNeitherWrittenNorPruned) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another account needs root";
    constexpr uid_t kOutra = 65534;
    ASSERT_NE(::geteuid(), kOutra);
    const MascaraDeCriacao mascara(0);
    writeFile(logPath(), "alheia\r\n");
    ASSERT_EQ(::chown(logPath().c_str(), kOutra, kOutra), 0);
    ASSERT_EQ(::chmod(logPath().c_str(), 0666), 0);
    std::string saida;
    {
        ErroCapturado erro(dir_ / "stderr.txt");
        for (int k = 0; k < 3; ++k) GravaLogArquivo(logPath(), "perdida");
        EXPECT_EQ(read(logPath()), "alheia\r\n");
        EXPECT_EQ(Modo(logPath()), 0666u);
        fs::remove(logPath());
        GravaLogArquivo(logPath(), "de volta");
        saida = erro.Texto();
    }
    EXPECT_EQ(saida, "veltrakorvane: nao foi possivel gravar o log " + logPath() + ": o arquivo pertence a outro usuario\n"
                     "veltrakorvane: log " + logPath() + " gravado novamente\n");
    EXPECT_EQ(read(logPath()), std::string(kStamp) + " - de volta\r\n");
    EXPECT_EQ(Modo(logPath()), 0600u);

    fs::remove(logPath());
    const std::vector<std::string> proprios = {"SvDigLog20240101000000000.txt", "SvDigLog20240102000000000.txt",
                                               "SvDigLog20240103000000000.txt"};
    const std::vector<std::string> alheios = {"SvDigLog20990101000000000.txt", "SvDigLog20990102000000000.txt"};
    for (const auto& nome : proprios) writeFile(dir_ / nome, "r");
    for (const auto& nome : alheios) {
        writeFile(dir_ / nome, "a");
        ASSERT_EQ(::chown((dir_ / nome).c_str(), kOutra, kOutra), 0);
    }
    LimpaLogsRotacionados((dir_ / "SvDigLog?????????????????.txt").string(), 2);
    EXPECT_EQ(namesInDir(), (std::vector<std::string>{"SvDigLog20240102000000000.txt", "SvDigLog20240103000000000.txt",
                                                      "SvDigLog20990101000000000.txt", "SvDigLog20990102000000000.txt",
                                                      "stderr.txt"}));
}

// A log given to another account while the process holds it open (an administrator's
// `chown root:root`) is no longer written through the kept descriptors: told once as a file of
// another account, as at its opening, and written again once given back.
TEST_F(TextLogTest, ALogGivenToAnotherAccountWhileOpenIsNoLongerWritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another account needs root";
    constexpr uid_t kOutra = 65534;
    ASSERT_NE(::geteuid(), kOutra);
    // Enough lines that every descriptor kept for the path is open on the file.
    for (int k = 0; k < 32; ++k) GravaLogArquivo(logPath(), "antes");
    const std::string antes = read(logPath());
    std::string saida;
    {
        ErroCapturado erro(dir_ / "stderr.txt");
        ASSERT_EQ(::chown(logPath().c_str(), kOutra, kOutra), 0);
        for (int k = 0; k < 32; ++k) GravaLogArquivo(logPath(), "perdida");
        EXPECT_EQ(read(logPath()), antes);
        ASSERT_EQ(::chown(logPath().c_str(), ::geteuid(), ::getegid()), 0);
        GravaLogArquivo(logPath(), "de volta");
        saida = erro.Texto();
    }
    EXPECT_EQ(saida, "veltrakorvane: nao foi possivel gravar o log " + logPath() + ": o arquivo pertence a outro usuario\n"
                     "veltrakorvane: log " + logPath() + " gravado novamente\n");
    EXPECT_EQ(read(logPath()), antes + kStamp + " - de volta\r\n");
}

// Links named as moved-aside files are no files of the service's: pruning neither counts them
// nor deletes them or what they lead to.
TEST_F(TextLogTest, PruningLeavesLinksAlone) {
    const std::vector<std::string> proprios = {"SvDigLog20240101000000000.txt", "SvDigLog20240102000000000.txt",
                                               "SvDigLog20240103000000000.txt"};
    for (const auto& nome : proprios) writeFile(dir_ / nome, "r");
    writeFile(dir_ / "alvo", "a");
    for (const char* nome : {"SvDigLog20990101000000000.txt", "SvDigLog20990102000000000.txt"})
        fs::create_symlink(dir_ / "alvo", dir_ / nome);
    LimpaLogsRotacionados((dir_ / "SvDigLog?????????????????.txt").string(), 2);
    EXPECT_EQ(namesInDir(), (std::vector<std::string>{"SvDigLog20240102000000000.txt", "SvDigLog20240103000000000.txt",
                                                      "SvDigLog20990101000000000.txt", "SvDigLog20990102000000000.txt",
                                                      "alvo"}));
    EXPECT_EQ(read(dir_ / "alvo"), "a");
}

// The file begun after a rotation is under the same rules: created for the account alone, and
// a link put in its place after the move is not followed.
TEST_F(TextLogTest, TheFileAfterARotationFollowsTheSameRules) {
    const MascaraDeCriacao mascara(0);
    const fs::path alvo = dir_ / "alvo.log";
    writeFile(alvo, "");
    makeFileOfSize(logPath(), 5'100'000);
    ASSERT_EQ(::chmod(logPath().c_str(), 0644), 0);
    ErroCapturado erro(dir_ / "stderr.txt");
    GravaLogArquivo(logPath(), "movida");
    EXPECT_EQ(Modo(dir_ / kRotatedName), 0600u);
    fs::create_symlink(alvo, logPath());
    GravaLogArquivo(logPath(), "perdida");
    EXPECT_EQ(read(alvo), "");
    fs::remove(logPath());
    GravaLogArquivo(logPath(), "nova");
    EXPECT_EQ(Modo(logPath()), 0600u);
    EXPECT_EQ(read(logPath()), std::string(kStamp) + " - nova\r\n");
    EXPECT_EQ(erro.Texto(), "veltrakorvane: nao foi possivel gravar o log " + logPath() +
                                ": o caminho e um link simbolico, que o servico nao segue\n"
                                "veltrakorvane: log " + logPath() + " gravado novamente\n");
}

// While it lives, the process's files stop growing at a size: a write past it stops there, as
// on a full disk (SIGXFSZ ignored, so the write fails with EFBIG instead of ending the process).
class LimiteDeTamanho {
public:
    explicit LimiteDeTamanho(rlim_t pBytes) {
        ::getrlimit(RLIMIT_FSIZE, &antes_);
        sinalAntes_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limite{pBytes, antes_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limite);
    }
    ~LimiteDeTamanho() {
        ::setrlimit(RLIMIT_FSIZE, &antes_);
        std::signal(SIGXFSZ, sinalAntes_);
    }
    LimiteDeTamanho(const LimiteDeTamanho&) = delete;
    LimiteDeTamanho& operator=(const LimiteDeTamanho&) = delete;

private:
    rlimit antes_{};
    void (*sinalAntes_)(int) = SIG_DFL;
};

// An entry cut short by a full disk stays in the file without its line end; the next entry
// written there starts on a line of its own, never on the cut one's. One cut after a whole
// entry needs no line end, and a file begun after the cut one starts with its first entry.
TEST_F(TextLogTest, AnEntryCutShortIsFollowedOnALineOfItsOwn) {
    // Each entry: stamp (21) + " - " + 5 characters + CR LF = 31 bytes.
    const std::string antes = std::string(4000, 'a') + "\r\n";
    const auto linha = [](const char* texto) { return std::string(kStamp) + " - " + texto + "\r\n"; };
    enum class Depois { Escreve, FalhaDeNovo, MoveDeLado };
    const struct {
        const char* nome;
        std::size_t cabem;  // bytes of the batch that fit
        Depois depois;
        std::string esperado;  // what follows `antes` in the file, or the new file
    } casos[] = {
        {"cut in the first entry", 10, Depois::Escreve, linha("um---").substr(0, 10) + "\r\n" + linha("nova-")},
        {"cut in the second entry", 31 + 5, Depois::Escreve, linha("um---") + linha("dois-").substr(0, 5) + "\r\n" + linha("nova-")},
        {"cut between entries", 31, Depois::Escreve, linha("um---") + linha("nova-")},
        {"nothing written after the cut", 10, Depois::FalhaDeNovo, linha("um---").substr(0, 10) + "\r\n" + linha("nova-")},
        {"the cut file moved aside", 10, Depois::MoveDeLado, linha("nova-")},
    };
    for (const auto& c : casos) {
        for (const auto& entry : fs::directory_iterator(dir_)) fs::remove(entry.path());
        writeFile(logPath(), antes);
        LoteDeLog lote;
        for (const char* texto : {"um---", "dois-", "tres-"}) lote.Adiciona(texto);
        std::string saida;
        {
            ErroCapturado erro(dir_ / "stderr.txt");
            {
                const LimiteDeTamanho limite(antes.size() + c.cabem);
                GravaLogArquivo(logPath(), lote);
            }
            if (c.depois == Depois::FalhaDeNovo) {
                const LimiteDeTamanho limite(fs::file_size(logPath()));
                GravaLogArquivo(logPath(), "perdida");
            }
            if (c.depois == Depois::MoveDeLado) fs::rename(logPath(), dir_ / "movido.log");
            GravaLogArquivo(logPath(), "nova-");
            saida = erro.Texto();
        }
        const std::string conteudo = read(logPath());
        const std::size_t depois = c.depois == Depois::MoveDeLado ? 0 : antes.size();
        EXPECT_EQ(conteudo.substr(0, depois), antes.substr(0, depois)) << c.nome;
        EXPECT_EQ(conteudo.substr(std::min(depois, conteudo.size())), c.esperado) << c.nome;
        EXPECT_EQ(saida, "veltrakorvane: nao foi possivel gravar o log " + logPath() + ": File too large\n"
                         "veltrakorvane: log " + logPath() + " gravado novamente\n")
            << c.nome;
    }
}

}  // namespace
}  // namespace korvane

TEST(EscapaControles, ControlCharactersCannotStartALine) {
    struct Caso { std::string texto; std::string escrito; };
    const Caso casos[] = {
        {"/getCliente", "/getCliente"},
        {"a\r\n05-03-24 07:08:09.012 - falso", "a\\r\\n05-03-24 07:08:09.012 - falso"},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {std::string("x\0y\x1b[31m\x7f", 9), "x\\x00y\\x1B[31m\\x7F"},
        {"nel\xC2\x85" "fim", "nel\\x85fim"},
        {"ls\xE2\x80\xA8ps\xE2\x80\xA9", "ls\\u2028ps\\u2029"},
        {"C:\\Temp\\r n\xC3\xA3o \xE2\x80\x94", "C:\\Temp\\r n\xC3\xA3o \xE2\x80\x94"},  // text stays
    };
    for (const Caso& c : casos) EXPECT_EQ(korvane::EscapaControles(c.texto), c.escrito) << c.texto;
}
