// Access tokens: the AES encryption of their own expiry time, checked without stored state.
#include "base64.h"
#include "build_secrets.h"
#include "data_module.h"
#include "date_routines.h"
#include "time/clock.h"

namespace korvane {

namespace {

// Only this many characters of the supplied password are compared.
constexpr std::size_t kMaxSenha = 100;

// The first n characters of UTF-8 text.
std::string PrimeirosCaracteres(const std::string& s, std::size_t n) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A byte not of the form 10xxxxxx starts a character, and the cut falls at the start of
        // character n + 1. For example, n = 2 on "aéb" cuts at byte 3, giving "aé".
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (count == n) return s.substr(0, i);
            ++count;
        }
    }
    return s;
}

}  // namespace

std::string TdmVeltraKorvane::ValidaUsuarioSenhaSecret(const std::string& pAuth, const std::string& pSecret) {
    if (pAuth.empty() || pSecret.empty()) return {};
    std::string credenciais = DecodeBase64String(pAuth);
    auto doisPontos = credenciais.find(':');
    // The split is at the first ':', so the password may itself contain ':'.
    if (doisPontos == std::string::npos) return {};
    std::string usuario = credenciais.substr(0, doisPontos);
    std::string senha = PrimeirosCaracteres(credenciais.substr(doisPontos + 1), kMaxSenha);
    if (usuario != secrets::kAuthUser || senha != secrets::kAuthPassword || pSecret != secrets::kClientSecret)
        return {};
    platform::time::DateTime validade = platform::time::currentClock().now().addMinutes(60);
    std::string cifra = mAESToken.Encrypta(DataHoraParaTextoCompacto(validade));
    // Only the first 32 hex digits, the first cipher block, go into the token, laid out
    // 8-4-4-4-12.
    return cifra.substr(0, 8) + "-" + cifra.substr(8, 4) + "-" + cifra.substr(12, 4) + "-" + cifra.substr(16, 4) +
           "-" + cifra.substr(20, 12);
}

bool TdmVeltraKorvane::TokenValido(const std::string& pToken) {
    // This is checked first, so the fixed token never goes through decryption.
    if (pToken == secrets::kMasterToken) return true;
    if (pToken.empty()) return false;
    std::string semHifens;
    for (char c : pToken)
        if (c != '-') semHifens += c;
    // Hyphens are dropped wherever they stand. Decrypta reads upper-case digits alike, so case
    // does not matter either.
    platform::time::DateTime validade = TextoISOParaDateTime(mAESToken.Decrypta(semHifens));
    // The comparison is strict: at exactly the expiry time the token is no longer valid.
    return platform::time::currentClock().now() < validade;
}

bool TdmVeltraKorvane::TokenAdminValido(const std::string& pToken) const {
    return pToken == secrets::kAdminToken;
}

}  // namespace korvane
