#pragma once
// GUIDs as dashed hexadecimal text.
#include <cstdint>
#include <string>
#include <string_view>

namespace jsonobject {

struct TGUID {
    std::uint32_t D1 = 0;
    std::uint16_t D2 = 0;
    std::uint16_t D3 = 0;
    std::uint8_t D4[8] = {};
    friend bool operator==(const TGUID&, const TGUID&) = default;
};

// 8-4-4-4-12 upper-case hexadecimal digits, no braces.
std::u16string GuidToText(const TGUID& g);
// Blanks around it, optional braces, dashes between all groups or none, either case.
bool ParseGuidText(std::u16string_view text, TGUID& g);

}  // namespace jsonobject
