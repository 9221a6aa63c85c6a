/*
 * Maps JSON values to and from C++ values whose types are chosen at compile time. TJsonRttiContext
 * first looks up a reader or writer registered under JsonTypeKey for the type. Otherwise it falls
 * to ReadValue or WriteValue, whose if constexpr chains handle scalars, strings, Variant,
 * containers, bitsets, shared instances and described records. Described types are walked by
 * JsonForEachField through the visitor the macros generate. Reads and writes share one depth
 * counter checked against kMaxWalkDepth. Writing also keeps an index of instances already written
 * and a stack of those in progress, to share repeated instances and cut cycles.
 */
#pragma once
// Mapping between JSON values and typed program values. A type takes part by listing its
// fields with JSON_FIELDS (inside the type) or JSON_DESCRIBE (outside, at global scope);
// members are named after the fields. A described type held by value maps as a record,
// held by std::shared_ptr as an object instance (nullptr is "no instance").
#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "json_datetime.h"
#include "json_foreach.h"
#include "json_guid.h"
#include "json_object.h"
#include "json_parser.h"
#include "json_text.h"
#include "json_variant.h"

// JSONOBJECT_U receives the stringised field name and JSONOBJECT_U2 pastes u onto it. So
// JSONOBJECT_FIELD_(age) becomes the call v_(u"age", self_.age).
#define JSONOBJECT_U2(s) u##s
#define JSONOBJECT_U(s) JSONOBJECT_U2(s)
#define JSONOBJECT_FIELD_(f) v_(JSONOBJECT_U(#f), self_.f);

// Inside a struct or class: JSON_FIELDS(field1, field2, ...), in declaration order.
#define JSON_FIELDS(...)                                              \
    using JsonDescribedTag = void;                                    \
    template <class Self_, class V_>                                  \
    static void JsonDescribe(Self_& self_, V_&& v_) {                 \
        JSONOBJECT_FOR_EACH(JSONOBJECT_FIELD_, __VA_ARGS__)           \
    }

// At global scope, for a type that cannot carry JSON_FIELDS.
#define JSON_DESCRIBE(Type, ...)                                      \
    namespace jsonobject {                                            \
    template <>                                                       \
    struct JsonDescribeTraits<Type> {                                 \
        static constexpr bool kDescribed = true;                      \
        template <class Self_, class V_>                              \
        static void Describe(Self_& self_, V_&& v_) {                 \
            JSONOBJECT_FOR_EACH(JSONOBJECT_FIELD_, __VA_ARGS__)       \
        }                                                             \
    };                                                                \
    }

