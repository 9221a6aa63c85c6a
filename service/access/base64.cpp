/*
 * Base64 for the Basic authorisation header. A table built at compile time maps each byte back to
 * its 6-bit value, and the decoder feeds those values into a bit accumulator, emitting a byte for
 * every 8 bits gathered. The string decoder passes valid UTF-8 through and rebuilds anything else
 * via UTF-16. The encoder works in groups of three bytes and pads the last group.
 */
#include "access/base64.h"

#include <array>

#include "text/encoding.h"

namespace korvane {

namespace {

constexpr std::string_view kAlfabeto = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int, 256> TabelaReversa() {
    std::array<int, 256> tabela{};
    // -1 marks every byte outside the alphabet, '=' included, and that value is what stops the
    // decoder.
    for (int& v : tabela) v = -1;
    for (std::size_t i = 0; i < kAlfabeto.size(); ++i) tabela[static_cast<unsigned char>(kAlfabeto[i])] = static_cast<int>(i);
    return tabela;
}

constexpr std::array<int, 256> kReversa = TabelaReversa();

}  // namespace

std::vector<std::uint8_t> DecodeBase64Bytes(std::string_view pTexto) {
    std::vector<std::uint8_t> saida;
    if (pTexto.empty()) return saida;
    // For example, "Zm8=" gives 4 / 4 * 3 = 3, less one for the '=', so 2. A lone "=" gives 0 - 1
    // = -1, which is clamped to 0 below.
    long long tamanho = static_cast<long long>(pTexto.size() / 4) * 3;
    if (pTexto.back() == '=') {
        --tamanho;
        if (pTexto.size() >= 2 && pTexto[pTexto.size() - 2] == '=') --tamanho;
    }
    saida.assign(tamanho > 0 ? static_cast<std::size_t>(tamanho) : 0, 0);
    std::uint32_t bits = 0;
    int contagem = 0;
    std::size_t escrito = 0;
    for (char c : pTexto) {
        const int valor = kReversa[static_cast<unsigned char>(c)];
        if (valor < 0) break;
        // Only the low contagem + 8 bits are ever read, so bits shifted off the top do not matter.
        bits = (bits << 6) | static_cast<std::uint32_t>(valor);
        contagem += 6;
        if (contagem >= 8) {
            contagem -= 8;
            const auto byte = static_cast<std::uint8_t>((bits >> contagem) & 0xFF);
            // Input without its padding holds more than the computed length: keep it all.
            if (escrito < saida.size()) saida[escrito] = byte;
            else saida.push_back(byte);
            ++escrito;
        }
    }
    return saida;
}

std::string DecodeBase64String(std::string_view pTexto) {
    const std::vector<std::uint8_t> bytes = DecodeBase64Bytes(pTexto);
    const std::string_view texto(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (platform::text::isValidUtf8(texto)) return std::string(texto);
    // Valid text passes unchanged; only other input takes the UTF-16 round trip.
    return platform::text::utf16ToUtf8(platform::text::utf8ToUtf16(texto));
}

std::string EncodeBase64(std::string_view pBytes) {
    std::string saida;
    saida.reserve((pBytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= pBytes.size(); i += 3) {
        const std::uint32_t n = (static_cast<std::uint8_t>(pBytes[i]) << 16) |
                                (static_cast<std::uint8_t>(pBytes[i + 1]) << 8) | static_cast<std::uint8_t>(pBytes[i + 2]);
        saida.push_back(kAlfabeto[(n >> 18) & 63]);
        saida.push_back(kAlfabeto[(n >> 12) & 63]);
        saida.push_back(kAlfabeto[(n >> 6) & 63]);
        saida.push_back(kAlfabeto[n & 63]);
    }
    const std::size_t resto = pBytes.size() - i;
    if (resto > 0) {
        // With one leftover byte, 'f' (0x66) gives n = 0x660000. Its indices 25 and 32 give "Zg",
        // followed by "==".
        std::uint32_t n = static_cast<std::uint32_t>(static_cast<std::uint8_t>(pBytes[i])) << 16;
        if (resto == 2) n |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(pBytes[i + 1])) << 8;
        saida.push_back(kAlfabeto[(n >> 18) & 63]);
        saida.push_back(kAlfabeto[(n >> 12) & 63]);
        saida.push_back(resto == 2 ? kAlfabeto[(n >> 6) & 63] : '=');
        saida.push_back('=');
    }
    return saida;
}

}  // namespace korvane
