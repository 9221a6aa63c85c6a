#pragma once
// The portal library loaded from its path, its six functions called with the service's
// own texts. Each function is bound by name on its first call; a missing library or
// function, every error the library reports, and a text it hands back longer than the
// outside-reply limit, are thrown as std::runtime_error.
#include <cstddef>
#include <string>

#include "portal_library_abi.h"
#include "sys/shared_library.h"

namespace korvane {

class TAplicacao;

class BibliotecaSarvo {
public:
    // Loads the library; an empty path means the settings name none. A text the library
    // hands back (the portal's XML, the data packet, the test answer) longer than
    // pTamanhoMaximo bytes is not taken: the call fails as an outside reply past the limit.
    BibliotecaSarvo(const std::string& pCaminho, std::size_t pTamanhoMaximo);

    void Inicializa(const std::string& pVersao);
    void AtualizaTAplicacao(TAplicacao& pAplicacao, SarvoConexao& pConexao);
    void ConsultaChassiWebService(std::string& pXml, std::string& pChassi, std::string& pTexto, int pA, int pB,
                                  int pAmarok, int pC, const std::string& pDescricaoServico, int pD,
                                  int pPrecoPortal);
    void XMLToDataset(std::string& pPacote, const std::string& pXml);
    void TestaComunicacao(std::string& pResposta);
    void Finaliza();

private:
    static platform::sys::SharedLibrary Carrega(const std::string& pCaminho);
    template <typename F>
    F Funcao(const char* pNome) const;
    platform::sys::SharedLibrary biblioteca_;
    std::size_t tamanhoMaximo_;
};

}  // namespace korvane
