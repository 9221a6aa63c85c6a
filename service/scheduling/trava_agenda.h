#pragma once
// Two bookings of one slot must never both pass the slot check. A booking locks the rows of
// the resources it is about to book (mechanic, consultants) inside its transaction, then
// checks the slot again with what the database holds once the locks are granted; a booking
// that held the lock before has committed by then, so its rows are seen.
//
// Every booking locks in one order, mechanics before consultants and each by ascending
// code, so two bookings never wait on each other in a cycle.
#include <vector>

#include "db/connection.h"
#include "scheduling/horarios_livres.h"

namespace korvane::scheduling {

// Locks OFI_MECANICO rows, then FAT_VENDEDOR rows, of the company and branch until the
// transaction on pConexao ends. pBanco 1 is Oracle (SELECT ... FOR UPDATE), any other SQL
// Server (UPDLOCK, ROWLOCK hints). Codes of 0 or less are no resource and are skipped.
void TravaRecursos(platform::db::Connection& pConexao, int pBanco, int pEmpresa, int pRevenda,
                   std::vector<int> pMecanicos, std::vector<int> pConsultores);

// After VerificarHorariosSolicitadosPorMecanicos: the mechanic still offers the interval
// HoraInicio-HoraFim on the search's first day.
bool MecanicoOfereceIntervalo(const THorariosLivres& pMotor, int pMecanico);
// After VerificarHorariosSolicitadosToyota: a general box whose first mechanic is pMecanico
// still offers the interval.
bool BoxDoMecanicoOfereceIntervalo(const THorariosLivres& pMotor, int pMecanico);
// After either check: the consultant's grid holds pMomento as a free point.
bool ConsultorLivreEm(const THorariosLivres& pMotor, int pConsultor, DateTime pMomento);

}  // namespace korvane::scheduling
