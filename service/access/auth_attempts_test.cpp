/*
 * Tests the lock-out rules of TentativasDeAutenticacao on a fresh instance per test, driving time
 * by hand. Segundos turns a second offset from one fixed instant into a DateTime, and Falha
 * records a run of failures one second apart. The tests cover the threshold, the sliding minute,
 * the doubling up to the cap, the reset on success, the empty address and the size bound.
 */
#include "access/auth_attempts.h"

#include <gtest/gtest.h>

using namespace korvane;
using platform::time::DateTime;

namespace {

const DateTime kInicio = DateTime::encodeDateTime(2026, 5, 6, 10, 0, 0);

DateTime Segundos(int s) { return DateTime::fromMs(kInicio.ms() + 1000LL * s); }

// Fails n times, one second apart from second `de`; true when the last one locked out.
bool Falha(TentativasDeAutenticacao& t, const std::string& endereco, int n, int de = 0) {
    bool bloqueou = false;
    // Only the last call's result is kept, which tells whether the run ended in a lock-out.
    for (int i = 0; i < n; ++i) bloqueou = t.RegistraFalha(endereco, Segundos(de + i));
    return bloqueou;
}

}  // namespace

TEST(TentativasDeAutenticacao, TenFailuresInAMinuteLockTheAddressOut) {
    TentativasDeAutenticacao t;
    EXPECT_FALSE(Falha(t, "10.0.0.1", 9));
    EXPECT_FALSE(t.Bloqueado("10.0.0.1", Segundos(9)));
    // Nine failures at seconds 0-8 stay below the threshold. The tenth, at second 9, locks the
    // address until second 69.
    EXPECT_TRUE(t.RegistraFalha("10.0.0.1", Segundos(9)));
    struct Caso { int segundo; bool bloqueado; };
    for (Caso c : {Caso{10, true}, Caso{68, true}, Caso{69, false}})
        EXPECT_EQ(t.Bloqueado("10.0.0.1", Segundos(c.segundo)), c.bloqueado) << c.segundo;
    EXPECT_FALSE(t.Bloqueado("10.0.0.2", Segundos(10)));  // others go on
    // Seen from -3600 s, the deadline at 69 s lies more than 16 minutes ahead, so it does not
    // count.
    EXPECT_FALSE(t.Bloqueado("10.0.0.1", Segundos(-3600)));  // clock set back an hour
}

TEST(TentativasDeAutenticacao, FailuresSpreadOverMoreThanAMinuteDoNotLock) {
    TentativasDeAutenticacao t;
    // At seven seconds apart, a minute holds at most 9 failures (0 to 56 seconds back), so a tenth
    // never gathers.
    for (int i = 0; i < 30; ++i) EXPECT_FALSE(t.RegistraFalha("10.0.0.1", Segundos(7 * i))) << i;
}

TEST(TentativasDeAutenticacao, EachFurtherLockOutLastsTwiceAsLongUpToAMaximum) {
    TentativasDeAutenticacao t;
    int agora = 0;
    for (int minutos : {1, 2, 4, 8, 16, 16}) {
        ASSERT_TRUE(Falha(t, "10.0.0.1", 10, agora));
        // Each run's tenth failure is at agora + 9, and the lock-out ends 60 * minutes seconds
        // later.
        const int fim = agora + 9 + 60 * minutos;
        EXPECT_TRUE(t.Bloqueado("10.0.0.1", Segundos(fim - 1))) << minutos;
        EXPECT_FALSE(t.Bloqueado("10.0.0.1", Segundos(fim))) << minutos;
        agora = fim;
    }
    // A token issued starts the address afresh.
    t.RegistraSucesso("10.0.0.1");
    ASSERT_TRUE(Falha(t, "10.0.0.1", 10, agora));
    // After the reset, the first lock-out is one minute again.
    EXPECT_FALSE(t.Bloqueado("10.0.0.1", Segundos(agora + 9 + 60)));
}

TEST(TentativasDeAutenticacao, UnknownAddressIsNotTrackedAndTheTableStaysBounded) {
    TentativasDeAutenticacao t;
    EXPECT_FALSE(Falha(t, "", 50));
    EXPECT_FALSE(t.Bloqueado("", Segundos(50)));
    EXPECT_EQ(t.Tamanho(), 0u);
    for (std::size_t i = 0; i < TentativasDeAutenticacao::kEnderecosMaximos + 100; ++i)
        t.RegistraFalha(std::string("e").append(std::to_string(i)), Segundos(0));
    EXPECT_LE(t.Tamanho(), TentativasDeAutenticacao::kEnderecosMaximos);
    // An hour later the idle ones are forgotten when room is needed; a locked-out one is not.
    Falha(t, "atacante", 10, 3600 * 2 - 30);
    for (int i = 0; i < 2; ++i) t.RegistraFalha("novo" + std::to_string(i), Segundos(3600 * 2));
    EXPECT_LT(t.Tamanho(), 10u);
    EXPECT_TRUE(t.Bloqueado("atacante", Segundos(3600 * 2)));
}
