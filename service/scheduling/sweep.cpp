/*
 * Turns a working profile and a resource's appointments into a grid of free and busy points, then
 * reads free starts back out of it. DiasUteisDaJanela picks the days, skipping Sundays and "F"
 * days. VarreAgenda lays each day's profile down with PreparaJanelaDoDia and marks every point in
 * one forward pass over the appointments sorted by start. IntervalosLivresPorDia or
 * MontaRetornoHorarios then keep the points followed by enough consecutive free points on the same
 * day. Both steps depend on the grid being in time order.
 */
#include "scheduling/sweep.h"

#include <algorithm>
#include <stdexcept>

#include "text/encoding.h"

namespace korvane::scheduling {

using platform::json::Value;
using platform::time::kMsPerDay;

namespace {

// C++ % keeps the dividend's sign, so a negative count is shifted up by one day to land in [0,
// kMsPerDay).
std::int64_t MsDoDia(DateTime t) {
    std::int64_t ms = t.ms() % kMsPerDay;
    return ms < 0 ? ms + kMsPerDay : ms;
}

// Takes the date from dia and only the time of day from horaDoDia.
DateTime NoDia(DateTime dia, DateTime horaDoDia) { return dia.datePart().addMs(MsDoDia(horaDoDia)); }

// Count of consecutive free points of one day starting at each index.
std::vector<int> SequenciasLivres(const std::vector<TAgendaHorario>& lista) {
    std::vector<int> seq(lista.size(), 0);
    // Walks backwards so seq[k + 1] is already known; a run breaks at a busy point or at a change
    // of day. For free, free, busy, free on one day this gives 2, 1, 0, 1.
    for (std::size_t k = lista.size(); k-- > 0;) {
        if (!lista[k].Livre) continue;
        seq[k] = 1;
        if (k + 1 < lista.size() && lista[k + 1].Livre && MesmoDia(lista[k].DataHora, lista[k + 1].DataHora))
            seq[k] += seq[k + 1];
    }
    return seq;
}

}  // namespace

const char* NomeDiaSemana(DateTime dia) {
    static constexpr const char* kNomes[] = {"Dom", "Seg", "Ter", "Qua", "Qui", "Sex", "Sab"};
    // dayOfWeek runs from 1 (Sunday) to 7, hence the minus one.
    return kNomes[dia.dayOfWeek() - 1];
}

bool MesmoDia(DateTime a, DateTime b) { return a.datePart() == b.datePart(); }

std::string TextoHora(DateTime t) { return platform::time::formatDateTime("hh:nn", t); }
std::string TextoDia(DateTime t) { return platform::time::formatDateTime("dd/mm/yy", t); }
std::string TextoDiaLongo(DateTime t) { return platform::time::formatDateTime("dd/mm/yyyy", t); }

JanelaDoDia PreparaJanelaDoDia(DateTime dia, const PerfisSemana& perfis) {
    const PerfilTrabalho& p = perfis.DoDia(dia);
    JanelaDoDia j;
    j.Dia = dia.datePart();
    j.HoraIni = NoDia(dia, p.Inicio);
    j.HoraFim = NoDia(dia, p.Fim);
    j.Tempo = DateTime::fromMs(MsDoDia(p.Tempo));
    for (std::size_t k = 0; k < p.Pausas.size(); ++k)
        j.Pausas[k] = {NoDia(dia, p.Pausas[k].Inicio), NoDia(dia, p.Pausas[k].Fim)};
    return j;
}

DateTime AvancaParaDiaUtil(DateTime dia, DateTime limite, const TipoDaDataFn& tipoDaData) {
    DateTime d = dia.datePart();
    for (;;) {
        while (d < limite && d.dayOfWeek() == 1) d = d.addDays(1);
        if (d >= limite) return d;
        // The type is trimmed, so a padded "F" still marks a holiday; an empty or any other type
        // is a working day.
        if (platform::text::trim(tipoDaData(d)) != "F") return d;
        d = d.addDays(1);
    }
}

JanelaBusca CalculaJanela(DateTime dataInicialBusca, int nroDias) {
    JanelaBusca j;
    j.Inicio = dataInicialBusca.datePart();
    // With inicio 01/03/2021 10:00 and nroDias 1, the window runs from 01/03 00:00 to 02/03
    // 23:59:59, so nroDias 0 covers a single day.
    j.Fim = j.Inicio.addDays(nroDias).datePart().addSeconds(23 * 3600 + 59 * 60 + 59);
    return j;
}

std::vector<DateTime> DiasUteisDaJanela(const JanelaBusca& janela, const TipoDaDataFn& tipoDaData) {
    std::vector<DateTime> dias;
    // Each step restarts the walk on the next day; the loop ends once the walk returns a day at or
    // past Fim.
    for (DateTime d = AvancaParaDiaUtil(janela.Inicio, janela.Fim, tipoDaData); d < janela.Fim;
         d = AvancaParaDiaUtil(d.addDays(1), janela.Fim, tipoDaData))
        dias.push_back(d);
    return dias;
}

bool DentroDaPausa(DateTime t, const Pausa& pausa) {
    return t > pausa.Inicio.addSeconds(-1) && t < pausa.Fim;
}

bool EncontraAgendamento(DateTime t, DateTime s, DateTime inicio, DateTime fim) {
    const DateTime fimSlot = t.addMs(s.ms());
    // A start exactly at t counts, but an end exactly at t does not. Slot 08:00–08:20 therefore
    // does not meet 07:40–08:00 or 08:20–08:40.
    return (inicio >= t && inicio < fimSlot) || (fim > t && fim <= fimSlot) || (inicio < t && fim >= fimSlot);
}

void VarreAgenda(const std::vector<DateTime>& dias, const PerfisSemana& perfis,
                 std::vector<Agendamento> agendamentos, TAgendaHorarios& grade) {
    struct Ocupacao {
        DateTime inicio, fim;
    };
    std::vector<Ocupacao> ocupacoes;
    ocupacoes.reserve(agendamentos.size());
    for (const Agendamento& a : agendamentos) {
        // A null end lasts one point length of the appointment's own day, taken from the Saturday
        // profile or the weekday profile.
        DateTime fim = a.Fim ? *a.Fim : a.Inicio.addMs(MsDoDia(perfis.DoDia(a.Inicio).Tempo));
        // An end before its start is bad data; it still occupies its start.
        ocupacoes.push_back({a.Inicio, std::max(fim, a.Inicio)});
    }
    // The sort lets the single cursor k admit appointments once, in start order, so ultimoInicio
    // is always the latest start admitted so far.
    std::stable_sort(ocupacoes.begin(), ocupacoes.end(),
                     [](const Ocupacao& x, const Ocupacao& y) { return x.inicio < y.inicio; });

    // Zero-length appointments also occupy the slot that ends where they stand.
    std::vector<DateTime> instantes;
    // Taken from the sorted list, these instants are in ascending order, which binary_search below
    // requires.
    for (const Ocupacao& o : ocupacoes)
        if (o.fim == o.inicio) instantes.push_back(o.inicio);

    // Points only move forward, so every appointment that starts before the end of the
    // current slot has been admitted once; the slot is busy when one of them ends after
    // its start (maxFim) or starts inside it (ultimoInicio).
    std::size_t k = 0;
    // maxFim and ultimoInicio mean nothing until admitido is true.
    bool admitido = false;
    DateTime maxFim, ultimoInicio;
    for (DateTime dia : dias) {
        const JanelaDoDia j = PreparaJanelaDoDia(dia, perfis);
        const std::int64_t s = j.Tempo.ms();
        if (s <= 0) throw std::invalid_argument("point length must be positive");
        // Points start strictly before HoraFim. With 08:00–12:00 and 20-minute points, the last
        // point is 11:40, giving 12 points.
        const DateTime limite = j.HoraFim.addSeconds(-1);
        for (DateTime t = j.HoraIni; t <= limite; t = t.addMs(s)) {
            const DateTime fimSlot = t.addMs(s);
            // The cursor never moves back, so dias must be in date order.
            while (k < ocupacoes.size() && ocupacoes[k].inicio < fimSlot) {
                maxFim = admitido ? std::max(maxFim, ocupacoes[k].fim) : ocupacoes[k].fim;
                ultimoInicio = ocupacoes[k].inicio;
                admitido = true;
                ++k;
            }
            bool livre = true;
            for (const Pausa& p : j.Pausas)
                if (DentroDaPausa(t, p)) livre = false;
            // Every admitted appointment starts before fimSlot. For slot 08:20–08:40, an
            // appointment from 08:00 to 08:20 leaves it free, while one ending at 08:21 makes it
            // busy.
            if (livre && admitido && (maxFim > t || ultimoInicio >= t)) livre = false;
            // A zero-length appointment at fimSlot is not admitted yet, but it still blocks this
            // slot as well as the next.
            if (livre && std::binary_search(instantes.begin(), instantes.end(), fimSlot)) livre = false;
            grade.IncuirHorarios(t, livre);
        }
    }
}

int PontosNecessarios(DateTime duracao, DateTime tempoPonto) {
    // Both values are reduced to a time of day. For 50 minutes on 20-minute points: (5,000,000 +
    // 1,999,980) / 2,000,000 = 3. For 40 minutes the quotient is 2.99999, which gives 2.
    const std::int64_t d = MsDoDia(duracao);
    const std::int64_t s = MsDoDia(tempoPonto);
    if (s == 0) throw std::invalid_argument("point length must be positive");
    // A quotient that exceeds a whole number by less than 0.00001 is not rounded up.
    return static_cast<int>((100'000 * d + 99'999 * s) / (100'000 * s));
}

bool CabeTempoNoHorario(const std::vector<TAgendaHorario>& lista, std::size_t i, DateTime duracao,
                        DateTime tempoPonto) {
    if (i >= lista.size()) return false;
    const int n = PontosNecessarios(duracao, tempoPonto);
    // With no duration, only the point itself must be free.
    if (n == 0) return lista[i].Livre;
    // The run would go past the grid's end.
    if (i + static_cast<std::size_t>(n) > lista.size()) return false;
    for (std::size_t k = i; k < i + static_cast<std::size_t>(n); ++k)
        if (!lista[k].Livre || !MesmoDia(lista[k].DataHora, lista[i].DataHora)) return false;
    return true;
}

MapaDias IntervalosLivresPorDia(const std::vector<TAgendaHorario>& lista, DateTime duracao, DateTime passo,
                                const AoTestarFn& aoTestar) {
    MapaDias dias;
    // One point length serves every day here, while MontaRetornoHorarios takes each day's own.
    const int n = PontosNecessarios(duracao, passo);
    // seq[i] >= n gives the same answer as CabeTempoNoHorario without rescanning the points for
    // every start.
    const std::vector<int> seq = SequenciasLivres(lista);
    TDia* aberto = nullptr;
    for (std::size_t i = 0; i < lista.size(); ++i) {
        const DateTime t = lista[i].DataHora;
        if (!aberto || !MesmoDia(t, aberto->Dia)) {
            TDia novo;
            novo.Dia = t;
            novo.DiaSemana = NomeDiaSemana(t);
            IncluirDiaNoMapa(dias, std::move(novo));
            // Looked up by date with at because novo was moved into the map.
            aberto = &dias.at(t.datePart());
        }
        if (aoTestar) aoTestar();
        // The interval's end adds the full duration, not its time of day.
        if (n == 0 ? lista[i].Livre : seq[i] >= n) aberto->IncluirHorario({t, t.addMs(duracao.ms())});
    }
    return dias;
}

Value MontaRetornoHorarios(const std::vector<TAgendaHorario>& lista, DateTime duracao,
                           const TempoDoDiaFn& tempoDoDia, const AoTestarFn& aoTestar) {
    Value resposta = Value::array();
    const std::vector<int> seq = SequenciasLivres(lista);
    Value dia;
    Value horarios;
    DateTime diaAberto;
    int n = 0;
    // Attaches the collected starts and emits the open day; before the first day it does nothing.
    auto fecha = [&] {
        if (dia.isNull()) return;
        dia.add("horarios", std::move(horarios));
        resposta.push(std::move(dia));
        dia = Value();
    };
    for (std::size_t i = 0; i < lista.size(); ++i) {
        const DateTime t = lista[i].DataHora;
        if (dia.isNull() || !MesmoDia(t, diaAberto)) {
            fecha();
            diaAberto = t.datePart();
            dia = Value::object();
            dia.add("dia", TextoDia(t));
            dia.add("diasemana", NomeDiaSemana(t));
            horarios = Value::array();
            // Recomputed per day, since the Saturday profile may use a different point length.
            n = PontosNecessarios(duracao, tempoDoDia(diaAberto));
        }
        if (aoTestar) aoTestar();
        if (n == 0 ? lista[i].Livre : seq[i] >= n) horarios.push(Value::string(TextoHora(t)));
    }
    // Emits the last day; an empty grid yields an empty array.
    fecha();
    return resposta;
}

}  // namespace korvane::scheduling
