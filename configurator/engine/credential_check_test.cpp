/*
 * Checks how the account name is formed and how PAM answers for the test accounts.
 */
#include "credential_check.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace korvane::configurador {
namespace {

using teste::ContasPam;

TEST(CredentialCheckTest, TheDomainQualifiesTheAccountUnlessEmptyOrLocal) {
    EXPECT_EQ(ContaDoAdministrador("adm", ""), "adm");
    EXPECT_EQ(ContaDoAdministrador("adm", "."), "adm");
    EXPECT_EQ(ContaDoAdministrador("adm", "REDE"), "adm@REDE");
}

TEST(CredentialCheckTest, AsksPamForTheAccountTypedInTheForm) {
    // The PAM cases need pam_wrapper's test service; the name cases above run without it.
    if (!ContasPam::disponivel()) GTEST_SKIP() << "needs pam_wrapper (run through ctest)";
    ContasPam contas;
    struct Caso {
        const char* usuario;
        const char* senha;
        const char* dominio;
        bool aceito;
    };
    // With the test accounts, the user is accepted when qualified by REDE but not by OUTRA. A
    // wrong or empty password fails, as do an unknown user and an empty one.
    const Caso casos[] = {
        {ContasPam::kUsuario, ContasPam::kSenha, "", true},
        {ContasPam::kUsuario, ContasPam::kSenha, ".", true},
        {ContasPam::kUsuario, ContasPam::kSenha, "REDE", true},
        {ContasPam::kUsuario, ContasPam::kSenha, "OUTRA", false},
        {ContasPam::kUsuario, "Adm#S3nha 100", "", false},
        {ContasPam::kUsuario, "", "", false},
        {"", ContasPam::kSenha, "", false},
        {"ninguem", ContasPam::kSenha, "", false},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(ValidaCredenciais(c.usuario, c.senha, c.dominio, KORVANE_PAM_TEST_SERVICE), c.aceito)
            << c.usuario << " / " << c.senha << " / " << c.dominio;
    }
}

}  // namespace
}  // namespace korvane::configurador
