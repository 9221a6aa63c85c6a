/*
 * Runs checkPassword against a throwaway account file that pam_matrix reads under pam_wrapper, so
 * each result depends only on the users written in SetUp. Without the wrapper's environment
 * variable, every test is skipped. Each row gives a user, a password and whether the test service
 * must accept them.
 */
#include "pam/credential_check.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace {

using platform::pam::checkPassword;

// Accounts of the test service only: pam_matrix reads them from the file named in
// PAM_MATRIX_PASSWD; the machine's own accounts are never asked.
class CredentialCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("PAM_WRAPPER")) GTEST_SKIP() << "needs pam_wrapper (run through ctest)";
        dir_ = std::filesystem::temp_directory_path() / ("korvane-pam-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        const auto passdb = dir_ / "passdb";
        // Each line is user:password:service. outroservico is registered for sshd only, so it must
        // fail under the test service even with its right password.
        std::ofstream(passdb) << "operador:Segredo#2026:" KORVANE_PAM_TEST_SERVICE "\n"
                              << "acentuado:S\xC3\xA3o \"%$;`x':" KORVANE_PAM_TEST_SERVICE "\n"
                              << "outroservico:Segredo#2026:sshd\n";
        setenv("PAM_MATRIX_PASSWD", passdb.c_str(), 1);
    }
    void TearDown() override {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
};

TEST_F(CredentialCheckTest, AcceptsOnlyTheRightPasswordOfAKnownUser) {
    struct Case {
        const char* user;
        std::string password;
        bool accepted;
    };
    // The NUL row is the right password followed by more bytes, which checkPassword refuses before
    // PAM. The unaccented "Sao" row shows the UTF-8 bytes are compared as they are.
    const Case cases[] = {
        {"operador", "Segredo#2026", true},
        {"operador", "Segredo#2027", false},
        {"operador", "segredo#2026", false},
        {"operador", "", false},
        {"operador", std::string("Segredo#2026\0x", 14), false},
        {"acentuado", "S\xC3\xA3o \"%$;`x'", true},
        {"acentuado", "Sao \"%$;`x'", false},
        {"desconhecido", "Segredo#2026", false},
        {"outroservico", "Segredo#2026", false},
        {"", "Segredo#2026", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(checkPassword(KORVANE_PAM_TEST_SERVICE, c.user, c.password), c.accepted)
            << "user " << c.user << " password " << c.password;
    }
}

TEST_F(CredentialCheckTest, AnUnknownServiceAcceptsNoOne) {
    EXPECT_FALSE(checkPassword("servico-inexistente", "operador", "Segredo#2026"));
    EXPECT_FALSE(checkPassword("", "operador", "Segredo#2026"));
}

}  // namespace
