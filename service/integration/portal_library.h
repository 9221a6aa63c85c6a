#pragma once
// The portal library loaded from its path, its six functions called with the service's
// own texts. Each function is bound by name on its first call; a missing library or
// function, every error the library reports, and a text it hands back longer than the
// outside-reply limit, are thrown as std::runtime_error.
//
// Every call is a wait on something outside: it runs on a thread of the object's own (all
// its calls on the same one, as the library expects) while the request waits for it up to
// the action's deadline, holding an outside place instead of its database place. A call not
// back by then fails the request's call and is left to its thread, which finishes the
// library's work once the call returns; later calls of the object fail at once. No more calls
// are in the library at once, left ones included, than the host has outside places: past
// that a call fails at once.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "portal_library_abi.h"
#include "sys/call_thread.h"
#include "sys/shared_library.h"

namespace korvane {

class TAplicacao;

class BibliotecaSarvo {
public:
    // Loads the library; an empty path means the settings name none. A text the library
    // hands back (the portal's XML, the data packet, the test answer) longer than
    // pTamanhoMaximo bytes is not taken: the call fails as an outside reply past the limit.
    // pPrazo: when every call must have returned (none: no limit).
    BibliotecaSarvo(const std::string& pCaminho, std::size_t pTamanhoMaximo,
                    platform::sys::Deadline pPrazo = std::nullopt);

    void Inicializa(const std::string& pVersao);
    void AtualizaTAplicacao(TAplicacao& pAplicacao, SarvoConexao& pConexao);
    void ConsultaChassiWebService(std::string& pXml, std::string& pChassi, std::string& pTexto, int pA, int pB,
                                  int pAmarok, int pC, const std::string& pDescricaoServico, int pD,
                                  int pPrecoPortal);
    void XMLToDataset(std::string& pPacote, const std::string& pXml);
    void TestaComunicacao(std::string& pResposta);
    // After a call that was left, does nothing: the library's thread finishes when it can.
    void Finaliza();

    // Calls left in the library that have not returned yet, all objects together.
    static int ChamadasPresas();

private:
    struct Chamada;
    static std::shared_ptr<const platform::sys::SharedLibrary> Carrega(const std::string& pCaminho);
    template <typename F>
    F Funcao(const char* pNome) const;
    // Runs pFuncao on the library's thread; throws when it is late or refused.
    void Chama(const char* pNome, const std::shared_ptr<Chamada>& pChamada, std::function<const char*()> pFuncao);
    std::shared_ptr<const platform::sys::SharedLibrary> biblioteca_;  // also held by each call under way
    std::size_t tamanhoMaximo_;
    platform::sys::Deadline prazo_;
    platform::sys::CallThread chamadas_;
};

}  // namespace korvane
