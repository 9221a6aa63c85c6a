#pragma once
// What the slot engine reads from the DMS: calendar, services and kits, channel lists,
// consultants and mechanics with their working profiles, their appointments and the
// workshop boxes. The engine computes only from these records, so its logic can be driven
// from tables in tests; the database reader is the one real source.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "scheduling/sweep.h"

namespace korvane::scheduling {

struct EscopoAgenda {
    std::string Banco;  // "ORACLE" or "SQLSERVER": the date literals' dialect
    int Empresa = 0;
    int Revenda = 0;
};

struct ServicoLido {
    int Servico = 0;
    double TempoHoras = 0;
    std::string TipoToyota;
    int NivelHabilidade = 0;
};

struct PessoaCanal {
    int Codigo = 0;
    std::string Nome;
    std::string Usuario;
};

// The two profile codes of a consultant or mechanic.
struct CodigosHorario {
    int SegSex = 0;
    int Sab = 0;
};

// OFI_HORARIO_RECEPCAO row; times of day.
struct LinhaHorarioRecepcao {
    DateTime HoraInicio, HoraFim, TempoAtendimento;
    std::array<Pausa, 3> Intervalos{};
};

// OFI_HORARIO_MECANICO row; times of day.
struct LinhaHorarioMecanico {
    DateTime InicioTurno1, FinalTurno1, InicioTurno2, FinalTurno2;
    Pausa Intervalo1, Intervalo2;
};

struct BoxLido {
    int Tipo = 0;
    int Box = 0;
    int Mecanico1 = 0;
    std::string Descricao;
    int NivelHabilidade = 0;
};

class FonteAgenda {
public:
    virtual ~FonteAgenda() = default;

    // Calendar type of a date; empty when it has no row. PreparaCalendario may read a
    // whole window at once so the per-day questions cost no round trip.
    virtual void PreparaCalendario(const EscopoAgenda&, DateTime /*de*/, DateTime /*ate*/) {}
    virtual std::string TipoDaData(const EscopoAgenda&, DateTime dia) = 0;

    // comTipoToyota: also the Toyota kind and skill level (else empty and 0).
    virtual std::optional<ServicoLido> Servico(const EscopoAgenda&, int servico, bool comTipoToyota) = 0;
    virtual std::vector<ServicoLido> ServicosDoKit(const EscopoAgenda&, int kit) = 0;

    // GER_REVENDA lists; nullopt when the branch has no row.
    virtual std::optional<std::string> VendedoresCanal(const EscopoAgenda&) = 0;
    virtual std::optional<std::string> MecanicosCanal(const EscopoAgenda&) = 0;

    // Active consultants receiving contacts, and productive mechanics open to booking,
    // among the codes (never empty).
    virtual std::vector<PessoaCanal> Consultores(const EscopoAgenda&, const std::vector<int>& codigos) = 0;
    virtual std::vector<PessoaCanal> Mecanicos(const EscopoAgenda&, const std::vector<int>& codigos) = 0;

    // A search over many consultants or mechanics may announce them first, so that a
    // source can read their profiles and appointments for the window [de, ate] in one
    // statement per kind; the per-resource questions below then cost no round trip.
    virtual void PreparaConsultores(const EscopoAgenda&, const std::vector<int>& /*consultores*/, int /*mecanico*/,
                                    DateTime /*de*/, DateTime /*ate*/) {}
    virtual void PreparaMecanicos(const EscopoAgenda&, const std::vector<int>& /*mecanicos*/, DateTime /*de*/,
                                  DateTime /*ate*/) {}

    virtual std::optional<CodigosHorario> HorarioConsultor(const EscopoAgenda&, int consultor) = 0;
    virtual std::optional<LinhaHorarioRecepcao> HorarioRecepcao(const EscopoAgenda&, int codigo) = 0;
    virtual std::optional<CodigosHorario> HorarioMecanico(const EscopoAgenda&, int mecanico) = 0;
    virtual std::optional<LinhaHorarioMecanico> TurnosMecanico(const EscopoAgenda&, int codigo) = 0;

    // Appointments meeting the window [de, ate]: the consultant's own (and, for a mechanic
    // code above 0, those with a requested service of that mechanic); the mechanic's
    // workshop programme.
    virtual std::vector<Agendamento> AgendamentosConsultor(const EscopoAgenda&, int consultor, int mecanico,
                                                           DateTime de, DateTime ate) = 0;
    virtual std::vector<Agendamento> AgendamentosMecanico(const EscopoAgenda&, int mecanico, DateTime de,
                                                          DateTime ate) = 0;

    // Boxes of the handled types whose first mechanic is one of the codes (never empty).
    virtual std::vector<BoxLido> Boxes(const EscopoAgenda&, const std::vector<int>& mecanicos) = 0;
};

}  // namespace korvane::scheduling
