#include "integration/portal_library.h"

#include <initializer_list>
#include <stdexcept>

#include "integration/portal_settings.h"
#include "sys/blocking_call.h"

namespace korvane {

namespace {

// A service text lent to the library by reference: it reads the current value and writes
// a new one through atribui. A new value longer than the outside-reply limit is not copied:
// the text is left empty and the call is failed once the library has returned (no exception
// may cross the library's frames).
class TextoPorReferencia {
public:
    TextoPorReferencia(std::string& pDestino, std::size_t pTamanhoMaximo)
        : destino_(pDestino), tamanhoMaximo_(pTamanhoMaximo) {
        texto_.dono = this;
        texto_.atribui = &Atribui;
        Aponta();
    }
    SarvoTexto* get() { return &texto_; }
    bool Excedido() const { return excedido_; }
    std::size_t Limite() const { return tamanhoMaximo_; }

private:
    static void Atribui(SarvoTexto* pTexto, const char* pDados, size_t pTamanho) {
        auto* self = static_cast<TextoPorReferencia*>(pTexto->dono);
        if (pDados && pTamanho > self->tamanhoMaximo_) {
            self->excedido_ = true;
            std::string().swap(self->destino_);
        } else {
            self->destino_.assign(pDados ? pDados : "", pDados ? pTamanho : 0);
        }
        self->Aponta();
    }
    void Aponta() {
        texto_.dados = destino_.data();
        texto_.tamanho = destino_.size();
    }

    std::string& destino_;
    std::size_t tamanhoMaximo_;
    bool excedido_ = false;
    SarvoTexto texto_{};
};

// The library's own error first; then a text it handed back past the limit.
void Verifica(const char* pErro, const char* pFuncao = nullptr,
              std::initializer_list<const TextoPorReferencia*> pTextos = {}) {
    if (pErro) throw std::runtime_error(pErro);
    for (const TextoPorReferencia* texto : pTextos)
        if (texto->Excedido())
            throw std::runtime_error(std::string("Resposta da biblioteca VeltraSarvo (") + pFuncao + ") maior que " +
                                     std::to_string(texto->Limite()) + " bytes (Config/TamanhoMaximoResposta).");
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

BibliotecaSarvo::BibliotecaSarvo(const std::string& pCaminho, std::size_t pTamanhoMaximo)
    : biblioteca_(Carrega(pCaminho)), tamanhoMaximo_(pTamanhoMaximo) {}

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
    constexpr const char* kNome = "DLL_ConsultaChassiWebService_VeltraSarvo";
    TextoPorReferencia xml(pXml, tamanhoMaximo_), chassi(pChassi, tamanhoMaximo_), texto(pTexto, tamanhoMaximo_);
    platform::sys::aboutToBlock(platform::sys::Wait::Outside);  // the library asks the portal's web service
    Verifica(Funcao<DLL_ConsultaChassiWebService_VeltraSarvo_t>(kNome)(xml.get(), chassi.get(), texto.get(), pA, pB,
                                                                      pAmarok, pC, pDescricaoServico.c_str(), pD,
                                                                      pPrecoPortal),
             kNome, {&xml, &chassi, &texto});
}

void BibliotecaSarvo::XMLToDataset(std::string& pPacote, const std::string& pXml) {
    constexpr const char* kNome = "DLL_XMLToDataset_VeltraSarvo";
    TextoPorReferencia pacote(pPacote, tamanhoMaximo_);
    Verifica(Funcao<DLL_XMLToDataset_VeltraSarvo_t>(kNome)(pacote.get(), pXml.c_str()), kNome, {&pacote});
}

void BibliotecaSarvo::TestaComunicacao(std::string& pResposta) {
    constexpr const char* kNome = "DLL_TestaComunicacao_VeltraSarvo";
    TextoPorReferencia resposta(pResposta, tamanhoMaximo_);
    platform::sys::aboutToBlock(platform::sys::Wait::Outside);
    Verifica(Funcao<DLL_TestaComunicacao_VeltraSarvo_t>(kNome)(resposta.get()), kNome, {&resposta});
}

void BibliotecaSarvo::Finaliza() { Verifica(Funcao<DLL_Finaliza_VeltraSarvo_t>("DLL_Finaliza_VeltraSarvo")()); }

}  // namespace korvane
