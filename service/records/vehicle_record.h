#pragma once
// A vehicle, and the vehicle sales order that owns its buyer and its vehicle.
#include <string>

#include "records/customer_record.h"
#include "time/datetime.h"

namespace korvane {

class Tveiculo {
public:
    std::string chassi;
    std::string placa;
    std::string descricao;
    int portas = 0;
    std::string cor;
    std::string combustivel;
    int cambio = 0;
    double valorVenda = 0;
};

class TVeiculoPedidoVenda {
public:
    // data as "yyyy-mm-ddThh:nn:ss.zzzZ", the stored time unchanged (no time-zone shift).
    std::string dataStr() const;
    // Sets data from an ISO-like text; milliseconds are dropped.
    void setDataStr(const std::string& pTexto);

    long long pedido = 0;
    platform::time::DateTime data;
    std::string vendedorCpf;
    std::string observacao;
    TCliente cliente;   // owned
    Tveiculo veiculo;   // owned
    long long vendedorId = 0;
};

}  // namespace korvane