namespace jsonobject {

// The primary template marks a type as not described; JSON_DESCRIBE specialises it with a Describe
// function.
template <class T>
struct JsonDescribeTraits {
    static constexpr bool kDescribed = false;
};

// A type counts as described when JSON_FIELDS put its tag inside it or when JSON_DESCRIBE
// specialised its traits.
template <class T>
concept JsonIntrusive = requires { typename T::JsonDescribedTag; };
template <class T>
concept JsonDescribed = JsonIntrusive<T> || JsonDescribeTraits<T>::kDescribed;

template <class T, class V>
void JsonForEachField(T& self, V&& v) {
    using Plain = std::remove_const_t<T>;
    // Const is stripped so that a const instance still finds its description; the visitor then
    // receives const fields.
    if constexpr (JsonIntrusive<Plain>) Plain::JsonDescribe(self, v);
    else JsonDescribeTraits<Plain>::Describe(self, v);
}

// Declared range of an enumeration; specialise for enumerations whose values are not the
// whole underlying range.
template <class E>
struct JsonEnumRange {
    static constexpr std::int64_t kMin = static_cast<std::int64_t>(std::numeric_limits<std::underlying_type_t<E>>::min());
    // The maximum is capped at INT64_MAX so that a 64-bit unsigned underlying type still fits the
    // int64 range. For an unsigned 8-bit type the range is 0 to 255.
    static constexpr std::int64_t kMax = static_cast<std::int64_t>(
        std::min<std::uint64_t>(std::numeric_limits<std::underlying_type_t<E>>::max(), INT64_MAX));
};

// Text that keeps a string or Variant field out of the JSON written for an object.
inline constexpr std::u16string_view kNaoGerarJson = u"NaoGerarJson";

template <class T>
const void* JsonTypeKey() {
    // Each instantiation owns its own static, so the static's address is a distinct per-type key
    // that needs no RTTI.
    static const char key = 0;
    return &key;
}

class TJsonRttiContext;

namespace mapping_detail {
// These traits pick the container branches of ReadValue and WriteValue and name their element
// types. kUnsupported depends on its type parameter, so the static_asserts in the last branches
// fire only when those branches are instantiated.
template <class T> struct IsSharedPtr : std::false_type {};
template <class T> struct IsSharedPtr<std::shared_ptr<T>> : std::true_type { using Elem = T; };
template <class T> struct IsVector : std::false_type {};
template <class T, class A> struct IsVector<std::vector<T, A>> : std::true_type { using Elem = T; };
template <class T> struct IsStdArray : std::false_type {};
template <class T, std::size_t N> struct IsStdArray<std::array<T, N>> : std::true_type {
    using Elem = T;
    static constexpr std::size_t kSize = N;
};
template <class T> struct IsBitset : std::false_type {};
template <std::size_t N> struct IsBitset<std::bitset<N>> : std::true_type { static constexpr std::size_t kSize = N; };
template <class> inline constexpr bool kUnsupported = false;

bool ReadIntegerLike(const IJsonObject& obj, bool acceptBoolean, std::int64_t& out);
bool ReadFloatLike(const IJsonObject& obj, double& out, Currency* asCurrency);
}  // namespace mapping_detail

class TJsonRttiContext {
public:
    using TSerialFromJson = std::function<bool(TJsonRttiContext&, const IJsonObject&, void*)>;
    using TSerialToJson = std::function<IJsonObject(TJsonRttiContext&, const void*, const IJsonObject& index)>;

    // Registers the readers and writers of bool, TDateTime and TGUID.
    TJsonRttiContext();

    // Keyed by JsonTypeKey<T>(). Entries take the value through void*, and the wrappers made by
    // RegisterFromJson and RegisterToJson cast it back to T.
    std::unordered_map<const void*, TSerialFromJson> SerialFromJson;
    std::unordered_map<const void*, TSerialToJson> SerialToJson;
    // Last fallback for date texts that are not ISO 8601.
    std::function<bool(std::u16string_view, TDateTime&)> DateTextReader = HostTextToDateTime;

    template <class T>
    void RegisterFromJson(std::function<bool(TJsonRttiContext&, const IJsonObject&, T&)> f) {
        // The wrapper captures f by value and restores the static type, so callers must pass a
        // pointer to a real T.
        SerialFromJson[JsonTypeKey<T>()] = [f](TJsonRttiContext& c, const IJsonObject& o, void* v) {
            return f(c, o, *static_cast<T*>(v));
        };
    }
    template <class T>
    void RegisterToJson(std::function<IJsonObject(TJsonRttiContext&, const T&, const IJsonObject&)> f) {
        SerialToJson[JsonTypeKey<T>()] = [f](TJsonRttiContext& c, const void* v, const IJsonObject& index) {
            return f(c, *static_cast<const T*>(v), index);
        };
    }

    // Reads obj (possibly no value) into value as a value of type T.
    template <class T>
    bool FromJson(const IJsonObject& obj, T& value);
    // Writes value; index records the instances already written (address text -> JSON).
    template <class T>
    IJsonObject ToJson(const T& value, const IJsonObject& index);

    // Fills an existing instance field by field, stopping at the first failure.
    template <class T>
    bool FillObject(const IJsonObject& obj, T& instance);
    // Describes an instance as a JSON object (shared instances share their JSON object).
    template <class T>
    IJsonObject WriteObject(const T& instance, const IJsonObject& index);

private:
    template <class T>
    bool ReadValue(const IJsonObject& obj, T& value);
    template <class T>
    IJsonObject WriteValue(const T& value, bool& cut);

