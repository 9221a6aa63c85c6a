#pragma once
// Free text routines shared by every part of the service. Texts are UTF-8; positions and
// lengths count characters.
#include <string>
#include <string_view>

namespace korvane {

// pTexto with pPreenchimento put in front of it (pTamanho - length of pTexto) times; with
// a one-character fill this pads to pTamanho. A text already as long comes back unchanged.
std::string PreencheEsquerda(std::string_view pPreenchimento, std::string_view pTexto, int pTamanho);

// Field pCampo (from 1) of pTexto split at pDelimitador, or "" when there are fewer fields.
// Only the delimiter separates (blanks stay in the fields); a field that starts with a
// double quote runs to the closing quote, may hold the delimiter and loses its quotes ("" in
// it is one quote). "a=" has two fields, the second empty; "" has none.
std::string CampoDelimitado(int pCampo, std::string_view pTexto, char pDelimitador);

// Occurrences of pCaracter in pTexto.
int ContaCaracter(std::string_view pTexto, char pCaracter);

}  // namespace korvane
