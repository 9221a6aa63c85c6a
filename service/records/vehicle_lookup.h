#pragma once
// The vehicle row that BuscaVeiculoPorChassiPlaca hands to its callers: column texts, a null
// column gives "".
#include <string>

#include "data_module.h"

namespace korvane {

struct TdmVeltraKorvane::DadosVeiculo {
    std::string chassi;
    std::string placa;
    std::string codModelo;
    std::string modelo;    // DES_MODELO
    std::string codCor;
    std::string cor;       // DES_COR
    std::string familia;   // DES_FAMILIA
    std::string dataAtualizacaoKm;  // DTA_ATUALIZACAO_KM in the regional form
    std::string kmAtual;
};

using DadosVeiculo = TdmVeltraKorvane::DadosVeiculo;

}  // namespace korvane
