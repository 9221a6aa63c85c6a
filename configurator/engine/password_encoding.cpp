/*
 * Encodes and decodes the administrator's password as standard Base64 of the password followed by
 * kSufixoSenha. The encoder is a hand-written loop over the 64-character alphabet; the decoder
 * accumulates 6-bit values and strips every occurrence of the suffix it finds.
 */
#include "password_encoding.h"

#include <cstdint>

namespace korvane::configurador {

namespace {

constexpr char kAlfabeto[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of kAlfabeto: a character's 6-bit value, or -1 for any other character, '='
// included. The decoder takes -1 as the end of its input.
int ValorBase64(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string CodificaSenhaIIS(std::string_view senha) {
    const std::string bytes = std::string(senha) + kSufixoSenha;
    std::string saida;
    // Every 3 bytes become 4 characters, and a partial group is padded to 4. For example, 5 bytes
    // reserve (5 + 2) / 3 * 4 = 8.
    saida.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // This loop handles whole groups of three only; the condition i + 2 < size leaves a tail of 0
    // to 2 bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t n = (static_cast<std::uint8_t>(bytes[i]) << 16) |
                                (static_cast<std::uint8_t>(bytes[i + 1]) << 8) | static_cast<std::uint8_t>(bytes[i + 2]);
        saida += kAlfabeto[(n >> 18) & 63];
        saida += kAlfabeto[(n >> 12) & 63];
        saida += kAlfabeto[(n >> 6) & 63];
        saida += kAlfabeto[n & 63];
    }
    // resto is 0, 1 or 2. One byte gives two characters and "=="; two bytes give three characters
    // and "=".
    const std::size_t resto = bytes.size() - i;
    if (resto > 0) {
        std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (resto == 2) n |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        saida += kAlfabeto[(n >> 18) & 63];
        saida += kAlfabeto[(n >> 12) & 63];
        saida += resto == 2 ? kAlfabeto[(n >> 6) & 63] : '=';
        saida += '=';
    }
    return saida;
}

std::string DecodificaSenhaIIS(std::string_view texto) {
    std::string bytes;
    std::uint32_t acumulado = 0;
    int bits = 0;
    for (const char c : texto) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        const int valor = ValorBase64(c);
        if (valor < 0) break;
        acumulado = (acumulado << 6) | static_cast<std::uint32_t>(valor);
        bits += 6;
        // Whenever 8 bits are pending, one byte is emitted, leaving 0, 2, 4 or 6 bits. Older bits
        // shift out of the top of the 32-bit value, and the mask keeps only the byte just
        // completed.
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((acumulado >> bits) & 0xFF);
        }
    }
    const std::string sufixo = kSufixoSenha;
    // After each removal the search resumes at the removal point.
    for (std::size_t pos = bytes.find(sufixo); pos != std::string::npos; pos = bytes.find(sufixo, pos))
        bytes.erase(pos, sufixo.size());
    return bytes;
}

}  // namespace korvane::configurador
