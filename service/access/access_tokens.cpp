// Access tokens: the AES encryption of their own expiry time, checked without stored state.
#include <cctype>
#include <optional>
#include <string_view>

#include "access/aes_cipher.h"
#include "access/base64.h"
#include "build_secrets.h"
#include "data_module.h"
#include "date_routines.h"
#include "time/clock.h"

namespace korvane {

namespace {

// The key is fixed: one cipher per thread spares preparing it on every request.
TAESCipher& CifraDoToken() {
    thread_local TAESCipher cifra(2, secrets::kAesKey);
    return cifra;
}

constexpr std::size_t kMaxSenha = 100;
constexpr int kValidadeMinutos = 60;
// Another instance's clock may run a little ahead of ours; more than this is no token of ours.
constexpr int kFolgaRelogioMinutos = 1;
constexpr std::size_t kDigitosDoToken = 32;
constexpr std::size_t kCaracteresDoCarimbo = 16;  // the first cipher block of the stamp

// Equal texts, in a time that does not depend on where they first differ.
bool IguaisTempoConstante(std::string_view recebido, std::string_view esperado) {
    unsigned diferenca = recebido.size() == esperado.size() ? 0u : 1u;
    for (std::size_t i = 0; i < esperado.size(); ++i) {
        const unsigned char r = i < recebido.size() ? static_cast<unsigned char>(recebido[i]) : 0;
        diferenca |= r ^ static_cast<unsigned char>(esperado[i]);
    }
    return diferenca == 0;
}

int Digitos(std::string_view texto, std::size_t inicio, std::size_t quantos) {
    int valor = 0;
    for (std::size_t i = inicio; i < inicio + quantos; ++i) valor = valor * 10 + (texto[i] - '0');
    return valor;
}

// The expiry a token of ours carries: the 16 characters it decrypts to are all digits and
// form a real moment (year, month, day, hour, minute, second, tens of milliseconds).
std::optional<platform::time::DateTime> ValidadeDoCarimbo(std::string_view texto) {
    if (texto.size() != kCaracteresDoCarimbo) return std::nullopt;
    for (char c : texto)
        if (c < '0' || c > '9') return std::nullopt;
    const int ano = Digitos(texto, 0, 4), mes = Digitos(texto, 4, 2), dia = Digitos(texto, 6, 2);
    const int hora = Digitos(texto, 8, 2), minuto = Digitos(texto, 10, 2), segundo = Digitos(texto, 12, 2);
    if (ano < 1000 || !platform::time::DateTime::isValidDate(ano, mes, dia) || hora > 23 || minuto > 59 || segundo > 59)
        return std::nullopt;
    return platform::time::DateTime::encodeDateTime(ano, mes, dia, hora, minuto, segundo);
}

// The first n characters of UTF-8 text.
std::string PrimeirosCaracteres(const std::string& s, std::size_t n) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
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
    if (doisPontos == std::string::npos) return {};
    std::string usuario = credenciais.substr(0, doisPontos);
    std::string senha = PrimeirosCaracteres(credenciais.substr(doisPontos + 1), kMaxSenha);
    // All three compared every time, each in constant time: the reply's timing tells nothing.
    const bool usuarioOk = IguaisTempoConstante(usuario, secrets::kAuthUser);
    const bool senhaOk = IguaisTempoConstante(senha, secrets::kAuthPassword);
    const bool secretOk = IguaisTempoConstante(pSecret, secrets::kClientSecret);
    if (!(usuarioOk & senhaOk & secretOk)) return {};
    platform::time::DateTime validade = platform::time::currentClock().now().addMinutes(kValidadeMinutos);
    std::string cifra = CifraDoToken().Encrypta(DataHoraParaTextoCompacto(validade));
    return cifra.substr(0, 8) + "-" + cifra.substr(8, 4) + "-" + cifra.substr(12, 4) + "-" + cifra.substr(16, 4) +
           "-" + cifra.substr(20, 12);
}

bool TdmVeltraKorvane::TokenValido(const std::string& pToken) {
    if (IguaisTempoConstante(pToken, secrets::kMasterToken)) return true;
    // Hyphens may stand anywhere and letters in either case, but exactly one cipher block of
    // hexadecimal digits must remain.
    std::string semHifens;
    for (char c : pToken) {
        if (c == '-') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        semHifens += c;
    }
    if (semHifens.size() != kDigitosDoToken) return false;
    const std::optional<platform::time::DateTime> validade = ValidadeDoCarimbo(CifraDoToken().Decrypta(semHifens));
    if (!validade) return false;
    const platform::time::DateTime agora = platform::time::currentClock().now();
    return agora < *validade && *validade <= agora.addMinutes(kValidadeMinutos + kFolgaRelogioMinutos);
}

bool TdmVeltraKorvane::TokenAdminValido(const std::string& pToken) const {
    return IguaisTempoConstante(pToken, secrets::kAdminToken);
}

}  // namespace korvane
