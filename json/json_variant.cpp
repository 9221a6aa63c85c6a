/*
 * Turns Variant values into text and into JSON objects, choosing the conversion from the variant
 * type tag.
 */
#include "json_variant.h"

#include "json_text.h"

namespace jsonobject {

// Numbers go through the same DoubleToText and CurrencyToText helpers the writer uses, widened
// byte by byte to UTF-16. Any tag not listed prints FInt in decimal.
std::u16string Variant::ToText() const {
    switch (FType) {
        case varEmpty:
        case varNull: return std::u16string();
        case varOleStr:
        case varString:
        case varUString: return FText;
        // Booleans come out capitalised, unlike JSON true and false.
        case varBoolean: return FInt ? u"True" : u"False";
        case varSingle:
        case varDouble:
        case varDate: {
            std::string s = DoubleToText(FDouble);
            return std::u16string(s.begin(), s.end());
        }
        case varCurrency: {
            std::string s = CurrencyToText(Currency::FromRaw(FInt));
            return std::u16string(s.begin(), s.end());
        }
        default: {
            std::string s = std::to_string(FInt);
            return std::u16string(s.begin(), s.end());
        }
    }
}

// Each integer tag first narrows FInt to its own width and signedness, then widens the result to
// int64. So varSmallint holding 0xFFFF becomes -1, while varWord holding 0xFFFF becomes 65535.
IJsonObject VariantToJson(const Variant& v) {
    switch (v.VarType()) {
        case varEmpty:
        case varNull: return nullptr;
        case varSmallint: return TJsonObject::Create(static_cast<std::int64_t>(static_cast<std::int16_t>(v.IntValue())));
        case varInteger: return TJsonObject::Create(static_cast<std::int64_t>(static_cast<std::int32_t>(v.IntValue())));
        case varShortInt: return TJsonObject::Create(static_cast<std::int64_t>(static_cast<std::int8_t>(v.IntValue())));
        case varByte: return TJsonObject::Create(static_cast<std::int64_t>(static_cast<std::uint8_t>(v.IntValue())));
        case varWord: return TJsonObject::Create(static_cast<std::int64_t>(static_cast<std::uint16_t>(v.IntValue())));
        case varLongWord: return TJsonObject::Create(static_cast<std::int64_t>(static_cast<std::uint32_t>(v.IntValue())));
        case varInt64: return TJsonObject::Create(v.IntValue());
        case varSingle:
        case varDouble: return TJsonObject::Create(v.DoubleValue());
        case varCurrency: return TJsonObject::CreateCurrency(Currency::FromRaw(v.IntValue()));
        // Dates are kept as a double in FDouble and written as milliseconds through
        // LocalDateTimeToMillis.
        case varDate: return TJsonObject::Create(LocalDateTimeToMillis(TDateTime{v.DoubleValue()}));
        case varBoolean: return TJsonObject::Create(v.IntValue() != 0);
        case varOleStr:
        case varString:
        case varUString: return TJsonObject::Create(v.TextValue());
        // Any tag not listed, such as varUInt64, varDispatch or varVariant, throws instead of
        // being written.
        default:
            throw UnsupportedVariantError("Unsuported variant data type: " + std::to_string(v.VarType()));
    }
}

}  // namespace jsonobject
