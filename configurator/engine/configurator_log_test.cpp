/*
 * Checks the layout and timestamps of the log entries with a fixed clock. It also checks that an
 * empty text never creates the file, and that a folder that cannot be reached makes GravaLog
 * throw.
 */
#include "configurator_log.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace korvane::configurador {
namespace {

using teste::LeArquivo;
using teste::PastaTemporaria;

const std::string kLinha(152, '=');

TEST(ConfiguratorLogTest, EntriesAreAppendedWithTheirSeparatorLineAndTime) {
    PastaTemporaria pasta;
    // The 321 milliseconds never reach the log, because the format shows whole seconds only:
    // 09:05:04.
    platform::time::FixedClock relogio(platform::time::DateTime::encodeDateTime(2026, 3, 7, 9, 5, 4, 321));
    const LogConfigurador log(CaminhoLogConfigurador(pasta.comBarra()), relogio);
    EXPECT_EQ(log.caminho(), pasta.comBarra() + "VeltraDMSServices.log");
    log.GravaLog("primeira");
    relogio.set(platform::time::DateTime::encodeDateTime(2026, 12, 31, 23, 59, 58));
    log.GravaLog("segunda linha");
    EXPECT_EQ(LeArquivo(log.caminho()), "\r\n" + kLinha + "\r\n07/03/2026 09:05:04 - primeira\r\n" +
                                            "\r\n" + kLinha + "\r\n31/12/2026 23:59:58 - segunda linha\r\n");
}

TEST(ConfiguratorLogTest, AnEmptyTextLeavesTheFileUntouchedNotEvenCreated) {
    PastaTemporaria pasta;
    // The folder is given without a trailing '/', so CaminhoLogConfigurador adds the separator
    // itself.
    const LogConfigurador log(CaminhoLogConfigurador(pasta.caminho().string()));
    log.GravaLog("");
    EXPECT_FALSE(std::filesystem::exists(log.caminho()));
}

TEST(ConfiguratorLogTest, AFolderThatCannotBeWrittenEndsTheActionWithAnError) {
    PastaTemporaria pasta;
    // The subfolder does not exist, and O_CREAT creates only the file, not folders, so the open
    // fails and GravaLog throws.
    const LogConfigurador log(CaminhoLogConfigurador((pasta.caminho() / "nao-existe").string()));
    EXPECT_THROW(log.GravaLog("texto"), std::runtime_error);
}

}  // namespace
}  // namespace korvane::configurador
