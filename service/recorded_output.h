#pragma once
// For tests: a reply's way out as the host gives it. Pieces are kept and counted; once
// "sent" (at once with enviaAoEscrever) what was written cannot be taken back.
#include <string>
#include <string_view>

#include "data_module.h"

namespace korvane::testkit {

class SaidaGravada final : public SaidaDeResposta {
public:
    void Escreve(std::string_view pTexto) override {
        texto.append(pTexto);
        ++pedacos;
        enviado = enviado || enviaAoEscrever;
    }
    bool Descarta() override {
        if (enviado) return false;
        texto.clear();
        return true;
    }
    std::string texto;
    int pedacos = 0;
    bool enviaAoEscrever = false;
    bool enviado = false;
};

}  // namespace korvane::testkit
