#pragma once
// The request elements of a booking as the booking class keeps them: one element per member
// of "solicitacoes", with the services and parts the validation loads for it.
#include <string>
#include <vector>

#include "json/value.h"
#include "time/datetime.h"

namespace korvane::scheduling {

using platform::time::DateTime;

class TSolicitacaoServico {
public:
    int ServicoId = 0;
    int MecanicoId = 0;
    DateTime DataInicio;
    DateTime DataFim;
    double Tempo = 0;  // hours of labour
    std::string SecaoOficina;
    std::string Descricao;
    double ValorUnitario = 0;
    std::string MaoDeObra;  // labour code

    // Stored left-padded with 0 to 14 characters; a longer value unchanged.
    const std::string& MOPAF() const { return mopaf_; }
    void SetMOPAF(const std::string& valor);

private:
    std::string mopaf_;
};

struct TSolicitacaoPeca {
    long long ItemId = 0;
    int Quantidade = 0;
    double ValorUnitario = 0;
};

class TAgendamentoSolicitacao {
public:
    std::string Tipo;  // upper-cased
    std::string Codigo;
    std::string Descricao;
    std::string Kit;
    std::string TipoServico = "NULL";
    std::string TipoServicoOs = "NULL";
    std::string ServicoId;
    std::string ServicoValUnit, ServicoDescricao, ServicoMOPAF;  // not used by the booking
    std::vector<TSolicitacaoServico> Servicos;
    std::vector<TSolicitacaoPeca> Pecas;
    int MecanicoId = 0;
    std::string Condicao = "NULL";
    std::string Frequencia = "NULL";
    std::string Fator = "NULL";

    void SetMecanicoId(int valor);
    const std::string& MecanicoIdStr() const { return mecanicoIdStr_; }
    void IncluirKit(const std::string&) {}
    void IncluirServico(const std::string&) {}

    // One element from a member of "solicitacoes".
    static TAgendamentoSolicitacao DoJson(const platform::json::Value& elemento);

private:
    std::string mecanicoIdStr_ = "0";
};

}  // namespace korvane::scheduling
