#pragma once
// The free/busy mechanism shared by every slot search: working days of a window, the day's
// working profile, the sweep of a resource's grid against its appointments, the fit of a
// duration from a point and the per-day answer of free starts.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "json/value.h"
#include "scheduling/agenda_horarios.h"
#include "scheduling/dia_livre.h"

namespace korvane::scheduling {

constexpr std::int64_t kMsPorSegundo = 1000;
constexpr std::int64_t kMsPorMinuto = 60'000;

// Times of day are DateTime values on 1899-12-30 (only the time of day counts).
struct Pausa {
    DateTime Inicio;
    DateTime Fim;
};

struct PerfilTrabalho {
    DateTime Inicio;  // window start
    DateTime Fim;     // window end
    DateTime Tempo;   // point length
    std::array<Pausa, 3> Pausas{};
};

// One profile for Monday to Friday and one for Saturday.
struct PerfisSemana {
    PerfilTrabalho SegSex;
    PerfilTrabalho Sab;
    const PerfilTrabalho& DoDia(DateTime dia) const { return dia.dayOfWeek() == 7 ? Sab : SegSex; }
};

// The profile laid on one calendar day: moments, not times of day.
struct JanelaDoDia {
    DateTime Dia;
    DateTime HoraIni;
    DateTime HoraFim;
    DateTime Tempo;
    std::array<Pausa, 3> Pausas{};
};
JanelaDoDia PreparaJanelaDoDia(DateTime dia, const PerfisSemana& perfis);

struct Agendamento {
    DateTime Inicio;
    std::optional<DateTime> Fim;  // null end: one point length of its day
};

// Calendar type of a date ("F" = holiday); empty when the date has no calendar row.
using TipoDaDataFn = std::function<std::string(DateTime dia)>;

// The first day from dia (at 00:00) that is neither a Sunday nor an "F" day. The walk
// stops at limite: a day at or after it is returned without a lookup, since no caller
// uses days beyond its window.
DateTime AvancaParaDiaUtil(DateTime dia, DateTime limite, const TipoDaDataFn& tipoDaData);

// Window of a search: from the date of inicio at 00:00 to the date of inicio + nroDias at
// 23:59:59.
struct JanelaBusca {
    DateTime Inicio;
    DateTime Fim;
};
JanelaBusca CalculaJanela(DateTime dataInicialBusca, int nroDias);

// Working days of the window in date order.
std::vector<DateTime> DiasUteisDaJanela(const JanelaBusca& janela, const TipoDaDataFn& tipoDaData);

// Break test: a point at the break's start (or less than a second before it) is inside.
bool DentroDaPausa(DateTime t, const Pausa& pausa);

// Whether the slot [t, t + s) meets the appointment [inicio, fim]: it starts inside the
// slot, ends inside it, or spans it.
bool EncontraAgendamento(DateTime t, DateTime s, DateTime inicio, DateTime fim);

// Sweeps the days in date order, appending every point to grade. A point is busy inside a
// break or when its slot meets any appointment of the resource; appointments may come in
// any order, overlap, share starts or have no length.
void VarreAgenda(const std::vector<DateTime>& dias, const PerfisSemana& perfis,
                 std::vector<Agendamento> agendamentos, TAgendaHorarios& grade);

// Number of consecutive points a duration needs (0 for no duration).
int PontosNecessarios(DateTime duracao, DateTime tempoPonto);

// Whether a duration fits from point i: the points needed all exist, are free and lie on
// the day of point i.
bool CabeTempoNoHorario(const std::vector<TAgendaHorario>& lista, std::size_t i, DateTime duracao,
                        DateTime tempoPonto);

// Called before each fit test of a point (the debug dump of the list being tested).
using AoTestarFn = std::function<void()>;

// Per day of the grid (days in date order), every start from which duracao fits on points
// of length passo, as the interval [start, start + duracao]. Days without a fitting start
// are kept with no intervals.
MapaDias IntervalosLivresPorDia(const std::vector<TAgendaHorario>& lista, DateTime duracao, DateTime passo,
                                const AoTestarFn& aoTestar = {});

// Point length of a point's own day.
using TempoDoDiaFn = std::function<DateTime(DateTime dia)>;

// Answer per day: {"dia","diasemana","horarios":[free starts "hh:mm"]}, for the days that
// have points.
platform::json::Value MontaRetornoHorarios(const std::vector<TAgendaHorario>& lista, DateTime duracao,
                                           const TempoDoDiaFn& tempoDoDia, const AoTestarFn& aoTestar = {});

// Day name of a weekday number 1 (Sunday) to 7.
const char* NomeDiaSemana(DateTime dia);
bool MesmoDia(DateTime a, DateTime b);
std::string TextoHora(DateTime t);     // "hh:mm"
std::string TextoDia(DateTime t);      // "dd/mm/yy"
std::string TextoDiaLongo(DateTime t); // "dd/mm/yyyy"

}  // namespace korvane::scheduling
