#include "integration/portal_library.h"

#include <initializer_list>
#include <list>
#include <optional>
#include <stdexcept>
#include <vector>

#include "http/server.h"
#include "integration/portal_settings.h"

namespace korvane {

namespace {

// A service text lent to the library by reference: it reads the current value and writes
// a new one through atribui. A new value longer than the outside-reply limit is not copied:
// the text is left empty and the call is failed once the library has returned (no exception
// may cross the library's frames). It belongs to the call, not to the caller, so a call left
// at the deadline writes only into memory of its own.
class TextoPorReferencia {
public:
    TextoPorReferencia(std::string pValor, std::size_t pTamanhoMaximo)
        : valor_(std::move(pValor)), tamanhoMaximo_(pTamanhoMaximo) {
        texto_.dono = this;
        texto_.atribui = &Atribui;
        Aponta();
    }
    TextoPorReferencia(const TextoPorReferencia&) = delete;
    TextoPorReferencia& operator=(const TextoPorReferencia&) = delete;
    SarvoTexto* get() { return &texto_; }
    bool Excedido() const { return excedido_; }
    std::size_t Limite() const { return tamanhoMaximo_; }
    std::string Valor() && { return std::move(valor_); }

private:
    static void Atribui(SarvoTexto* pTexto, const char* pDados, size_t pTamanho) {
        auto* self = static_cast<TextoPorReferencia*>(pTexto->dono);
        if (pDados && pTamanho > self->tamanhoMaximo_) {
            self->excedido_ = true;
            std::string().swap(self->valor_);
        } else {
            self->valor_.assign(pDados ? pDados : "", pDados ? pTamanho : 0);
        }
        self->Aponta();
    }
    void Aponta() {
        texto_.dados = valor_.data();
        texto_.tamanho = valor_.size();
    }

    std::string valor_;
    std::size_t tamanhoMaximo_;
    bool excedido_ = false;
    SarvoTexto texto_{};
};

// Threads in the library's calls, all objects together, left ones included: as many as the
// host's places for outside calls, so that a hung library holds no more threads than that.
const std::shared_ptr<platform::sys::CallLimit>& LimiteDeChamadas() {
    static const auto limite = std::make_shared<platform::sys::CallLimit>(platform::http::ServerOptions{}.outsidePlaces);
    return limite;
}

}  // namespace

// Everything one call hands the library and gets back from it.
struct BibliotecaSarvo::Chamada {
    std::list<TextoPorReferencia> textos;
    std::list<std::string> entradas;
    std::vector<std::string> mensagens;  // given through the settings object's AddMensagem
    SarvoAplicacao aplicacao{};
    SarvoConexao conexao{};
    std::optional<std::string> erro;     // the library's own, copied on its thread

