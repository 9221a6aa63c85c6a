/*
 * Implements Value as a variant over nothing, bool, Number, string, array and object, where Number
 * holds an int64 or a double plus an optional source spelling. Factories choose the alternative.
 * The readers and builders check it and throw std::logic_error through wrongKind when it does not
 * match, while find, remove and size answer nullptr, false or 0 for other kinds. Objects are
 * vectors of name-value pairs, so lookups are linear and keep insertion order and duplicate names.
 * text() prefers a kept number spelling and hands containers to the writer.
 */
#include "json/value.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "json/number_text.h"
#include "json/writer.h"

namespace platform::json {

namespace {

// Names a kind for wrongKind's message; "unknown" is returned only for a value outside the enum.
const char* kindName(Value::Kind kind) {
    switch (kind) {
        case Value::Kind::Null: return "null";
        case Value::Kind::Bool: return "boolean";
        case Value::Kind::Integer: return "integer";
        case Value::Kind::Float: return "float";
        case Value::Kind::String: return "string";
        case Value::Kind::Array: return "array";
        case Value::Kind::Object: return "object";
    }
    return "unknown";
}

// asBool on a string, for example, throws "JSON value is string, not boolean".
[[noreturn]] void wrongKind(const char* wanted, Value::Kind actual) {
    throw std::logic_error(std::string("JSON value is ") + kindName(actual) + ", not " + wanted);
}

}  // namespace

Value Value::boolean(bool b) {
    Value v;
    v.data_ = b;
    return v;
}

Value Value::integer(std::int64_t n) {
    Value v;
    // An integer also stores its double image, but asFloat reads i whenever isInt is set.
    v.data_ = Number{n, static_cast<double>(n), true, {}};
    return v;
}

Value Value::number(double d) {
    Value v;
    // isInt false marks a float; i stays 0 and is not read.
    v.data_ = Number{0, d, false, {}};
    return v;
}

Value Value::string(std::string s) {
    Value v;
    v.data_ = std::move(s);
    return v;
}

Value Value::array() {
    Value v;
    v.data_ = Array{};
    return v;
}

Value Value::object() {
    Value v;
    v.data_ = Object{};
    return v;
}

Value::Kind Value::kind() const {
    // The index follows the order of the variant's alternatives: empty, bool, Number, string,
    // Array, Object. Number splits into Integer or Float by isInt.
    switch (data_.index()) {
        case 0: return Kind::Null;
        case 1: return Kind::Bool;
        case 2: return std::get<Number>(data_).isInt ? Kind::Integer : Kind::Float;
        case 3: return Kind::String;
        case 4: return Kind::Array;
        default: return Kind::Object;
    }
}

bool Value::asBool() const {
    if (const bool* b = std::get_if<bool>(&data_)) return *b;
    wrongKind("boolean", kind());
}

std::int64_t Value::asInteger() const {
    const Number* n = std::get_if<Number>(&data_);
    if (!n) wrongKind("number", kind());
    if (n->isInt) return n->i;
    // 2^63 is exact as a double; anything at or beyond it does not fit.
    constexpr double kLimit = 9223372036854775808.0;
    // NaN and infinities fail isfinite. -2^63 itself passes because the test is < -kLimit.
    if (!std::isfinite(n->d) || n->d >= kLimit || n->d < -kLimit)
        throw std::out_of_range("JSON number " + text() + " does not fit a 64-bit integer");
    // The cast truncates toward zero: 3.9 gives 3 and -3.9 gives -3.
    return static_cast<std::int64_t>(n->d);
}

double Value::asFloat() const {
    const Number* n = std::get_if<Number>(&data_);
    if (!n) wrongKind("number", kind());
    return n->isInt ? static_cast<double>(n->i) : n->d;
}

const std::string& Value::asString() const {
    if (const std::string* s = std::get_if<std::string>(&data_)) return *s;
    wrongKind("string", kind());
}

// A kept source spelling wins over the computed one, so a parsed 1.50 stays "1.50". Strings come
// back unescaped, and containers come back as compact JSON from write.
std::string Value::text() const {
    switch (data_.index()) {
        case 0: return "null";
        case 1: return std::get<bool>(data_) ? "true" : "false";
        case 2: {
            const Number& n = std::get<Number>(data_);
            if (!n.source.empty()) return n.source;
            return n.isInt ? integerText(n.i) : floatText(n.d);
        }
        case 3: return std::get<std::string>(data_);
        default: return write(*this);
    }
}

// Returns a reference into the array. A later push may reallocate the array and invalidate it.
Value& Value::push(Value v) {
    Array* a = std::get_if<Array>(&data_);
    if (!a) wrongKind("array", kind());
    a->push_back(std::move(v));
    return a->back();
}

std::size_t Value::size() const {
    if (const Array* a = std::get_if<Array>(&data_)) return a->size();
    if (const Object* o = std::get_if<Object>(&data_)) return o->size();
    return 0;
}

// For an object, the index picks the index-th member's value in insertion order. Both
// out-of-bounds paths fall through to one out_of_range; any other kind throws logic_error naming
// "array".
const Value& Value::at(std::size_t index) const {
    if (const Array* a = std::get_if<Array>(&data_)) {
        if (index < a->size()) return (*a)[index];
    } else if (const Object* o = std::get_if<Object>(&data_)) {
        if (index < o->size()) return (*o)[index].second;
    } else {
        wrongKind("array", kind());
    }
    throw std::out_of_range("JSON index " + std::to_string(index) + " out of range (size " +
                            std::to_string(size()) + ")");
}

// Reuses the const lookup and casts away const, which is allowed because *this is non-const here.
Value& Value::at(std::size_t index) {
    return const_cast<Value&>(std::as_const(*this).at(index));
}

Value& Value::add(std::string name, Value v) {
    Object* o = std::get_if<Object>(&data_);
    if (!o) wrongKind("object", kind());
    o->emplace_back(std::move(name), std::move(v));
    return o->back().second;
}

// Linear scan with exact byte comparison, so the first match wins; a non-object gives nullptr
// instead of throwing.
const Value* Value::find(std::string_view name) const {
    const Object* o = std::get_if<Object>(&data_);
    if (!o) return nullptr;
    for (const Member& m : *o)
        if (m.first == name) return &m.second;
    return nullptr;
}

Value* Value::find(std::string_view name) {
    return const_cast<Value*>(std::as_const(*this).find(name));
}

bool Value::remove(std::string_view name) {
    Object* o = std::get_if<Object>(&data_);
    if (!o) return false;
    // erase_if drops every member with that name and returns how many it dropped, so the result is
    // true when at least one went.
    return std::erase_if(*o, [&](const Member& m) { return m.first == name; }) > 0;
}

const std::vector<Member>& Value::members() const {
    const Object* o = std::get_if<Object>(&data_);
    if (!o) wrongKind("object", kind());
    return *o;
}

// Changes only what text() and the writer give: kind, asInteger and asFloat still read i, d and
// isInt.
void Value::setNumberText(std::string text) {
    Number* n = std::get_if<Number>(&data_);
    if (!n) wrongKind("number", kind());
    // The writer copies this text verbatim, so it has to be a valid JSON number.
    if (!isJsonNumber(text)) throw std::invalid_argument("not a JSON number: " + text);
    n->source = std::move(text);
}

}  // namespace platform::json
