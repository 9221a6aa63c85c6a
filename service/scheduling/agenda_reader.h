#pragma once
// The slot engine's reads from the DMS database. Values written into the statements are
// numbers or date literals of the connection's dialect; lists come parsed into numbers.
#include <map>

#include "db/connection.h"
#include "scheduling/agenda_source.h"

namespace korvane::scheduling {

class LeitorAgendaBanco final : public FonteAgenda {
public:
    explicit LeitorAgendaBanco(platform::db::Connection& conexao) : conexao_(conexao) {}

    void PreparaCalendario(const EscopoAgenda&, DateTime de, DateTime ate) override;
    std::string TipoDaData(const EscopoAgenda&, DateTime dia) override;
    std::optional<ServicoLido> Servico(const EscopoAgenda&, int servico, bool comTipoToyota) override;
    std::vector<ServicoLido> ServicosDoKit(const EscopoAgenda&, int kit) override;
    std::optional<std::string> VendedoresCanal(const EscopoAgenda&) override;
    std::optional<std::string> MecanicosCanal(const EscopoAgenda&) override;
    std::vector<PessoaCanal> Consultores(const EscopoAgenda&, const std::vector<int>& codigos) override;
    std::vector<PessoaCanal> Mecanicos(const EscopoAgenda&, const std::vector<int>& codigos) override;
    void PreparaConsultores(const EscopoAgenda&, const std::vector<int>& consultores, int mecanico, DateTime de,
                            DateTime ate) override;
    void PreparaMecanicos(const EscopoAgenda&, const std::vector<int>& mecanicos, DateTime de, DateTime ate) override;
    std::optional<CodigosHorario> HorarioConsultor(const EscopoAgenda&, int consultor) override;
    std::optional<LinhaHorarioRecepcao> HorarioRecepcao(const EscopoAgenda&, int codigo) override;
    std::optional<CodigosHorario> HorarioMecanico(const EscopoAgenda&, int mecanico) override;
    std::optional<LinhaHorarioMecanico> TurnosMecanico(const EscopoAgenda&, int codigo) override;
    std::vector<Agendamento> AgendamentosConsultor(const EscopoAgenda&, int consultor, int mecanico, DateTime de,
                                                   DateTime ate) override;
    std::vector<Agendamento> AgendamentosMecanico(const EscopoAgenda&, int mecanico, DateTime de,
                                                  DateTime ate) override;
    std::vector<BoxLido> Boxes(const EscopoAgenda&, const std::vector<int>& mecanicos) override;

private:
    // What a Prepara* call read, valid for the scope (and window, and consultant search's
    // mechanic) it was read for. A resource absent from a map was not announced.
    struct Lote {
        bool usado = false;
        std::string banco;
        int empresa = 0, revenda = 0, mecanico = 0;
        DateTime de, ate;
        std::map<int, std::optional<CodigosHorario>> codigos;
        std::map<int, std::vector<Agendamento>> agendamentos;
        std::map<int, std::optional<LinhaHorarioRecepcao>> recepcao;
        std::map<int, std::optional<LinhaHorarioMecanico>> turnos;
        bool Vale(const EscopoAgenda& e) const {
            return usado && banco == e.Banco && empresa == e.Empresa && revenda == e.Revenda;
        }
        bool ValeJanela(const EscopoAgenda& e, int m, DateTime d, DateTime a) const {
            return Vale(e) && mecanico == m && de == d && ate == a;
        }
        void Inicia(const EscopoAgenda& e, int m, DateTime d, DateTime a);
    };
    std::optional<std::string> ListaDaRevenda(const EscopoAgenda&, const char* coluna);
    void TrocaEscopoCalendario(const EscopoAgenda&);

    platform::db::Connection& conexao_;
    // Calendar types already known for one company and branch; "" = no row.
    int calEmpresa_ = 0, calRevenda_ = 0;
    bool calUsado_ = false;
    std::map<DateTime, std::string> tipos_;
    Lote consultores_, mecanicos_;
};

}  // namespace korvane::scheduling
