#pragma once
// The reply model: the JSON values the operations build and read. Objects keep their
// members in insertion order and allow duplicate names.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace platform::json {

class Value;
using Member = std::pair<std::string, Value>;

class Value {
public:
    enum class Kind { Null, Bool, Integer, Float, String, Array, Object };

    Value() = default;  // null
    static Value null() { return Value(); }
    static Value boolean(bool b);
    static Value integer(std::int64_t n);
    static Value number(double d);  // written with '.' and shortest round-trip digits
    static Value string(std::string s);  // UTF-8
    static Value array();
    static Value object();

    Kind kind() const;
    bool isNull() const { return kind() == Kind::Null; }
    bool isObject() const { return kind() == Kind::Object; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isString() const { return kind() == Kind::String; }
    bool isNumber() const { return kind() == Kind::Integer || kind() == Kind::Float; }

    // Each throws std::logic_error when the value is of another kind; asInteger() of a float
    // drops the fraction and throws std::out_of_range when it does not fit.
    bool asBool() const;
    std::int64_t asInteger() const;
    double asFloat() const;
    const std::string& asString() const;  // throws std::logic_error when not a string

    // "Value as text" of the request convention: a string's content, a number's text as it
    // stood in the source (or as written), "true"/"false", "null", nested values as compact JSON.
    std::string text() const;

    // Arrays. at() also gives an object's index-th member value; an index past the end
    // throws std::out_of_range.
    Value& push(Value v);
    std::size_t size() const;  // elements or members; 0 for other kinds
    const Value& at(std::size_t index) const;
    Value& at(std::size_t index);

    // Objects. add() appends (duplicates allowed); find() returns the first member with
    // exactly that name (case-sensitive) or nullptr; remove() drops every member of that name.
    Value& add(std::string name, Value v);
    Value& add(std::string name, std::string s) { return add(std::move(name), Value::string(std::move(s))); }
    Value& add(std::string name, const char* s) { return add(std::move(name), Value::string(s)); }
    const Value* find(std::string_view name) const;
    Value* find(std::string_view name);
    bool remove(std::string_view name);
    const std::vector<Member>& members() const;

    // Number source text, kept by the parser so text() and the writer give it back
    // unchanged; throws std::invalid_argument when it is not a JSON number.
    void setNumberText(std::string text);

private:
    struct Number { std::int64_t i = 0; double d = 0; bool isInt = true; std::string source; };
    using Array = std::vector<Value>;
    using Object = std::vector<Member>;
    std::variant<std::monostate, bool, Number, std::string, Array, Object> data_;
};

}  // namespace platform::json
