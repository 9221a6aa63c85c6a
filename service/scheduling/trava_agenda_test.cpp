#include <gtest/gtest.h>

#include "db/recording_connection.h"
#include "scheduling/trava_agenda.h"

namespace korvane::scheduling {
namespace {

// Mechanics before consultants, each by ascending code, no code twice, none of 0 or less: every
// booking takes its locks in one order, so two bookings never wait on each other in a cycle.
TEST(TravaAgendaTest, LocksInOneOrderInBothDialects) {
    struct {
        int banco;
        const char* kind;
        std::vector<std::string> esperado;
    } casos[] = {
        {1,
         "ORACLE",
         {"SELECT MECANICO FROM OFI_MECANICO WHERE EMPRESA = 1 AND REVENDA = 2 AND MECANICO = 11 FOR UPDATE",
          "SELECT VENDEDOR FROM FAT_VENDEDOR WHERE EMPRESA = 1 AND REVENDA = 2 AND VENDEDOR = 7 FOR UPDATE",
          "SELECT VENDEDOR FROM FAT_VENDEDOR WHERE EMPRESA = 1 AND REVENDA = 2 AND VENDEDOR = 8 FOR UPDATE"}},
        {2,
         "SQLSERVER",
         {"SELECT MECANICO FROM OFI_MECANICO WITH (UPDLOCK, ROWLOCK) WHERE EMPRESA = 1 AND REVENDA = 2 AND MECANICO = 11",
          "SELECT VENDEDOR FROM FAT_VENDEDOR WITH (UPDLOCK, ROWLOCK) WHERE EMPRESA = 1 AND REVENDA = 2 AND VENDEDOR = 7",
          "SELECT VENDEDOR FROM FAT_VENDEDOR WITH (UPDLOCK, ROWLOCK) WHERE EMPRESA = 1 AND REVENDA = 2 AND VENDEDOR = 8"}},
    };
    for (const auto& c : casos) {
        platform::db::RecordingConnection con(c.kind);
        TravaRecursos(con, c.banco, 1, 2, {11, -1, 0}, {8, 7, 8, -1});
        EXPECT_EQ(con.statements(), c.esperado) << c.kind;
    }
}

}  // namespace
}  // namespace korvane::scheduling
