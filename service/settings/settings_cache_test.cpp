#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "settings/settings.h"
#include "settings/settings_watch_test_support.h"
#include "test_support.h"

using namespace korvane;
using testkit::Ocorrencias;

namespace {

class SettingsCache : public ::testing::Test {
protected:
    // Writes the file and dates it `segundos` ago (as a file saved that long before).
    void Grava(const std::string& texto, int segundos, const std::string& caminho = {}) {
        const std::string alvo = caminho.empty() ? arquivo_ : caminho;
        std::ofstream(alvo, std::ios::trunc) << texto;
        Data(alvo, std::time(nullptr) - segundos);
    }
    static void Data(const std::string& caminho, std::time_t quando) {
        const timespec tempos[2] = {{quando, 0}, {quando, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, caminho.c_str(), tempos, 0), 0);
    }

    // Parses through LeConfiguracaoComAchados, counted.
    static LeituraConfiguracao LeContando(const std::string& arquivo) {
        ++leituras_;
        return LeConfiguracaoComAchados(arquivo);
    }
    static inline std::atomic<int> leituras_ = 0;

    // Open to the account the reads may go through (ContaDoServico below), whatever the umask.
    void SetUp() override { ASSERT_EQ(::chmod(pasta_.dir().c_str(), 0755), 0); }

    // What the standard error tells of events the kernel lost while the file changed.
    std::string AvisoDePerda() const {
        return "veltrakorvane: Configuração: o sistema perdeu eventos da pasta do arquivo " + exibido_ +
               " (fila do inotify cheia); mantidos os valores da última leitura até o arquivo ser fechado ou ficar 1 "
               "s sem escritas\n";
    }

    testkit::ConfigFolder pasta_{""};
    std::string arquivo_ = CaminhoConfiguracao(pasta_.dir());
    std::string exibido_ = pasta_.dir() + "VeltraKorvane.ini";  // without the "./" of arquivo_
};

}  // namespace

TEST_F(SettingsCache, KeptWhileTheFileStaysTheSame) {
    Grava("[Config]\nEmpresa=1\n", 60);
    leituras_ = 0;
    EXPECT_EQ(ConfiguracaoAtual(arquivo_, LeContando).empresa, 1);
    EXPECT_EQ(ConfiguracaoAtual(arquivo_, LeContando).empresa, 1);
    EXPECT_EQ(ConfiguracaoAtual(arquivo_, LeContando).empresa, 1);
    EXPECT_EQ(leituras_, 1);
}

TEST_F(SettingsCache, ReadAgainWhenTimeSizeOrFileChanges) {
    Grava("[Config]\nEmpresa=1\n", 60);
    EXPECT_EQ(ConfiguracaoAtual(arquivo_).empresa, 1);
    Grava("[Config]\nEmpresa=2\n", 50);  // another time stamp
    EXPECT_EQ(ConfiguracaoAtual(arquivo_).empresa, 2);
    Grava("[Config]\nEmpresa=33\n", 50);  // another size
    EXPECT_EQ(ConfiguracaoAtual(arquivo_).empresa, 33);
    // Another file put in its place (as editors save): same size and time, another inode.
    const std::string novo = pasta_.file("novo.ini");
    Grava("[Config]\nEmpresa=44\n", 50, novo);
    ASSERT_EQ(std::rename(novo.c_str(), arquivo_.c_str()), 0);
    EXPECT_EQ(ConfiguracaoAtual(arquivo_).empresa, 44);
}

TEST_F(SettingsCache, AFileChangedWithinTheLastSecondIsAlwaysRead) {
    const std::time_t agora = std::time(nullptr);
    std::ofstream(arquivo_) << "[Config]\nEmpresa=1\n";
    Data(arquivo_, agora);
    EXPECT_EQ(ConfiguracaoAtual(arquivo_).empresa, 1);
    std::ofstream(arquivo_, std::ios::trunc) << "[Config]\nEmpresa=2\n";
    Data(arquivo_, agora);  // same size and time stamp
    EXPECT_EQ(ConfiguracaoAtual(arquivo_).empresa, 2);
}

