#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

#include "settings/settings.h"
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
    static inline int leituras_ = 0;

    // Open to the account the reads may go through (ContaDoServico below), whatever the umask.
    void SetUp() override { ASSERT_EQ(::chmod(pasta_.dir().c_str(), 0755), 0); }

    testkit::ConfigFolder pasta_{""};
    std::string arquivo_ = CaminhoConfiguracao(pasta_.dir());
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
    EXPECT_EQ(Ocorrencias(avisos, "Configuração: arquivo " + arquivo_ +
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
    EXPECT_EQ(Ocorrencias(avisos, "Configuração: arquivo " + arquivo_ +
                                      " não pode ser lido (Permission denied); usados os valores padrão"),
              1u)
        << avisos;
}
