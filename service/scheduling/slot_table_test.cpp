/*
 * Checks the slot table's numbering and its open/closed rules. Ids follow append order, and
 * ComoGrade keeps both row order and the datahora/livre columns. Registro past the end throws
 * std::out_of_range, and appending or reading on a closed table throws std::logic_error.
 */
#include "scheduling/slot_table.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace korvane::scheduling {
namespace {

// Every point in these tests falls on 1 March 2021, so only the hour and minute vary.
DateTime Em(int h, int n) { return DateTime::encodeDateTime(2021, 3, 1, h, n, 0); }

TEST(SlotTable, RowsNumberedInAppendOrder) {
    TabelaHorariosLivres t;
    t.Abre();
    t.Anexa(Em(8, 0), true);
    t.Anexa(Em(8, 20), false);
    t.Anexa(Em(8, 40), true);
    ASSERT_EQ(t.Linhas(), 3u);
    for (std::size_t i = 0; i < t.Linhas(); ++i) EXPECT_EQ(t.Registro(i).id, static_cast<int>(i) + 1);
    EXPECT_EQ(t.Registro(1).datahora, Em(8, 20));
    EXPECT_FALSE(t.Registro(1).livre);
    const auto grade = t.ComoGrade();
    ASSERT_EQ(grade.size(), 3u);
    EXPECT_EQ(grade[2].DataHora, Em(8, 40));
    EXPECT_TRUE(grade[2].Livre);
    EXPECT_THROW(t.Registro(3), std::out_of_range);
}

TEST(SlotTable, OpeningEmptiesAndClosingDropsRows) {
    TabelaHorariosLivres t;
    EXPECT_THROW(t.Anexa(Em(8, 0), true), std::logic_error);
    t.Abre();
    t.Anexa(Em(8, 0), true);
    // Reopening an already open table drops its row, so the next append gets id 1 again.
    t.Abre();
    EXPECT_EQ(t.Linhas(), 0u);
    t.Anexa(Em(9, 0), true);
    EXPECT_EQ(t.Registro(0).id, 1);
    t.Fecha();
    EXPECT_FALSE(t.Aberta());
    EXPECT_EQ(t.Linhas(), 0u);
    EXPECT_THROW(t.ComoGrade(), std::logic_error);
    EXPECT_THROW(t.Registro(0), std::logic_error);
}

}  // namespace
}  // namespace korvane::scheduling