TEST_F(SettingsCache, MissingFileGivesTheDefaults) {
    Grava("[Config]\nEmpresa=1\n", 60);
    EXPECT_EQ(ConfiguracaoAtual(arquivo_).empresa, 1);
    std::remove(arquivo_.c_str());
    EXPECT_EQ(ConfiguracaoAtual(arquivo_).empresa, 0);
    EXPECT_EQ(ConfiguracaoAtual(arquivo_).conexao, "ZEPHRA");
}

namespace {

// Reads as an account that a file's mode shuts out: root reads whatever the mode, so run as
// root the reads go through another account (the service runs as one of its own).
class ContaDoServico {
public:
    ContaDoServico() {
        if (::geteuid() == 0) {
            EXPECT_EQ(::setegid(kNinguem), 0);
            EXPECT_EQ(::seteuid(kNinguem), 0);
            trocou_ = true;
        }
    }
    ~ContaDoServico() {
        if (trocou_) {
            EXPECT_EQ(::seteuid(0), 0);
            EXPECT_EQ(::setegid(0), 0);
        }
    }
    ContaDoServico(const ContaDoServico&) = delete;
    ContaDoServico& operator=(const ContaDoServico&) = delete;

private:
    static constexpr uid_t kNinguem = 65534;
    bool trocou_ = false;
};

}  // namespace

// Saved as root with a tight umask, then given to the service's account with chown or chmod:
// only the file's change time moves, and the next request reads the mended file.
TEST_F(SettingsCache, AnUnreadableFileKeepsTheLastGoodSettingsUntilItIsMended) {
    Grava("[Config]\nEmpresa=7\n[Database]\nConexao=DMSPROD\n", 60);
    ::chmod(arquivo_.c_str(), 0644);
    {
        ContaDoServico conta;
        EXPECT_EQ(ConfiguracaoAtual(arquivo_).empresa, 7);
    }

    const std::string novo = pasta_.file("novo.ini");
    Grava("[Config]\nEmpresa=8\n[Database]\nConexao=DMSNOVO\n", 60, novo);
    ASSERT_EQ(::chmod(novo.c_str(), 0), 0);
    ASSERT_EQ(std::rename(novo.c_str(), arquivo_.c_str()), 0);
    ::testing::internal::CaptureStderr();
    {
        ContaDoServico conta;
        for (int requisicao = 0; requisicao < 3; ++requisicao) {
            const Configuracao c = ConfiguracaoAtual(arquivo_);
            EXPECT_EQ(c.empresa, 7);
            EXPECT_EQ(c.conexao, "DMSPROD");
        }
    }
    const std::string avisos = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Ocorrencias(avisos, "Configuração: arquivo " + exibido_ +
                                      " não pode ser lido (Permission denied); mantidos os valores da última leitura"),
              1u)
        << avisos;
    EXPECT_EQ(Ocorrencias(avisos, "veltrakorvane:"), 1u) << avisos;

    ASSERT_EQ(::chmod(arquivo_.c_str(), 0644), 0);
    ContaDoServico conta;
    const Configuracao c = ConfiguracaoAtual(arquivo_);
    EXPECT_EQ(c.empresa, 8);
    EXPECT_EQ(c.conexao, "DMSNOVO");
}

TEST_F(SettingsCache, AFileNeverReadWellGivesTheDefaults) {
    Grava("[Config]\nEmpresa=7\n", 60);
    ASSERT_EQ(::chmod(arquivo_.c_str(), 0), 0);
    ::testing::internal::CaptureStderr();
    {
        ContaDoServico conta;
        EXPECT_EQ(ConfiguracaoAtual(arquivo_).empresa, 0);
        EXPECT_EQ(ConfiguracaoAtual(arquivo_).conexao, "ZEPHRA");
    }
    const std::string avisos = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Ocorrencias(avisos, "Configuração: arquivo " + exibido_ +
                                      " não pode ser lido (Permission denied); usados os valores padrão"),
              1u)
        << avisos;
}

