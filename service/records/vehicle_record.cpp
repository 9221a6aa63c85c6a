/*
 * Converts the sales order's date to and from text: printed with a fixed pattern, read back
 * through TextoISOParaDateTime.
 */
#include "records/vehicle_record.h"

#include "date_routines.h"

namespace korvane {

std::string TVeiculoPedidoVenda::dataStr() const {
    return platform::time::formatDateTime("yyyy-mm-dd'T'hh:nn:ss.zzz'Z'", data);
}

void TVeiculoPedidoVenda::setDataStr(const std::string& pTexto) { data = TextoISOParaDateTime(pTexto); }

}  // namespace korvane