    TextoPorReferencia& Texto(const std::string& pValor, std::size_t pTamanhoMaximo) {
        return textos.emplace_back(pValor, pTamanhoMaximo);
    }
    const char* Entrada(const char* pTexto) { return pTexto ? entradas.emplace_back(pTexto).c_str() : nullptr; }
    static void Mensagem(SarvoAplicacao* pVisao, const char* pTexto) {
        if (pVisao && pVisao->dono && pTexto) static_cast<Chamada*>(pVisao->dono)->mensagens.emplace_back(pTexto);
    }
};

namespace {

// The library's own error first; then a text it handed back past the limit.
void Verifica(const std::optional<std::string>& pErro, const char* pFuncao = nullptr,
              std::initializer_list<const TextoPorReferencia*> pTextos = {}) {
    if (pErro) throw std::runtime_error(*pErro);
    for (const TextoPorReferencia* texto : pTextos)
        if (texto->Excedido())
            throw std::runtime_error(std::string("Resposta da biblioteca VeltraSarvo (") + pFuncao + ") maior que " +
                                     std::to_string(texto->Limite()) + " bytes (Config/TamanhoMaximoResposta).");
}

}  // namespace

std::shared_ptr<const platform::sys::SharedLibrary> BibliotecaSarvo::Carrega(const std::string& pCaminho) {
    if (pCaminho.empty())
        throw std::runtime_error("Biblioteca VeltraSarvo não configurada (Config/BibliotecaPortal).");
    try {
        return std::make_shared<const platform::sys::SharedLibrary>(pCaminho);
    } catch (const platform::sys::SharedLibraryError& e) {
        throw std::runtime_error(std::string("Não foi possível carregar a biblioteca VeltraSarvo: ") + e.what());
    }
}

BibliotecaSarvo::BibliotecaSarvo(const std::string& pCaminho, std::size_t pTamanhoMaximo,
                                 platform::sys::Deadline pPrazo)
    : biblioteca_(Carrega(pCaminho)), tamanhoMaximo_(pTamanhoMaximo), prazo_(pPrazo), chamadas_(LimiteDeChamadas()) {
    // A left call that returns finishes the library's work on its own thread, as the request
    // would have (it may be called twice).
    chamadas_.whenLeftReturns([biblioteca = biblioteca_] {
        try {
            biblioteca->function<DLL_Finaliza_VeltraSarvo_t>("DLL_Finaliza_VeltraSarvo")();
        } catch (const platform::sys::SharedLibraryError&) {
            // No finish to call.
        }
    });
}

int BibliotecaSarvo::ChamadasPresas() { return LimiteDeChamadas()->left(); }

// A function the library lacks fails the call that needs it, with the loader's reason.
template <typename F>
F BibliotecaSarvo::Funcao(const char* pNome) const {
    try {
        return biblioteca_->function<F>(pNome);
    } catch (const platform::sys::SharedLibraryError& e) {
        throw std::runtime_error(std::string("Função ausente na biblioteca VeltraSarvo: ") + e.what());
    }
}

void BibliotecaSarvo::Chama(const char* pNome, const std::shared_ptr<Chamada>& pChamada,
                            std::function<const char*()> pFuncao) {
    using Outcome = platform::sys::CallThread::Outcome;
    // The call holds the library, so it stays loaded for as long as the call runs.
    const Outcome resultado = chamadas_.run(
        [chamada = pChamada, funcao = std::move(pFuncao), biblioteca = biblioteca_] {
            if (const char* erro = funcao()) chamada->erro = erro;
        },
        prazo_);
    switch (resultado) {
        case Outcome::Returned: return;
        case Outcome::Late:
            throw std::runtime_error(std::string("Biblioteca VeltraSarvo sem resposta em ") + pNome +
                                     " no tempo limite da ação (Config/TempoLimiteAcao).");
        case Outcome::Refused:
            if (chamadas_.left())
                throw std::runtime_error(std::string("Biblioteca VeltraSarvo sem resposta desde a chamada anterior; ") +
                                         pNome + " não foi chamada.");
            throw std::runtime_error("Biblioteca VeltraSarvo sem resposta: " +
                                     std::to_string(LimiteDeChamadas()->running()) + " chamadas em andamento nela, " +
                                     std::to_string(ChamadasPresas()) + " além do prazo; " + pNome + " não foi chamada.");
    }
}

void BibliotecaSarvo::Inicializa(const std::string& pVersao) {
    constexpr const char* kNome = "DLL_Inicializa_VeltraSarvo";
    const auto funcao = Funcao<DLL_Inicializa_VeltraSarvo_t>(kNome);
    auto chamada = std::make_shared<Chamada>();
    const char* versao = chamada->Entrada(pVersao.c_str());
    Chama(kNome, chamada, [funcao, versao] { return funcao(versao); });
    Verifica(chamada->erro);
}

void BibliotecaSarvo::AtualizaTAplicacao(TAplicacao& pAplicacao, SarvoConexao& pConexao) {
    constexpr const char* kNome = "DLL_AtualizaTAplicacao_VeltraSarvo";
    const auto funcao = Funcao<DLL_AtualizaTAplicacao_VeltraSarvo_t>(kNome);
    auto chamada = std::make_shared<Chamada>();
    // The settings object as the library sees it, its texts and messages the call's own.
    SarvoAplicacao& aplicacao = chamada->aplicacao = pAplicacao.Visao();
    aplicacao.Marca = chamada->Entrada(aplicacao.Marca);
    aplicacao.BancoDados = chamada->Entrada(aplicacao.BancoDados);
    aplicacao.dono = chamada.get();
    aplicacao.AddMensagem = &Chamada::Mensagem;
    SarvoConexao& conexao = chamada->conexao = pConexao;
    conexao.BancoDados = chamada->Entrada(conexao.BancoDados);
    conexao.HostName = chamada->Entrada(conexao.HostName);
    conexao.DataBase = chamada->Entrada(conexao.DataBase);
    Chama(kNome, chamada, [funcao, &aplicacao, &conexao] { return funcao(&aplicacao, &conexao); });
    for (const std::string& mensagem : chamada->mensagens) pAplicacao.AddMensagem(mensagem);
    Verifica(chamada->erro);
}

void BibliotecaSarvo::ConsultaChassiWebService(std::string& pXml, std::string& pChassi, std::string& pTexto, int pA,
                                               int pB, int pAmarok, int pC, const std::string& pDescricaoServico,
                                               int pD, int pPrecoPortal) {
    constexpr const char* kNome = "DLL_ConsultaChassiWebService_VeltraSarvo";
    const auto funcao = Funcao<DLL_ConsultaChassiWebService_VeltraSarvo_t>(kNome);
    auto chamada = std::make_shared<Chamada>();
    TextoPorReferencia& xml = chamada->Texto(pXml, tamanhoMaximo_);
    TextoPorReferencia& chassi = chamada->Texto(pChassi, tamanhoMaximo_);
    TextoPorReferencia& texto = chamada->Texto(pTexto, tamanhoMaximo_);
    const char* descricao = chamada->Entrada(pDescricaoServico.c_str());
    Chama(kNome, chamada, [=, &xml, &chassi, &texto] {
        return funcao(xml.get(), chassi.get(), texto.get(), pA, pB, pAmarok, pC, descricao, pD, pPrecoPortal);
    });
    pXml = std::move(xml).Valor();
    pChassi = std::move(chassi).Valor();
    pTexto = std::move(texto).Valor();
    Verifica(chamada->erro, kNome, {&xml, &chassi, &texto});
}

void BibliotecaSarvo::XMLToDataset(std::string& pPacote, const std::string& pXml) {
    constexpr const char* kNome = "DLL_XMLToDataset_VeltraSarvo";
    const auto funcao = Funcao<DLL_XMLToDataset_VeltraSarvo_t>(kNome);
    auto chamada = std::make_shared<Chamada>();
    TextoPorReferencia& pacote = chamada->Texto(pPacote, tamanhoMaximo_);
    const char* xml = chamada->Entrada(pXml.c_str());
    Chama(kNome, chamada, [funcao, &pacote, xml] { return funcao(pacote.get(), xml); });
    pPacote = std::move(pacote).Valor();
    Verifica(chamada->erro, kNome, {&pacote});
}

void BibliotecaSarvo::TestaComunicacao(std::string& pResposta) {
    constexpr const char* kNome = "DLL_TestaComunicacao_VeltraSarvo";
    const auto funcao = Funcao<DLL_TestaComunicacao_VeltraSarvo_t>(kNome);
    auto chamada = std::make_shared<Chamada>();
    TextoPorReferencia& resposta = chamada->Texto(pResposta, tamanhoMaximo_);
    Chama(kNome, chamada, [funcao, &resposta] { return funcao(resposta.get()); });
    pResposta = std::move(resposta).Valor();
    Verifica(chamada->erro, kNome, {&resposta});
}

void BibliotecaSarvo::Finaliza() {
    if (chamadas_.left()) return;
    constexpr const char* kNome = "DLL_Finaliza_VeltraSarvo";
    const auto funcao = Funcao<DLL_Finaliza_VeltraSarvo_t>(kNome);
    auto chamada = std::make_shared<Chamada>();
    Chama(kNome, chamada, [funcao] { return funcao(); });
    Verifica(chamada->erro);
}

}  // namespace korvane
