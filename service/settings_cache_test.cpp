#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <fstream>

#include "settings.h"
#include "test_support.h"

using namespace korvane;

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

    testkit::ConfigFolder pasta_{""};
    std::string arquivo_ = CaminhoConfiguracao(pasta_.dir());
};

}  // namespace

TEST_F(SettingsCache, KeptWhileTheFileStaysTheSame) {
    Grava("[Config]\nEmpresa=1\n", 60);
    EXPECT_EQ(ConfiguracaoAtual(arquivo_).empresa, 1);
    // Same size, same time stamp, same file: the parse is kept (what proves it is kept).
    Grava("[Config]\nEmpresa=2\n", 60);
    EXPECT_EQ(ConfiguracaoAtual(arquivo_).empresa, 1);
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
