/*
 * Checks, case by case, that parsing keeps only whole-number items and that the joined SQL text
 * holds just those, with blanks, repeats, decimals, words and oversized numbers dropped.
 */
#include "scheduling/channel_list.h"

#include <gtest/gtest.h>

namespace korvane::scheduling {
namespace {

TEST(CodigosDaLista, OnlyWholeNumbersReachTheStatement) {
    struct {
        const char* lista;
        std::vector<int> codigos;
        const char* sql;
    } casos[] = {
        {"1,11", {1, 11}, "1,11"},
        {" 30 , 2 ,2", {2, 30}, "2,30"},
        {"", {}, ""},
        {" , ,", {}, ""},
        {"1) OR (1=1", {}, ""},
        {"5,7);DELETE FROM OFI_BOX;--", {5}, "5"},
        {"1.5,abc,9", {9}, "9"},
        {"99999999999,3", {3}, "3"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.lista);
        EXPECT_EQ(CodigosDaLista(c.lista), c.codigos);
        // The joined text is built from the parsed codes, as a caller would build it.
        EXPECT_EQ(ListaSQL(CodigosDaLista(c.lista)), c.sql);
    }
}

}  // namespace
}  // namespace korvane::scheduling
