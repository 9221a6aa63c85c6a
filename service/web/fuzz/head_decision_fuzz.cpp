// The decision about a request's body taken from its header, before the host reads the body:
// any method, path and Token header must end in reading, dropping or answering, never a
// crash; an answer is the very reply the action gives once its body has come; reading and
// dropping run nothing and reply nothing. The first byte picks the method and whether the
// token is ours; the rest is the path, a line feed, the token.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

#include "build_secrets.h"
#include "web/fuzz/settings_folder.h"
#include "web/web_module.h"

namespace {

using Corpo = platform::http::HeadVerdict::Body;

void Exige(bool condicao) {
    if (!condicao) std::abort();
}

const std::string& Pasta() { return korvane::fuzz::PastaDoAlvo(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const char* const kMetodos[] = {"GET", "POST", "PUT", "DELETE"};
    const std::string_view resto(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto quebra = resto.find('\n');
    korvane::Request rq;
    rq.method = kMetodos[data[0] % 4];
    rq.path = std::string(resto.substr(0, quebra));
    const std::string token = quebra == std::string_view::npos ? std::string() : std::string(resto.substr(quebra + 1));
    switch (data[0] / 4 % 3) {
        case 0: rq.headers = {{"Token", token}}; break;
        case 1: rq.headers = {{"Token", korvane::secrets::kMasterToken}}; break;
        default: rq.headers = {{"Token", korvane::secrets::kAdminToken}}; break;
    }

    korvane::Response rs;
    const platform::http::HeadVerdict decisao = korvane::DecisaoDoCorpo(Pasta(), rq, rs);
    Exige(decisao.maxBodyBytes == 0 || decisao.maxBodyBytes == korvane::kMaiorCorpoJson);
    if (decisao.body != Corpo::Answer) {
        Exige(rs.content.empty() && rs.status == 200);
        Exige(decisao.body == Corpo::Read || decisao.maxBodyBytes == 0);
        return 0;
    }
    // The action answered from the header needs a token, and gives the same once its body came.
    const korvane::Variante variante = korvane::EscolheAcao(rq.method, rq.path).variante;
    Exige(variante != korvane::Variante::Informacao && variante != korvane::Variante::Versao &&
          variante != korvane::Variante::Auth);
    korvane::Request comCorpo = rq;
    comCorpo.body = "{\"a\":1}";
    korvane::Response depois;
    korvane::TWM(Pasta()).Despacha(comCorpo, depois);
    Exige(depois.status == rs.status && depois.content == rs.content);
    return 0;
}
