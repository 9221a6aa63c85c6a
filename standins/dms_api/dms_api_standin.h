#pragma once
// A stand-in for the DMS REST API on loopback: client-credentials tokens, the partnership
// login, the payment module, and any other function answered as a test scripts it (by
// default with a small JSON echo of the call, or one answer for all of them). HTTPS with a
// self-signed certificate made at start-up unless asked for plain HTTP.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "httpc/testing/loopback_server.h"

namespace standins {

struct UsuarioApi {
    std::string login;
    std::string senha;
};

struct OpcoesDmsApi {
    std::vector<UsuarioApi> usuarios;  // accepted by /token and by the partnership login
    bool tls = true;
    std::string pasta;                 // where the certificate is written (TLS)
    int expiraEm = 3600;               // expires_in of the tokens, seconds
    std::uint16_t porta = 0;
    int threads = 32;
    bool registra = true;              // keep every request for the tests
};

class DmsApiStandin {
public:
    // The API's functions live under this path of the server.
    static constexpr const char* kPrefixo = "/VeltraDMS";

    explicit DmsApiStandin(OpcoesDmsApi opcoes);
    ~DmsApiStandin();

    // Base URL of the API, e.g. https://localhost:4431/VeltraDMS.
    std::string UrlBase() const;
    // PEM certificate to trust ("" over plain HTTP).
    const std::string& ArquivoCertificado() const { return sPvCertificado; }

    // Answers the function at caminho (path after the prefix, with its query when given)
    // with this status and body, after atraso, declared as tipo.
    void Responde(const std::string& caminho, int status, std::string corpo,
                  std::chrono::milliseconds atraso = std::chrono::milliseconds(0),
                  std::string tipo = "application/json; charset=utf-8");
    // Answers caminho with "[0,0,0,..." of bytes bytes, sent as it is read (chunked, or with
    // its length announced up front); BytesEmFluxo() counts what was handed to the socket.
    void RespondeEmFluxo(const std::string& caminho, std::uint64_t bytes, bool anunciaTamanho);
    std::uint64_t BytesEmFluxo() const { return bytesEmFluxo_.load(); }
    // The function at caminho answers as it did before it was scripted.
    void DesfazRoteiro(const std::string& caminho);
    // Every function without a script or an answer of its own answers this status and body,
    // whatever the body is (an API answering badly); DesfazDemais brings the echo back.
    void RespondeDemais(int status, std::string corpo, std::string tipo = "application/json; charset=utf-8");
    void DesfazDemais();
    // Every answer, scripted or not, waits this long first (a slow API).
    void AtrasaTudo(std::chrono::milliseconds atraso);
    // Answers caminho with this redirect status to destino (any URL, another server's too).
    void Redireciona(const std::string& caminho, int status, const std::string& destino);
    // Tokens issued so far are refused from now on (the API lost them).
    void RevogaTokens();
    int TokensEmitidos() const;
    // Requests received, the prefix removed from their URIs.
    std::vector<platform::httpc::testing::Received> Recebidas() const;
    void LimpaRecebidas();

private:
    void Atende(const platform::httpc::testing::Received& in, platform::httpc::testing::Reply& out);
    void Fluxo(platform::httpc::testing::Reply& out, std::uint64_t total, bool anunciaTamanho);
    bool UsuarioValido(const std::string& login, const std::string& senha) const;
    std::string EmiteToken();
    bool TokenValido(const std::string& autorizacao) const;

    struct Roteiro {
        int status;
        std::string corpo;
        std::chrono::milliseconds atraso;
        std::string tipo;
        std::string destino;          // Location of a redirect
        std::uint64_t fluxo = 0;      // streamed body of this many bytes
        bool anunciaTamanho = false;
    };
    // Answers as the script says.
    void Segue(const Roteiro& roteiro, platform::httpc::testing::Reply& out);

    OpcoesDmsApi opcoes_;
    std::string sPvCertificado;
    mutable std::mutex mutex_;
    std::map<std::string, Roteiro> roteiros_;
    Roteiro demais_{0, {}, {}, {}, {}, 0, false};  // status 0: the echo
    std::set<std::string> tokens_;
    int emitidos_ = 0;
    bool parando_ = false;
    std::chrono::milliseconds atrasoGeral_{0};
    std::atomic<std::uint64_t> bytesEmFluxo_{0};
    std::condition_variable acorda_;
    std::unique_ptr<platform::httpc::testing::LoopbackServer> servidor_;
};

}  // namespace standins
