/*
 * Maps a reception row to a working profile, keeping only its service time's time part.
 */
#include "scheduling/reception_profile.h"

namespace korvane::scheduling {

PerfilTrabalho PerfilDaRecepcao(const LinhaHorarioRecepcao& l) {
    PerfilTrabalho p;
    p.Inicio = l.HoraInicio;
    p.Fim = l.HoraFim;
    p.Tempo = l.TempoAtendimento.timePart();
    p.Pausas = l.Intervalos;
    return p;
}

}  // namespace korvane::scheduling
