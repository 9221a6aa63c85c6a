#include "text_routines.h"

#include <algorithm>

namespace korvane {

namespace {

std::size_t characterCount(std::string_view utf8) {
    std::size_t count = 0;
    for (char c : utf8) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

// A field that starts with a quote: text up to the closing quote, "" read as one quote. An
// unclosed quote takes the rest of the text. pos starts on the opening quote and ends past
// the closing one.
std::string quotedField(std::string_view text, std::size_t& pos) {
    std::string field;
    ++pos;
    while (pos < text.size()) {
        const char c = text[pos++];
        if (c != '"') {
            field.push_back(c);
        } else if (pos < text.size() && text[pos] == '"') {
            field.push_back('"');
            ++pos;
        } else {
            break;
        }
    }
    return field;
}

}  // namespace

std::string PreencheEsquerda(std::string_view pPreenchimento, std::string_view pTexto, int pTamanho) {
    const auto length = static_cast<long long>(characterCount(pTexto));
    std::string result;
    for (long long i = length; i < pTamanho; ++i) result.append(pPreenchimento);
    result.append(pTexto);
    return result;
}

std::string CampoDelimitado(int pCampo, std::string_view pTexto, char pDelimitador) {
    // The reader stops at a NUL character, as the platform's does.
    pTexto = pTexto.substr(0, pTexto.find('\0'));
    int index = 0;
    std::size_t pos = 0;
    while (pos < pTexto.size()) {
        std::string field;
        if (pTexto[pos] == '"') {
            // Text between the closing quote and the next delimiter starts a field of its own.
            field = quotedField(pTexto, pos);
        } else {
            const std::size_t end = std::min(pTexto.find(pDelimitador, pos), pTexto.size());
            field.assign(pTexto.substr(pos, end - pos));
            pos = end;
        }
        if (++index == pCampo) return field;
        if (pos < pTexto.size() && pTexto[pos] == pDelimitador) {
            ++pos;
            // A delimiter at the very end leaves one empty field after it.
            if (pos == pTexto.size() && ++index == pCampo) return {};
        }
    }
    return {};
}

int ContaCaracter(std::string_view pTexto, char pCaracter) {
    int count = 0;
    for (char c : pTexto) {
        if (c == pCaracter) ++count;
    }
    return count;
}

}  // namespace korvane
