/*
 * AES in code-book mode with no padding over 16-byte blocks. Input text is reduced to the low byte
 * of each UTF-16 unit, zero-padded to whole blocks, and written out as 32 lowercase hex digits per
 * block. Decrypta reverses this, giving one UTF-16 unit per decrypted byte. A cipher context per
 * direction is made on first use and reused afterwards, and the key bytes are wiped when the
 * object is destroyed.
 */
#include "access/aes_cipher.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "text/encoding.h"

namespace korvane {

namespace {

constexpr std::size_t kBloco = 16;
constexpr char16_t kHex[] = u"0123456789abcdef";

// Fetched once: looking the cipher up by name per context is the dearest part of a setup.
const EVP_CIPHER* CifraAes(int pNk) {
    // A failed fetch leaves a null pointer, which Cifra checks before using it.
    static EVP_CIPHER* const aes128 = EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr);
    static EVP_CIPHER* const aes192 = EVP_CIPHER_fetch(nullptr, "AES-192-ECB", nullptr);
    static EVP_CIPHER* const aes256 = EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr);
    switch (pNk) {
        case 4: return aes128;
        case 6: return aes192;
        // Any pNk other than 4 or 6 selects AES-256.
        default: return aes256;
    }
}

// Only the low byte is read; an uppercase letter is first moved to lowercase. For example, 'C'
// becomes 99, and 99 - 87 = 12. Any character outside 0-9 and a-f counts as 0.
int DigitoHex(char16_t pCaractere) {
    if (pCaractere >= u'A' && pCaractere <= u'Z') pCaractere = static_cast<char16_t>(pCaractere + 32);
    const int baixo = pCaractere & 0xFF;
    const int valor = baixo < 58 ? baixo - 48 : baixo - 87;
    return (valor < 0 || valor > 15) ? 0 : valor;
}

}  // namespace

TAESCipher::TAESCipher(int pBits, std::u16string_view pChave) {
    switch (pBits) {
        case 0: Nk = 4; break;
        case 1: Nk = 6; break;
        case 2: Nk = 8; break;
        // Any other pBits leaves Nk untouched here, and Encrypta and Decrypta return empty text
        // while Nk is 0.
        default: return;
    }
    // 16, 24 or 32 key bytes. Each takes the low byte of one UTF-16 unit, and extra units are
    // ignored.
    const std::size_t bytes = 4 * static_cast<std::size_t>(Nk);
    for (std::size_t i = 0; i < bytes && i < pChave.size(); ++i) {
        btChave[i] = static_cast<unsigned char>(pChave[i] & 0xFF);
    }
}

TAESCipher::TAESCipher(int pBits, std::string_view pChave)
    : TAESCipher(pBits, platform::text::utf8ToUtf16(pChave)) {}

TAESCipher::~TAESCipher() {
    EVP_CIPHER_CTX_free(ctxCifra);
    EVP_CIPHER_CTX_free(ctxDecifra);
    OPENSSL_cleanse(btChave, sizeof btChave);
}

// The source loses its contexts, so both destructors never free the same one.
TAESCipher::TAESCipher(TAESCipher&& other) noexcept
    : Nk(other.Nk),
      ctxCifra(std::exchange(other.ctxCifra, nullptr)),
      ctxDecifra(std::exchange(other.ctxDecifra, nullptr)) {
    std::memcpy(btChave, other.btChave, sizeof btChave);
}

TAESCipher& TAESCipher::operator=(TAESCipher&& other) noexcept {
    if (this != &other) {
        EVP_CIPHER_CTX_free(ctxCifra);
        EVP_CIPHER_CTX_free(ctxDecifra);
        Nk = other.Nk;
        std::memcpy(btChave, other.btChave, sizeof btChave);
        ctxCifra = std::exchange(other.ctxCifra, nullptr);
        ctxDecifra = std::exchange(other.ctxDecifra, nullptr);
    }
    return *this;
}

