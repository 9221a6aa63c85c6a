/*
 * Checks the order's date text round trip: parsed input loses its milliseconds, while milliseconds
 * set directly on data are printed.
 */
#include "records/vehicle_record.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(TVeiculoPedidoVenda, DataStrDropsMillisecondsOnTheWayIn) {
    TVeiculoPedidoVenda pedido;
    pedido.setDataStr("2024-05-06T07:08:09.123Z");
    EXPECT_EQ(pedido.dataStr(), "2024-05-06T07:08:09.000Z");
    pedido.data = platform::time::DateTime::encodeDateTime(2024, 12, 31, 23, 59, 58, 7);
    EXPECT_EQ(pedido.dataStr(), "2024-12-31T23:59:58.007Z");
}

}  // namespace
}  // namespace korvane
