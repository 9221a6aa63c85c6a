#pragma once
// The request's reply as the data module writes it (reply_output.h): a long one leaves in
// chunks as it is written.
#include <string>
#include <string_view>

#include "data_module.h"
#include "http/response.h"

namespace korvane {

class SaidaHttp final : public SaidaDeResposta {
public:
    // With a version, the reply's object ends with the "DSversion" member as
    // TWM::AdicionaVersao puts it: the closing brace written last is held back until Encerra.
    explicit SaidaHttp(platform::http::Response& rs, std::string_view versao = {});
    void Escreve(std::string_view pTexto) override;
    bool Descarta() override;
    // Whether anything was written since the start or the last Descarta.
    bool Usada() const { return usada_; }
    // The version member and the brace held back, when there are.
    void Encerra();

private:
    platform::http::Response& rs_;
    std::string versao_;
    bool usada_ = false;
    bool chaveRetida_ = false;
    bool soAbertura_ = false;  // what left so far, the brace held back aside, is "{"
};

}  // namespace korvane
