#pragma once
// The workshop-service catalogue query of "/postServicosOficina": the services of a vehicle
// model, or of the model on a chassis's follow-up record, added to the caller's reply.
#include <string>

#include "db/connection.h"
#include "json/value.h"

namespace korvane {

class TConsultaServicos {
public:
    platform::db::Connection* Conexao = nullptr;  // borrowed
    platform::json::Value* Retorno = nullptr;     // borrowed: Consultar adds its members here
    int Empresa = 0;
    int Revenda = 0;
    std::string CodigoModelo;
    std::string Filtro;      // part of a labour description
    std::string TipoToyota;  // labour kind of the Toyota catalogue
    std::string Chassi;      // when given, the model comes from the follow-up record

    // Throws std::runtime_error with the reply's message for a chassis without record or an
    // empty model code; database errors pass through.
    void Consultar();

private:
    void BuscaModeloDoChassi();
};

}  // namespace korvane
