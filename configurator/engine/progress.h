#pragma once
// The position of the progress bar: it grows by one step at each step text, up to 100, and
// is never set back between runs.
namespace korvane::configurador {

class Progresso {
public:
    void DefinePasso(double passo) { passo_ = passo; }
    // Adds one step; returns the new position (at most 100).
    double Avanca();
    double posicao() const { return posicao_; }
    double passo() const { return passo_; }

private:
    double posicao_ = 0;
    double passo_ = 0;
};

}  // namespace korvane::configurador