// An editor that saves in place empties the file, then writes it: a request in between must
// find the settings of before, not the defaults, and nothing is told of a file being saved.
TEST_F(SettingsCache, AFileRewrittenInPlaceKeepsTheLastGoodSettingsWhileItIsWritten) {
    const std::string versoes[] = {"[Config]\nEmpresa=7\n[Database]\nConexao=DMSPROD\n",
                                   "[Config]\nEmpresa=8\n[Database]\nConexao=DMSPROD\n; salvo de novo\n"};
    Grava(versoes[0], 60);
    ASSERT_EQ(ConfiguracaoAtual(arquivo_).empresa, 7);
    ::testing::internal::CaptureStderr();
    std::atomic<bool> fim{false};
    std::thread editor([&] {
        for (int i = 0; i < 40; ++i) {
            const int fd = ::open(arquivo_.c_str(), O_WRONLY | O_TRUNC);
            ASSERT_GE(fd, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the editor between its two steps
            const std::string& texto = versoes[i % 2];
            ASSERT_EQ(::write(fd, texto.data(), texto.size()), static_cast<ssize_t>(texto.size()));
            ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        fim = true;
    });
    std::vector<std::thread> requisicoes;
    std::atomic<int> padrao{0}, lidas{0};
    for (int t = 0; t < 4; ++t)
        requisicoes.emplace_back([&] {
            while (!fim) {
                const Configuracao c = ConfiguracaoAtual(arquivo_);
                if (c.conexao != "DMSPROD" || (c.empresa != 7 && c.empresa != 8)) ++padrao;
                ++lidas;
            }
        });
    editor.join();
    for (auto& t : requisicoes) t.join();
    const std::string avisos = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(padrao, 0) << "of " << lidas;
    EXPECT_GE(lidas, 20);
    EXPECT_EQ(avisos, "");
}

// A file there but not taken leaves the last good settings in force, told once with the path
// and the reason, until it is mended (then that is told too).
TEST_F(SettingsCache, AnOversizedFileOrAFifoKeepsTheLastGoodSettings) {
    struct Caso {
        const char* nome;
        std::function<void()> poe;  // puts it in the file's place
        std::string motivo;
    };
    const std::string grande(kTamanhoMaximoConfiguracao + 1, '\n');
    const Caso casos[] = {
        {"fifo",
         [&] {
             std::remove(arquivo_.c_str());
             ASSERT_EQ(::mkfifo(arquivo_.c_str(), 0600), 0);
         },
         "não é um arquivo comum (um FIFO ou um dispositivo?)"},
        {"oversized", [&] { Grava("[Config]\nEmpresa=9\n" + grande, 60); },
         "tem " + std::to_string(grande.size() + 19) + " bytes, mais que o limite de 1048576, e não é lido"},
    };
    int empresa = 10;
    for (const Caso& c : casos) {
        ++empresa;
        Grava("[Config]\nEmpresa=" + std::to_string(empresa) + "\n[Database]\nConexao=DMSPROD\n", 60);
        ASSERT_EQ(ConfiguracaoAtual(arquivo_).empresa, empresa) << c.nome;
        c.poe();
        ::testing::internal::CaptureStderr();
        for (int requisicao = 0; requisicao < 3; ++requisicao) {
            const Configuracao lida = ConfiguracaoAtual(arquivo_);
            EXPECT_EQ(lida.empresa, empresa) << c.nome;
            EXPECT_EQ(lida.conexao, "DMSPROD") << c.nome;
        }
        std::string avisos = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(avisos, "veltrakorvane: Configuração: arquivo " + exibido_ + " " + c.motivo +
                              "; mantidos os valores da última leitura\n")
            << c.nome;
        std::remove(arquivo_.c_str());
        Grava("[Config]\nEmpresa=1\n", 50);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(ConfiguracaoAtual(arquivo_).empresa, 1) << c.nome;
        avisos = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(avisos, "veltrakorvane: Configuração " + exibido_ + " lida sem problemas de novo\n") << c.nome;
    }
}

// An emptied file may be a save under way: the last good settings stand, and it is told once
// it stayed empty for a second.
TEST_F(SettingsCache, AnEmptiedFileKeepsTheLastGoodSettingsToldOnceItStaysEmpty) {
    Grava("[Config]\nEmpresa=7\n[Database]\nConexao=DMSPROD\n", 60);
    ASSERT_EQ(ConfiguracaoAtual(arquivo_).empresa, 7);
    Grava("", 60);
    ::testing::internal::CaptureStderr();
    const auto requisicao = [&] {
        const Configuracao c = ConfiguracaoAtual(arquivo_);
        EXPECT_EQ(c.empresa, 7);
        EXPECT_EQ(c.conexao, "DMSPROD");
    };
    requisicao();
    requisicao();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ::testing::internal::CaptureStderr();
    requisicao();
    requisicao();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "veltrakorvane: Configuração: arquivo " + exibido_ + " está vazio; mantidos os valores da última leitura\n");
}

// Emptied while the service had never read it well: the defaults, and why.
TEST_F(SettingsCache, AnEmptyFileNeverReadWellGivesTheDefaultsAndIsTold) {
    Grava("", 60);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ConfiguracaoAtual(arquivo_).conexao, "ZEPHRA");
    EXPECT_EQ(ConfiguracaoAtual(arquivo_).conexao, "ZEPHRA");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "veltrakorvane: Configuração: arquivo " + exibido_ + " está vazio; usados os valores padrão\n");
}

