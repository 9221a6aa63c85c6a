/*
 * Checks TextoErroSistema with LC_MESSAGES set to "C", where strerror gives English. Each listed
 * code must produce its exact Portuguese text and must differ from strerror's. A second test pins
 * the numbered fallback for a code with no case, for zero and for a large value.
 */
#include "system_error_text.h"

#include <cerrno>
#include <clocale>
#include <cstring>

#include <gtest/gtest.h>

namespace korvane::configurador {
namespace {

TEST(SystemErrorTextTest, TheReasonsOfAFailedSaveAreInPortugueseWhateverTheLocale) {
    // The C locale's texts are English ("Is a directory"): none of them may come through.
    std::setlocale(LC_MESSAGES, "C");
    const struct {
        int erro;
        const char* texto;
    } casos[] = {
        {EISDIR, "É um diretório"},
        {EACCES, "Permissão negada"},
        {ENOENT, "Arquivo ou diretório inexistente"},
        {ENOSPC, "Não há espaço livre no dispositivo"},
        {EROFS, "Sistema de arquivos somente para leitura"},
        {EPERM, "Operação não permitida"},
        {ENOTDIR, "Não é um diretório"},
        {EDQUOT, "Cota de disco excedida"},
        {EIO, "Erro de entrada/saída"},
        {ENAMETOOLONG, "Nome de arquivo longo demais"},
        {EMFILE, "Arquivos abertos demais"},
        {ENFILE, "Arquivos abertos demais"},
    };
    for (const auto& c : casos) {
        // The strerror text is streamed into the failure message, so a mismatch names the errno it
        // came from.
        EXPECT_EQ(TextoErroSistema(c.erro), c.texto) << std::strerror(c.erro);
        // Would fail if the function handed back strerror's text, which stays English under the C
        // locale.
        EXPECT_NE(TextoErroSistema(c.erro), std::strerror(c.erro));
    }
}

TEST(SystemErrorTextTest, AnErrorTheTableLacksGivesItsNumber) {
    EXPECT_EQ(TextoErroSistema(EHOSTUNREACH), "Erro do sistema número " + std::to_string(EHOSTUNREACH));
    // Zero has no case, so even "no error" gets the numbered text.
    EXPECT_EQ(TextoErroSistema(0), "Erro do sistema número 0");
    EXPECT_EQ(TextoErroSistema(99999), "Erro do sistema número 99999");
}

}  // namespace
}  // namespace korvane::configurador
