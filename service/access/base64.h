#pragma once
// Base64 of the Basic authorisation header, read the lenient way the service always has.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// Reads the standard alphabet from the start and stops at the first character outside it
// ('=', a blank, a line break, '-' or '_'). The output is (length / 4) * 3 bytes, less one
// for a final '=' and one more for "=="; bytes never decoded stay 0. Unpadded input decodes
// in full, beyond that length.
std::vector<std::uint8_t> DecodeBase64Bytes(std::string_view pTexto);
// The decoded bytes read as UTF-8 (invalid sequences become U+FFFD).
std::string DecodeBase64String(std::string_view pTexto);
// Standard Base64 with '=' padding.
std::string EncodeBase64(std::string_view pBytes);

}  // namespace korvane