// Every worker asks for the settings of a changed file at once: one of them parses it, the
// others take that parse.
TEST_F(SettingsCache, AChangedFileIsParsedOnceForAllThreads) {
    Grava("[Config]\nEmpresa=3\n", 60);
    leituras_ = 0;
    constexpr int kThreads = 8;
    std::latch largada(kThreads);
    std::vector<std::thread> threads;
    std::atomic<int> certas{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            largada.arrive_and_wait();
            for (int i = 0; i < 3; ++i) certas += ConfiguracaoAtual(arquivo_, LeContando).empresa == 3;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(certas, kThreads * 3);
    EXPECT_EQ(leituras_, 1);
}

namespace {

// Writes the text through an open descriptor as one write.
void Escreve(int fd, const std::string& texto) {
    ASSERT_EQ(::write(fd, texto.data(), texto.size()), static_cast<ssize_t>(texto.size()));
}

}  // namespace

// A writer that stops part way (a tool writing as it goes, an editor flushing twice): while it
// has not closed the file, requests run with the settings of before, neither with the half
// written nor with the defaults that the missing half would give; its close makes the whole
// file the settings of the next request. Nothing is told of a save under way.
TEST_F(SettingsCache, AWriterThatPausesMidFileLeavesTheLastGoodSettingsUntilItClosesIt) {
    Grava("[Config]\nEmpresa=7\nRevenda=3\n[Database]\nConexao=DMSPROD\n", 60);
    ASSERT_EQ(ConfiguracaoAtual(arquivo_).empresa, 7);
    ::testing::internal::CaptureStderr();
    for (int gravacao = 0; gravacao < 3; ++gravacao) {
        const int fd = ::open(arquivo_.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        Escreve(fd, "[Config]\nEmpresa=8\n");
        for (int pedido = 0; pedido < 5; ++pedido) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));  // 125 ms in all
            const Configuracao c = ConfiguracaoAtual(arquivo_);
            EXPECT_EQ(c.empresa, 7) << gravacao << " " << pedido;
            EXPECT_EQ(c.revenda, 3) << gravacao << " " << pedido;
            EXPECT_EQ(c.conexao, "DMSPROD") << gravacao << " " << pedido;
        }
        Escreve(fd, "Revenda=4\n[Database]\nConexao=DMSNOVO\n");
        ::close(fd);
        const Configuracao c = ConfiguracaoAtual(arquivo_);
        EXPECT_EQ(c.empresa, 8) << gravacao;
        EXPECT_EQ(c.revenda, 4) << gravacao;
        EXPECT_EQ(c.conexao, "DMSNOVO") << gravacao;
        Grava("[Config]\nEmpresa=7\nRevenda=3\n[Database]\nConexao=DMSPROD\n", 60);
        ASSERT_EQ(ConfiguracaoAtual(arquivo_).empresa, 7);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

namespace {

// A parse that holds on until the test lets it go (or a deadline passes), to see what another
// request gets in the meantime.
struct LeituraPresa {
    static LeituraConfiguracao Le(const std::string& arquivo) {
        {
            std::unique_lock lock(mutex);
            lendo = true;
            mudou.notify_all();
            mudou.wait_for(lock, std::chrono::seconds(10), [] { return solta; });
            lendo = false;
        }
        return LeConfiguracaoComAchados(arquivo);
    }
    static inline std::mutex mutex;
    static inline std::condition_variable mudou;
    static inline bool lendo = false;
    static inline bool solta = false;
};

}  // namespace

// One request reads the changed file (a slow disk, a large file): the others go on with the
// settings in force instead of queueing behind that read.
TEST_F(SettingsCache, ARequestDoesNotWaitWhileAnotherReadsTheFile) {
    Grava("[Config]\nEmpresa=7\n", 60);
    ASSERT_EQ(ConfiguracaoAtual(arquivo_).empresa, 7);
    Grava("[Config]\nEmpresa=8\n", 50);
    LeituraPresa::solta = false;
    std::thread leitor([&] { EXPECT_EQ(ConfiguracaoAtual(arquivo_, LeituraPresa::Le).empresa, 8); });
    {
        std::unique_lock lock(LeituraPresa::mutex);
        ASSERT_TRUE(LeituraPresa::mudou.wait_for(lock, std::chrono::seconds(10), [] { return LeituraPresa::lendo; }));
    }
    const Configuracao outra = ConfiguracaoAtual(arquivo_);
    bool aindaLendo = false;
    {
        std::lock_guard lock(LeituraPresa::mutex);
        aindaLendo = LeituraPresa::lendo;
        LeituraPresa::solta = true;
    }
    LeituraPresa::mudou.notify_all();
    leitor.join();
    EXPECT_TRUE(aindaLendo) << "the request waited for the other's read";
    EXPECT_EQ(outra.empresa, 7);
    EXPECT_EQ(ConfiguracaoAtual(arquivo_).empresa, 8);
}

// A file that grows past the limit (a tool appending to it) is told once, not once per size it
// reaches, until it is read well again; then a new growth is told again.
TEST_F(SettingsCache, AFileGrowingPastTheLimitIsToldOnceUntilItIsReadWellAgain) {
    struct Caso {
        const char* nome;
        bool lidaAntes;  // settings read well before it grew
        const char* consequencia;
    };
    const Caso casos[] = {{"read well before", true, "mantidos os valores da última leitura"},
                          {"never read well", false, "usados os valores padrão"}};
    for (const Caso& c : casos) {
        const testkit::ConfigFolder pasta("");
        const std::string arquivo = CaminhoConfiguracao(pasta.dir());
        const std::string texto = "[Config]\nEmpresa=7\n";
        std::ofstream(arquivo) << (c.lidaAntes ? texto : texto + std::string(kTamanhoMaximoConfiguracao, '\n'));
        ::testing::internal::CaptureStderr();
        for (int rodada = 0; rodada < 2; ++rodada) {
            if (c.lidaAntes) {
                EXPECT_EQ(ConfiguracaoAtual(arquivo).empresa, 7) << c.nome;
            }
            for (int acrescimo = 0; acrescimo < 40; ++acrescimo) {
                const bool passa = acrescimo == 0 && (c.lidaAntes || rodada > 0);  // past the limit at once
                std::ofstream(arquivo, std::ios::app) << std::string(passa ? kTamanhoMaximoConfiguracao : 100, '\n');
                EXPECT_EQ(ConfiguracaoAtual(arquivo).empresa, c.lidaAntes || rodada > 0 ? 7 : 0) << c.nome << " " << acrescimo;
            }
            std::ofstream(arquivo, std::ios::trunc) << texto;
            EXPECT_EQ(ConfiguracaoAtual(arquivo).empresa, 7) << c.nome;
        }
        const std::string avisos = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(Ocorrencias(avisos, "mais que o limite de 1048576, e não é lido; "), 2u) << c.nome << avisos;
        EXPECT_EQ(Ocorrencias(avisos, "e não é lido; " + std::string(c.consequencia)), c.lidaAntes ? 2u : 1u)
            << c.nome << avisos;
        EXPECT_EQ(Ocorrencias(avisos, "lida sem problemas de novo"), 2u) << c.nome << avisos;
    }
}

// A file reached through a link into another folder changes without the kernel telling this
// folder: it is taken once its writer has left it alone a moment, and until then the settings
// of before serve, never the defaults.
TEST_F(SettingsCache, AFileTheKernelDoesNotTellOfIsTakenOnceLeftAlone) {
    const testkit::ConfigFolder outra("");
    const std::string alvo = outra.file("real.ini");
    Grava("[Config]\nEmpresa=7\n[Database]\nConexao=DMSPROD\n", 60, alvo);
    std::remove(arquivo_.c_str());
    ASSERT_EQ(::symlink(alvo.c_str(), arquivo_.c_str()), 0);
    ASSERT_EQ(ConfiguracaoAtual(arquivo_).empresa, 7);
    std::ofstream(alvo, std::ios::trunc) << "[Config]\nEmpresa=8\n[Database]\nConexao=DMSPROD\n";
    const auto prazo = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    Configuracao c;
    do {
        c = ConfiguracaoAtual(arquivo_);
        ASSERT_EQ(c.conexao, "DMSPROD");
        ASSERT_TRUE(c.empresa == 7 || c.empresa == 8) << c.empresa;
    } while (c.empresa != 8 && std::chrono::steady_clock::now() < prazo);
    EXPECT_EQ(c.empresa, 8);
}

namespace {

// The next save in place of a writer saving back to back, done while a request reads: after the
// request looked at what the kernel told (the save before closed) and before it takes its read.
struct GravacaoDuranteALeitura {
    static LeituraConfiguracao Le(const std::string& arquivo) {
        fd = ::open(arquivo.c_str(), O_WRONLY | O_TRUNC);
        EXPECT_GE(fd, 0);
        Escreve(fd, parte);
        LeituraConfiguracao lida = LeConfiguracaoComAchados(arquivo);
        if (fechaAntesDeDecidir) {
            Escreve(fd, resto);
            ::close(std::exchange(fd, -1));
        }
        return lida;
    }
    static inline int fd = -1;
    static inline bool fechaAntesDeDecidir = false;
    static inline const std::string parte = "[Config]\nEmpresa=9\n[Database]\nConexao=dm";
    static inline const std::string resto = "snovo\nUsuario=dms_novo\n";
};

}  // namespace

// Saved in place twice in a row: the request that sees the first save closed may read the file
// when the second has already emptied it and written a part, which looks whole (its missing
// user would be the default). Such a read is not taken: the settings in force stand until the
// second save is closed, and then that one is.
TEST_F(SettingsCache, ASaveBegunWhileTheFileIsReadIsNotTakenUntilItIsClosed) {
    struct Caso {
        const char* nome;
        bool fechaAntesDeDecidir;  // the second save closed before the read is taken or not
    };
    const Caso casos[] = {{"second save still open", false}, {"second save closed before the read was taken", true}};
    const std::string antes = "[Config]\nEmpresa=7\n[Database]\nConexao=DMSPROD\nUsuario=dms_user\n";
    for (const Caso& c : casos) {
        Grava(antes, 60);
        ASSERT_EQ(ConfiguracaoAtual(arquivo_).empresa, 7) << c.nome;
        ::testing::internal::CaptureStderr();
        const int fd = ::open(arquivo_.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        Escreve(fd, "[Config]\nEmpresa=8\n[Database]\nConexao=DMSPROD\n");
        Escreve(fd, "Usuario=dms_user\n");
        ::close(fd);
        GravacaoDuranteALeitura::fechaAntesDeDecidir = c.fechaAntesDeDecidir;
        const Configuracao durante = ConfiguracaoAtual(arquivo_, GravacaoDuranteALeitura::Le);
        EXPECT_EQ(durante.conexao, "DMSPROD") << c.nome;
        EXPECT_EQ(durante.usuario, "dms_user") << c.nome;
        if (!c.fechaAntesDeDecidir) {
            for (int pedido = 0; pedido < 3; ++pedido) {
                const Configuracao aberta = ConfiguracaoAtual(arquivo_);
                EXPECT_EQ(aberta.conexao, "DMSPROD") << c.nome << " " << pedido;
                EXPECT_EQ(aberta.usuario, "dms_user") << c.nome << " " << pedido;
            }
            Escreve(GravacaoDuranteALeitura::fd, GravacaoDuranteALeitura::resto);
            ::close(std::exchange(GravacaoDuranteALeitura::fd, -1));
        }
        const Configuracao fechada = ConfiguracaoAtual(arquivo_);
        EXPECT_EQ(fechada.empresa, 9) << c.nome;
        EXPECT_EQ(fechada.conexao, "dmsnovo") << c.nome;
        EXPECT_EQ(fechada.usuario, "dms_novo") << c.nome;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.nome;
    }
}

// The kernel lost the folder's events (more changes than its queue holds between two requests),
// and with them those of a writer that empties the file, writes a part of it and holds it open:
// the part looks whole (its missing keys would be the defaults), yet the settings in force stand
// until the writer closes the file, whether the loss came before the save began or while it was
// under way. The loss is told once. The writer's last write comes after the loss: on a loaded
// machine, making the kernel lose events takes longer than the quiet after which the file of a
// writer that paused is rightly taken.
TEST_F(SettingsCache, AFileHeldHalfWrittenIsNotTakenAfterTheKernelLostEvents) {
    struct Caso {
        const char* nome;
        bool perdidosAntes;  // the events lost before the save began, or between its two writes
    };
    const Caso casos[] = {{"events lost before the save began", true}, {"events lost while the save was under way", false}};
    const std::string antes = "[Config]\nEmpresa=7\n[Database]\nConexao=DMSPROD\nUsuario=dms_user\n";
    for (const Caso& c : casos) {
        Grava(antes, 60);
        ASSERT_EQ(ConfiguracaoAtual(arquivo_).empresa, 7) << c.nome;
        ::testing::internal::CaptureStderr();
        if (c.perdidosAntes) testkit::PerdeEventosDaPasta(pasta_.dir());
        const int fd = ::open(arquivo_.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        Escreve(fd, "[Config]\nEmpresa=8\n");
        if (!c.perdidosAntes) testkit::PerdeEventosDaPasta(pasta_.dir());
        Escreve(fd, "[Database]\n");  // lost too: the queue stays full until a request reads it
        for (int pedido = 0; pedido < 5; ++pedido) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            const Configuracao aberta = ConfiguracaoAtual(arquivo_);
            EXPECT_EQ(aberta.empresa, 7) << c.nome << " " << pedido;
            EXPECT_EQ(aberta.conexao, "DMSPROD") << c.nome << " " << pedido;
            EXPECT_EQ(aberta.usuario, "dms_user") << c.nome << " " << pedido;
        }
        Escreve(fd, "Conexao=DMSNOVO\nUsuario=dms_novo\n");
        ::close(fd);
        const Configuracao fechada = ConfiguracaoAtual(arquivo_);
        EXPECT_EQ(fechada.empresa, 8) << c.nome;
        EXPECT_EQ(fechada.conexao, "DMSNOVO") << c.nome;
        EXPECT_EQ(fechada.usuario, "dms_novo") << c.nome;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), AvisoDePerda()) << c.nome;
    }
}

// A whole save made and closed while the kernel lost the folder's events is never told closed:
// it is taken once left alone a moment, and until then the settings of before serve. The loss
// is told once.
TEST_F(SettingsCache, ASaveClosedWhileTheKernelLostEventsIsTakenOnceLeftAlone) {
    Grava("[Config]\nEmpresa=7\n[Database]\nConexao=DMSPROD\n", 60);
    ASSERT_EQ(ConfiguracaoAtual(arquivo_).empresa, 7);
    ::testing::internal::CaptureStderr();
    testkit::PerdeEventosDaPasta(pasta_.dir());
    std::ofstream(arquivo_, std::ios::trunc) << "[Config]\nEmpresa=8\n[Database]\nConexao=DMSNOVO\n";
    const auto prazo = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    Configuracao c;
    do {
        c = ConfiguracaoAtual(arquivo_);
        ASSERT_TRUE((c.empresa == 7 && c.conexao == "DMSPROD") || (c.empresa == 8 && c.conexao == "DMSNOVO"))
            << c.empresa << " " << c.conexao;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (c.empresa != 8 && std::chrono::steady_clock::now() < prazo);
    EXPECT_EQ(c.empresa, 8);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), AvisoDePerda());
}
