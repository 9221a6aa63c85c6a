// A brief log entry from a request's address and path, whatever their bytes: one line that
// no control character can break, of bounded length, never half a character when the
// request's text was whole UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "web/brief_log.h"
#include "text/encoding.h"

namespace {

constexpr std::size_t kLinhaMaxima = 2 * 4 * korvane::LimiteDeEntradasBreves::kTextoMaximo + 100;

void Confere(const std::string& linha, bool utf8) {
    if (linha.size() > kLinhaMaxima) std::abort();
    for (unsigned char c : linha)
        if (c < 0x20 || c == 0x7F) std::abort();
    if (utf8 && !platform::text::isValidUtf8(linha)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte says where the address ends and the path begins.
    const std::string_view resto(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t corte = std::min<std::size_t>(data[0], resto.size());
    const std::string_view endereco = resto.substr(0, corte);
    const std::string_view caminho = resto.substr(corte);
    const bool utf8 = platform::text::isValidUtf8(endereco) && platform::text::isValidUtf8(caminho);

    korvane::LimiteDeEntradasBreves limite;
    const auto agora = platform::time::DateTime::encodeDateTime(2031, 1, 1, 0, 0, 0);
    for (int k = 0; k <= korvane::LimiteDeEntradasBreves::kEntradasPorMinuto; ++k)
        for (const std::string& linha : limite.Registra(endereco, caminho, korvane::kMotivoTokenInvalido, agora))
            Confere(linha, utf8);
    for (const std::string& linha : limite.Registra(endereco, caminho, korvane::kMotivoSemToken, agora.addMinutes(1)))
        Confere(linha, utf8);
    return 0;
}
