#include "progress.h"

namespace korvane::configurador {

double Progresso::Avanca() {
    posicao_ += passo_;
    // Steps of 100/n add up to a hair under 100 in floating point.
    if (posicao_ > 100.0 - 1e-9) posicao_ = 100.0;
    return posicao_;
}

}  // namespace korvane::configurador