bool TAESCipher::Cifra(const unsigned char* pEntrada, unsigned char* pSaida, bool pEncrypta) {
    // A reference, so a new context is stored in the member and kept for later calls.
    EVP_CIPHER_CTX*& ctx = pEncrypta ? ctxCifra : ctxDecifra;
    if (!ctx) {
        EVP_CIPHER_CTX* novo = EVP_CIPHER_CTX_new();
        const EVP_CIPHER* cifra = CifraAes(Nk);
        if (!novo || !cifra || EVP_CipherInit_ex(novo, cifra, nullptr, btChave, nullptr, pEncrypta ? 1 : 0) != 1 ||
            EVP_CIPHER_CTX_set_padding(novo, 0) != 1) {
            // The member stays null, so the next call tries the setup again.
            EVP_CIPHER_CTX_free(novo);
            return false;
        }
        ctx = novo;
    }
    // Code book mode keeps no state between blocks, so the context serves every call.
    int escritos = 0;
    return EVP_CipherUpdate(ctx, pSaida, &escritos, pEntrada, static_cast<int>(kBloco)) == 1 &&
           escritos == static_cast<int>(kBloco);
}

std::u16string TAESCipher::Encrypta(std::u16string_view pTexto) {
    std::u16string resultado;
    if (Nk == 0 || pTexto.empty()) return resultado;
    // Two hex digits per byte, per started block: 20 units make 2 blocks and 64 digits.
    resultado.reserve((pTexto.size() + kBloco - 1) / kBloco * 2 * kBloco);
    for (std::size_t inicio = 0; inicio < pTexto.size(); inicio += kBloco) {
        unsigned char bloco[kBloco] = {};
        unsigned char saida[kBloco];
        const std::size_t fim = std::min(pTexto.size(), inicio + kBloco);
        for (std::size_t i = inicio; i < fim; ++i) bloco[i - inicio] = static_cast<unsigned char>(pTexto[i] & 0xFF);
        if (!Cifra(bloco, saida, true)) throw std::runtime_error("AES encryption failed");
        for (unsigned char b : saida) {
            resultado.push_back(kHex[b >> 4]);
            resultado.push_back(kHex[b & 0x0F]);
        }
    }
    return resultado;
}

std::string TAESCipher::Encrypta(std::string_view pTexto) {
    const std::u16string hex = Encrypta(platform::text::utf8ToUtf16(pTexto));
    // The hex units are all ASCII, so narrowing them keeps every character.
    return std::string(hex.begin(), hex.end());
}

std::u16string TAESCipher::Decrypta(std::u16string_view pTexto) {
    std::u16string resultado;
    if (Nk == 0 || pTexto.empty()) return resultado;
    const std::size_t grupo = 2 * kBloco;
    resultado.reserve((pTexto.size() + grupo - 1) / grupo * kBloco);
    for (std::size_t inicio = 0; inicio < pTexto.size(); inicio += grupo) {
        const std::u16string_view digitos = pTexto.substr(inicio, grupo);
        unsigned char bloco[kBloco] = {};
        unsigned char saida[kBloco];
        // A short last group leaves its missing bytes zero, and an odd final digit is ignored.
        // With 33 digits, the second group has one digit, so an all-zero block is decrypted.
        for (std::size_t par = 0; 2 * par + 1 < digitos.size(); ++par) {
            bloco[par] = static_cast<unsigned char>(DigitoHex(digitos[2 * par]) * 16 + DigitoHex(digitos[2 * par + 1]));
        }
        if (!Cifra(bloco, saida, false)) throw std::runtime_error("AES decryption failed");
        for (unsigned char b : saida) resultado.push_back(b);
    }
    return resultado;
}

std::string TAESCipher::Decrypta(std::string_view pTexto) {
    return platform::text::utf16ToUtf8(Decrypta(platform::text::utf8ToUtf16(pTexto)));
}

}  // namespace korvane