    // FIndex is the index of the current ToJson or WriteObject call. FDepth counts nested reads
    // and writes together.
    IJsonObject FIndex;
    std::vector<const void*> FActive;  // instances being written, to cut cycles
    int FDepth = 0;
};

// ---- reading ----

template <class T>
bool TJsonRttiContext::FromJson(const IJsonObject& obj, T& value) {
    // Past kMaxWalkDepth the read fails instead of recursing further.
    if (FDepth > kMaxWalkDepth) return false;
    ++FDepth;
    bool ok;
    auto it = SerialFromJson.find(JsonTypeKey<T>());
    if (it != SerialFromJson.end()) {
        // A registered reader starts from a default T, so any part it does not set is not left
        // over from earlier contents.
        value = T{};
        ok = it->second(*this, obj, &value);
    } else {
        ok = ReadValue(obj, value);
    }
    --FDepth;
    return ok;
}

template <class T>
bool TJsonRttiContext::FillObject(const IJsonObject& obj, T& instance) {
    if (!IsJsonKind(obj, stObject)) return false;
    TJsonTableString* tbl = obj->AsObject();
    bool ok = true;
    // Each field is read into a fresh default value and moved in only on success. So a failing
    // field keeps its old value, earlier fields keep their new values, and later fields are
    // skipped.
    JsonForEachField(instance, [&](const char16_t* name, auto& field) {
        if (!ok) return;
        std::decay_t<decltype(field)> fresh{};
        if (FromJson(tbl->GetO(name), fresh)) field = std::move(fresh);
        else ok = false;
    });
    return ok;
}

template <class T>
bool TJsonRttiContext::ReadValue(const IJsonObject& obj, T& value) {
    using namespace mapping_detail;
    const TJsonType kind = JsonKindOf(obj);
    if constexpr (std::is_same_v<T, IJsonObject>) {
        // When no value is present, the result is a new null object rather than an empty handle.
        value = obj ? obj : TJsonObject::Create(stNull);
        return true;
    } else if constexpr (std::is_same_v<T, bool>) {
        std::int64_t i;
        // Only 0 and 1 are accepted, whether from integers, booleans or texts holding them. This
        // branch runs only when no bool reader is registered, and the constructor registers one.
        if (!ReadIntegerLike(obj, true, i) || i < 0 || i > 1) return false;
        value = i != 0;
        return true;
    } else if constexpr (std::is_same_v<T, char16_t>) {
        if (kind != stString || obj->RawString().size() != 1) return false;
        value = obj->RawString()[0];
        return true;
    } else if constexpr (std::is_same_v<T, char>) {
        if (kind != stString || obj->RawString().size() != 1) return false;
        char16_t c = obj->RawString()[0];
        // Code units at or above 256 become '?'.
        value = c < 256 ? static_cast<char>(c) : '?';
        return true;
    } else if constexpr (std::is_same_v<T, Currency>) {
        double d;
        Currency c;
        if (!ReadFloatLike(obj, d, &c)) return false;
        value = c;
        return true;
    } else if constexpr (std::is_integral_v<T> && sizeof(T) <= 4) {
        std::int64_t i;
        if (!ReadIntegerLike(obj, true, i)) return false;
        if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            i > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
            return false;
        value = static_cast<T>(i);
        return true;
    } else if constexpr (std::is_integral_v<T>) {
        // Wider integers take only integers and integer text, with no booleans and no range check;
        // the value is simply cast to T.
        if (kind == stInt) {
            value = static_cast<T>(obj->AsInteger());
            return true;
        }
        if (kind == stString) {
            auto v = TextToInt64(obj->RawString());
            if (!v) return false;
            value = static_cast<T>(*v);
            return true;
        }
        return false;
    } else if constexpr (std::is_enum_v<T>) {
        std::int64_t i;
        // A value outside the declared JsonEnumRange fails; a value inside it need not name an
        // enumerator.
        if (!ReadIntegerLike(obj, true, i) || i < JsonEnumRange<T>::kMin || i > JsonEnumRange<T>::kMax) return false;
        value = static_cast<T>(i);
        return true;
    } else if constexpr (std::is_floating_point_v<T>) {
        double d;
        if (!ReadFloatLike(obj, d, nullptr)) return false;
        value = static_cast<T>(d);
        return true;
    } else if constexpr (std::is_same_v<T, std::u16string> || std::is_same_v<T, std::string>) {
        if (kind == stObject || kind == stArray) return false;
        // Null reads as an empty string; other scalars use their text form.
        std::u16string s = (kind == stNull) ? std::u16string() : obj->AsString();
        if constexpr (std::is_same_v<T, std::string>) value = Utf16ToUtf8(s);
        else value = std::move(s);
        return true;
    } else if constexpr (std::is_same_v<T, Variant>) {
        switch (kind) {
            case stBoolean: value = Variant::OfBool(obj->RawBool()); return true;
            case stDouble: value = Variant::OfDouble(obj->RawDouble()); return true;
            case stCurrency: value = Variant::OfCurrency(obj->AsCurrency()); return true;
            // Null, arrays and objects have no Variant form here and fail.
            case stInt: value = Variant::Of(varInt64, obj->RawInt()); return true;
            case stString: value = Variant::OfText(obj->RawString()); return true;
            default: return false;
        }
    } else if constexpr (std::is_same_v<T, TDateTime> || std::is_same_v<T, TGUID>) {
        return false;  // only through the registered readers
    } else if constexpr (IsSharedPtr<T>::value) {
        using E = typename IsSharedPtr<T>::Elem;
        if (kind == stNull) {
            value = nullptr;
            return true;
        }
        if (kind != stObject) {
            value = nullptr;
            return false;
        }
        // An existing instance is reused and filled in place; a new one is made only when the
        // pointer is empty.
        if (!value) value = std::make_shared<E>();
        return FillObject(obj, *value);
    } else if constexpr (JsonDescribed<T>) {
        // A record is reset before filling, unlike a shared instance.
        value = T{};
        return FillObject(obj, value);
    } else if constexpr (IsVector<T>::value) {
        using E = typename IsVector<T>::Elem;
        value.clear();
        // Null reads as an empty vector, and a single non-array value reads as a one-element
        // vector. Any element failure clears the vector.
        if (kind == stNull) return true;
        if (kind != stArray) {
            E e{};
            if (!FromJson(obj, e)) return false;
            value.push_back(std::move(e));
            return true;
        }
        TJsonArray* a = obj->AsArray();
        value.reserve(a->Length());
        for (std::size_t i = 0; i < a->Length(); ++i) {
            E e{};
            if (!FromJson(a->GetO(static_cast<std::int64_t>(i)), e)) {
                value.clear();
                return false;
            }
            value.push_back(std::move(e));
        }
        return true;
    } else if constexpr (IsStdArray<T>::value) {
        using E = typename IsStdArray<T>::Elem;
        // The array is reset first, and the JSON length must equal N exactly. A failure midway
        // leaves the elements read before it.
        value = T{};
        if (kind != stArray || obj->AsArray()->Length() != IsStdArray<T>::kSize) return false;
        for (std::size_t i = 0; i < IsStdArray<T>::kSize; ++i) {
            E e{};
            if (!FromJson(obj->AsArray()->GetO(static_cast<std::int64_t>(i)), e)) return false;
            value[i] = std::move(e);
        }
        return true;
    } else if constexpr (IsBitset<T>::value) {
        static_assert(IsBitset<T>::kSize <= 32, "sets hold at most 32 elements");
        std::int64_t i;
        if (kind == stInt) i = obj->RawInt();
        else if (kind == stString) {
            auto v = TextToInt64(obj->RawString());
            // Text must lie between INT32_MIN and UINT32_MAX, and integers skip this check. Either
            // way only the low 32 bits are kept, so -1 sets all 32 bits.
            if (!v || *v < INT32_MIN || *v > UINT32_MAX) return false;
            i = *v;
        } else {
            return false;
        }
        value = T(static_cast<unsigned long long>(static_cast<std::uint32_t>(i)));
        return true;
    } else {
        static_assert(kUnsupported<T>, "type cannot be mapped to JSON");
        return false;
    }
}

// ---- writing ----

template <class T>
IJsonObject TJsonRttiContext::ToJson(const T& value, const IJsonObject& index) {
    // The previous index is saved and restored, so a ToJson nested inside a registered writer does
    // not disturb the outer call. Without an index, a fresh empty object is used.
    IJsonObject saved = FIndex;
    FIndex = index ? index : TJsonObject::Create(stObject);
    bool cut = false;
    IJsonObject r = WriteValue(value, cut);
    FIndex = saved;
    return r;
}

template <class T>
IJsonObject TJsonRttiContext::WriteObject(const T& instance, const IJsonObject& index) {
    IJsonObject saved = FIndex;
    FIndex = index ? index : TJsonObject::Create(stObject);
    bool cut = false;
    // The aliasing constructor with an empty owner gives a non-owning pointer to instance. The
    // instance therefore takes the shared-instance path and is indexed by its address, without
    // being owned.
    IJsonObject r = WriteValue(std::shared_ptr<const T>(std::shared_ptr<const T>(), &instance), cut);
    FIndex = saved;
    return r;
}

template <class T>
IJsonObject TJsonRttiContext::WriteValue(const T& value, bool& cut) {
    using namespace mapping_detail;
    // cut tells the caller to leave the member or element out instead of storing a missing value.
    if (FDepth > kMaxWalkDepth) {
        cut = true;
        return nullptr;
    }
    auto it = SerialToJson.find(JsonTypeKey<T>());
    // Registered writers run before the depth guard, so they do not count towards FDepth.
    if (it != SerialToJson.end()) return it->second(*this, &value, FIndex);
    // The guard lowers FDepth again on every return from the branches below.
    struct DepthGuard {
        int& d;
        explicit DepthGuard(int& x) : d(x) { ++d; }
        ~DepthGuard() { --d; }
    } guard(FDepth);

    if constexpr (std::is_same_v<T, IJsonObject>) {
        return value;
    } else if constexpr (std::is_same_v<T, bool>) {
        return TJsonObject::Create(value);
    } else if constexpr (std::is_same_v<T, char16_t>) {
        return TJsonObject::Create(std::u16string(1, value));
    } else if constexpr (std::is_same_v<T, char>) {
        return TJsonObject::Create(std::u16string(1, static_cast<char16_t>(static_cast<unsigned char>(value))));
    } else if constexpr (std::is_same_v<T, Currency>) {
        return TJsonObject::CreateCurrency(value);
    } else if constexpr (std::is_integral_v<T>) {
        return TJsonObject::Create(static_cast<std::int64_t>(value));
    } else if constexpr (std::is_enum_v<T>) {
        return TJsonObject::Create(static_cast<std::int64_t>(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        return TJsonObject::Create(static_cast<double>(value));
    } else if constexpr (std::is_same_v<T, std::u16string>) {
        return TJsonObject::Create(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return TJsonObject::Create(Utf8ToUtf16(value));
    } else if constexpr (std::is_same_v<T, Variant>) {
        return VariantToJson(value);
    } else if constexpr (std::is_same_v<T, TDateTime> || std::is_same_v<T, TGUID>) {
        return nullptr;  // only through the registered writers
    } else if constexpr (IsSharedPtr<T>::value) {
        using E = std::remove_const_t<typename IsSharedPtr<T>::Elem>;
        if (!value) return nullptr;
        const void* addr = static_cast<const void*>(value.get());
        // The in-progress stack is checked before the index. So a reference back to an instance
        // still being written is dropped, rather than pointing at its unfinished object.
        for (const void* a : FActive)
            if (a == addr) {
                cut = true;  // the instance holds itself: leave out what closes the cycle
                return nullptr;
            }
        // The instance's address as decimal text is its index key, so a later reference to the
        // same instance returns the same JSON object.
        std::u16string key = Utf8ToUtf16(std::to_string(reinterpret_cast<std::uintptr_t>(addr)));
        if (IJsonObject known = FIndex->AsObject()->GetO(key)) return known;
        IJsonObject o = TJsonObject::Create(stObject);
        FIndex->AsObject()->PutO(key, o);
        FActive.push_back(addr);
        JsonForEachField(static_cast<const E&>(*value), [&](const char16_t* name, const auto& field) {
            using F = std::decay_t<decltype(field)>;
            if constexpr (std::is_same_v<F, std::u16string>) {
                // A field whose text equals kNaoGerarJson is left out. Only instances held by
                // shared_ptr are checked this way; records held by value are not.
                if (field == kNaoGerarJson) return;
            } else if constexpr (std::is_same_v<F, std::string>) {
                if (field == "NaoGerarJson") return;
            } else if constexpr (std::is_same_v<F, Variant>) {
                if (field.ToText() == kNaoGerarJson) return;
            }
            bool childCut = false;
            IJsonObject v = WriteValue(field, childCut);
            // A cut child leaves the member out entirely.
            if (!childCut) o->AsObject()->PutO(name, v);
        });
        FActive.pop_back();
        return o;
    } else if constexpr (JsonDescribed<T>) {
        IJsonObject o = TJsonObject::Create(stObject);
        JsonForEachField(value, [&](const char16_t* name, const auto& field) {
            bool childCut = false;
            IJsonObject v = WriteValue(field, childCut);
            if (!childCut) o->AsObject()->PutO(name, v);
        });
        return o;
    } else if constexpr (IsVector<T>::value || IsStdArray<T>::value) {
        IJsonObject a = TJsonObject::Create(stArray);
        for (const auto& e : value) {
            bool childCut = false;
            IJsonObject v = WriteValue(e, childCut);
            // Cut elements are dropped, so the JSON array can come out shorter than the container.
            if (!childCut) a->AsArray()->Add(v);
        }
        return a;
    } else if constexpr (IsBitset<T>::value) {
        // Only the low 32 bits are written, matching the 32-element limit on reading.
        return TJsonObject::Create(static_cast<std::int64_t>(value.to_ulong() & 0xFFFFFFFFu));
    } else {
        static_assert(kUnsupported<T>, "type cannot be mapped to JSON");
        return nullptr;
    }
}

// ---- entry points on any described instance ----

// Fills instance from obj; a failed or partial read leaves it as far as it got.
template <class T>
bool FromJson(T& instance, const IJsonObject& obj, TJsonRttiContext* ctx = nullptr) {
    // Without a context a temporary one is made, so the default registrations and DateTextReader
    // apply.
    TJsonRttiContext own;
    TJsonRttiContext& c = ctx ? *ctx : own;
    return c.FillObject(obj, instance);
}
template <class T>
bool FromJson(T& instance, std::u16string_view text, TJsonRttiContext* ctx = nullptr) {
    // The text is parsed first, and FillObject then requires the result to be an object.
    return FromJson(instance, ParseJsonText(text), ctx);
}
template <class T>
bool FromJson(T& instance, std::string_view utf8, TJsonRttiContext* ctx = nullptr) {
    return FromJson(instance, ParseJsonText(utf8), ctx);
}
template <class T>
bool FromJson(T& instance, const char* utf8, TJsonRttiContext* ctx = nullptr) {
    return FromJson(instance, std::string_view(utf8), ctx);
}

template <class T>
IJsonObject ToJson(const T& instance, TJsonRttiContext* ctx = nullptr) {
    TJsonRttiContext own;
    TJsonRttiContext& c = ctx ? *ctx : own;
    // Each call starts a fresh index, so shared instances share one JSON object only within a
    // single result.
    return c.WriteObject(instance, TJsonObject::Create(stObject));
}

// The special-type conversions the context registers.
IJsonObject BooleanToJson(bool b);
bool BooleanFromJson(const IJsonObject& obj, bool& value);
IJsonObject DateTimeToJson(TDateTime d);
bool DateTimeFromJson(TJsonRttiContext& ctx, const IJsonObject& obj, TDateTime& value);
IJsonObject GuidToJson(const TGUID& g);
bool GuidFromJson(const IJsonObject& obj, TGUID& value);

}  // namespace jsonobject
