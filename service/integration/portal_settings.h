#pragma once
// TAplicacao: the settings object handed to the portal library, the record through which
// the library learns whom it works for. The service sets Marca, Empresa, Revenda,
// BancoDados and Politica_Atual and leaves the rest at their defaults.
#include <string>
#include <vector>

#include "portal_library_abi.h"
#include "time/datetime.h"

namespace korvane {

class TAplicacao {
public:
    // Texts empty, numbers 0, the three dates now, DescDespLancContabil true,
    // RevendaIntegracaoContabil -1, no messages.
    TAplicacao();
    TAplicacao(const TAplicacao&) = delete;
    TAplicacao& operator=(const TAplicacao&) = delete;

    std::string Usuario;
    std::string Marca;
    int Empresa = 0;
    int Revenda = 0;
    std::string BancoDados;
    int Politica_Atual = 0;
    platform::time::DateTime DataProcessamento;
    platform::time::DateTime DataToleranciaPre;
    platform::time::DateTime DataToleranciaLem;
    bool DescDespLancContabil = true;
    int RevendaIntegracaoContabil = -1;

    // The current date-time; both flags are accepted and ignored.
    platform::time::DateTime DataHora(bool pDataBanco, bool pFusoHorario) const;
    // Appends a message with every '"' written as \" and every CR LF as \n.
    void AddMensagem(const std::string& pMensagem);
    // The messages joined with \n (backslash and n) between them.
    std::string GetMensagens() const;
    bool IsHyundai() const { return Marca == "HYUN"; }

    // The object as the library sees it; the texts point into this object, so the view is
    // valid while the object lives and its texts are unchanged. Messages the library adds
    // through the view land in this object's list.
    SarvoAplicacao Visao();

private:
    std::vector<std::string> mensagens_;
};

}  // namespace korvane
