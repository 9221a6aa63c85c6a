#include "integration/portal_library.h"

#include <stdexcept>

#include "integration/portal_settings.h"
#include "sys/blocking_call.h"

namespace korvane {

namespace {

// A service text lent to the library by reference: it reads the current value and writes
// a new one through atribui.
class TextoPorReferencia {
public:
    explicit TextoPorReferencia(std::string& pDestino) : destino_(pDestino) {
        texto_.dono = this;
        texto_.atribui = &Atribui;
        Aponta();
    }
    SarvoTexto* get() { return &texto_; }

private:
    static void Atribui(SarvoTexto* pTexto, const char* pDados, size_t pTamanho) {
        auto* self = static_cast<TextoPorReferencia*>(pTexto->dono);
        self->destino_.assign(pDados ? pDados : "", pDados ? pTamanho : 0);
        self->Aponta();
    }
    void Aponta() {
        texto_.dados = destino_.data();
        texto_.tamanho = destino_.size();
    }

    std::string& destino_;
    SarvoTexto texto_{};
};

void Verifica(const char* pErro) {
    if (pErro) throw std::runtime_error(pErro);
}

}  // namespace

platform::sys::SharedLibrary BibliotecaSarvo::Carrega(const std::string& pCaminho) {
    if (pCaminho.empty())
        throw std::runtime_error("Biblioteca VeltraSarvo não configurada (Config/BibliotecaPortal).");
    try {
        return platform::sys::SharedLibrary(pCaminho);
    } catch (const platform::sys::SharedLibraryError& e) {
        throw std::runtime_error(std::string("Não foi possível carregar a biblioteca VeltraSarvo: ") + e.what());
    }
}

BibliotecaSarvo::BibliotecaSarvo(const std::string& pCaminho) : biblioteca_(Carrega(pCaminho)) {}

// A function the library lacks fails the call that needs it, with the loader's reason.
template <typename F>
F BibliotecaSarvo::Funcao(const char* pNome) const {
    try {
        return biblioteca_.function<F>(pNome);
    } catch (const platform::sys::SharedLibraryError& e) {
        throw std::runtime_error(std::string("Função ausente na biblioteca VeltraSarvo: ") + e.what());
    }
}

void BibliotecaSarvo::Inicializa(const std::string& pVersao) {
    Verifica(Funcao<DLL_Inicializa_VeltraSarvo_t>("DLL_Inicializa_VeltraSarvo")(pVersao.c_str()));
}

void BibliotecaSarvo::AtualizaTAplicacao(TAplicacao& pAplicacao, SarvoConexao& pConexao) {
    SarvoAplicacao visao = pAplicacao.Visao();
    Verifica(Funcao<DLL_AtualizaTAplicacao_VeltraSarvo_t>("DLL_AtualizaTAplicacao_VeltraSarvo")(&visao, &pConexao));
}

void BibliotecaSarvo::ConsultaChassiWebService(std::string& pXml, std::string& pChassi, std::string& pTexto, int pA,
                                               int pB, int pAmarok, int pC, const std::string& pDescricaoServico,
                                               int pD, int pPrecoPortal) {
    TextoPorReferencia xml(pXml), chassi(pChassi), texto(pTexto);
    platform::sys::aboutToBlock(platform::sys::Wait::Outside);  // the library asks the portal's web service
    Verifica(Funcao<DLL_ConsultaChassiWebService_VeltraSarvo_t>("DLL_ConsultaChassiWebService_VeltraSarvo")(
        xml.get(), chassi.get(), texto.get(), pA, pB, pAmarok, pC, pDescricaoServico.c_str(), pD, pPrecoPortal));
}

void BibliotecaSarvo::XMLToDataset(std::string& pPacote, const std::string& pXml) {
    TextoPorReferencia pacote(pPacote);
    Verifica(Funcao<DLL_XMLToDataset_VeltraSarvo_t>("DLL_XMLToDataset_VeltraSarvo")(pacote.get(), pXml.c_str()));
}

void BibliotecaSarvo::TestaComunicacao(std::string& pResposta) {
    TextoPorReferencia resposta(pResposta);
    platform::sys::aboutToBlock(platform::sys::Wait::Outside);
    Verifica(Funcao<DLL_TestaComunicacao_VeltraSarvo_t>("DLL_TestaComunicacao_VeltraSarvo")(resposta.get()));
}

void BibliotecaSarvo::Finaliza() { Verifica(Funcao<DLL_Finaliza_VeltraSarvo_t>("DLL_Finaliza_VeltraSarvo")()); }

}  // namespace korvane
