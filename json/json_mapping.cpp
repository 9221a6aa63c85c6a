/*
 * Implements the lenient readers of integers, floats and booleans, plus the bool, TDateTime and
 * TGUID conversions that the context constructor registers. A text value is parsed as JSON once
 * and the result is tried again, so the string "12" reads as the integer 12. Dates are written as
 * milliseconds; they are read from milliseconds, from ISO text, or through the context's fallback
 * reader.
 */
#include "json_mapping.h"

namespace jsonobject {

namespace mapping_detail {

// Boolean (when accepted) or integer; a text is read as JSON and, unless that gives a
// text again, taken by the same rule.
bool ReadIntegerLike(const IJsonObject& obj, bool acceptBoolean, std::int64_t& out) {
    // Doubles are not accepted, so 2.0 fails here even though it is whole.
    switch (JsonKindOf(obj)) {
        case stBoolean:
            if (!acceptBoolean) return false;
            out = obj->AsInteger();
            return true;
        case stInt:
            out = obj->RawInt();
            return true;
        case stString: {
            IJsonObject parsed = ParseJsonText(std::u16string_view(obj->RawString()));
            // A text that parses to another text is refused, so unwrapping happens at most once: a
            // string whose content is a quoted "5" fails.
            if (!parsed || IsJsonKind(parsed, stString)) return false;
            return ReadIntegerLike(parsed, acceptBoolean, out);
        }
        default:
            return false;
    }
}

bool ReadFloatLike(const IJsonObject& obj, double& out, Currency* asCurrency) {
    switch (JsonKindOf(obj)) {
        case stDouble:
        case stCurrency:
        case stInt:
            out = obj->AsDouble();
            // When asked, the currency form of the same value is filled alongside the double.
            if (asCurrency) *asCurrency = obj->AsCurrency();
            return true;
        case stString: {
            IJsonObject parsed = ParseJsonText(std::u16string_view(obj->RawString()));
            if (!parsed || IsJsonKind(parsed, stString)) return false;
            return ReadFloatLike(parsed, out, asCurrency);
        }
        default:
            return false;
    }
}

}  // namespace mapping_detail

IJsonObject BooleanToJson(bool b) { return TJsonObject::Create(b); }

bool BooleanFromJson(const IJsonObject& obj, bool& value) {
    switch (JsonKindOf(obj)) {
        case stBoolean:
            value = obj->RawBool();
            return true;
        case stInt:
            // Any nonzero integer is true, unlike the 0-or-1 rule of the bool branch in ReadValue.
            value = obj->RawInt() != 0;
            return true;
        case stString: {
            IJsonObject parsed = ParseJsonText(std::u16string_view(obj->RawString()));
            if (!parsed || IsJsonKind(parsed, stString)) return false;
            return BooleanFromJson(parsed, value);
        }
        default:
            return false;
    }
}

IJsonObject DateTimeToJson(TDateTime d) { return TJsonObject::Create(LocalDateTimeToMillis(d)); }

bool DateTimeFromJson(TJsonRttiContext& ctx, const IJsonObject& obj, TDateTime& value) {
    switch (JsonKindOf(obj)) {
        case stInt:
            value = MillisToLocalDateTime(obj->RawInt());
            return true;
        case stString: {
            std::int64_t ms;
            if (ParseIsoDateTimeMillis(obj->RawString(), ms)) {
                value = MillisToLocalDateTime(ms);
                return true;
            }
            // DateTextReader may be empty; then only integers and ISO text succeed.
            return ctx.DateTextReader && ctx.DateTextReader(obj->RawString(), value);
        }
        default:
            return false;
    }
}

IJsonObject GuidToJson(const TGUID& g) { return TJsonObject::Create(GuidToText(g)); }

bool GuidFromJson(const IJsonObject& obj, TGUID& value) {
    switch (JsonKindOf(obj)) {
        case stNull:
            // Null reads as a default-constructed TGUID instead of failing.
            value = TGUID{};
            return true;
        case stString:
            return ParseGuidText(obj->RawString(), value);
        default:
            return false;
    }
}

// Each registration replaces any earlier entry for its type key. FromJson and WriteValue consult
// these tables before their built-in branches, so these readers and writers take precedence.
TJsonRttiContext::TJsonRttiContext() {
    RegisterFromJson<bool>([](TJsonRttiContext&, const IJsonObject& o, bool& v) { return BooleanFromJson(o, v); });
    RegisterToJson<bool>([](TJsonRttiContext&, const bool& v, const IJsonObject&) { return BooleanToJson(v); });
    RegisterFromJson<TDateTime>(
        [](TJsonRttiContext& c, const IJsonObject& o, TDateTime& v) { return DateTimeFromJson(c, o, v); });
    RegisterToJson<TDateTime>(
        [](TJsonRttiContext&, const TDateTime& v, const IJsonObject&) { return DateTimeToJson(v); });
    RegisterFromJson<TGUID>([](TJsonRttiContext&, const IJsonObject& o, TGUID& v) { return GuidFromJson(o, v); });
    RegisterToJson<TGUID>([](TJsonRttiContext&, const TGUID& v, const IJsonObject&) { return GuidToJson(v); });
}

}  // namespace jsonobject
