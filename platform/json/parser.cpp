/*
 * Parses JSON text with the nlohmann SAX interface into Value trees. Builder receives the parser's
 * events and builds the tree, limiting the number of values and the nesting depth; Checker follows
 * the same events only to enforce the depth limit, so isOneValue accepts what parse would accept
 * apart from the value count. Both refuse a NUL byte before parsing. parse throws ParseError with
 * Builder's message or a generic one, and parseObject also requires the result to be an object.
 */
#include "json/parser.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/number_text.h"

namespace platform::json {

namespace {

// Shared by Builder and Checker: the 513th nested container is refused by both.
constexpr std::size_t kMaxDepth = 512;

// Builds values straight from the parser's events. Open containers wait on a stack and are
// moved into their parent when they close, so no reference into a growing vector is kept.
class Builder {
public:
    using Json = nlohmann::json;

    // left_ counts down from maxValues; with 0 even a single value is refused.
    explicit Builder(std::size_t maxValues) : max_(maxValues), left_(maxValues) {}

    bool null() { return count() && put(Value()); }
    bool boolean(bool b) { return count() && put(Value::boolean(b)); }
    bool number_integer(Json::number_integer_t n) {
        if (!count()) return false;
        Value v = Value::integer(n);
        // Only negative literals arrive here, so a zero was written "-0".
        if (n == 0) v.setNumberText("-0");
        return put(std::move(v));
    }
    // Values above the int64 maximum, such as 18446744073709551615, become a double that keeps the
    // exact decimal text.
    bool number_unsigned(Json::number_unsigned_t n) {
        if (!count()) return false;
        if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return put(Value::integer(static_cast<std::int64_t>(n)));
        Value v = Value::number(static_cast<double>(n));
        v.setNumberText(std::to_string(n));
        return put(std::move(v));
    }
    bool number_float(Json::number_float_t d, const Json::string_t& source) {
        if (!count()) return false;
        Value v = Value::number(d);
        // The literal as written (e.g. "1.50") is kept next to the double.
        v.setNumberText(source);
        return put(std::move(v));
    }
    bool string(Json::string_t& s) { return count() && put(Value::string(std::move(s))); }
    bool binary(Json::binary_t&) {
        error_ = "binary values are not JSON text";
        return false;
    }
    // Containers count as values too, so "[1,2]" uses three.
    bool start_object(std::size_t) { return count() && open(Value::object()); }
    bool start_array(std::size_t) { return count() && open(Value::array()); }
    bool key(Json::string_t& name) {
        // The name waits on the open object until its value arrives; put then moves it into the
        // object.
        open_.back().key = std::move(name);
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        error_ = ex.what();
        // Drop the library's "[json.exception.parse_error.101] " tag; the rest reads well.
        if (!error_.empty() && error_.front() == '[') {
            const auto end = error_.find("] ");
            if (end != std::string::npos) error_.erase(0, end + 2);
        }
        return false;
    }

    const std::string& error() const { return error_; }
    Value take() { return std::move(root_); }

private:
    struct Open {
        Value value;
        std::string key;
    };

    bool count() {
        if (left_ > 0) {
            --left_;
            return true;
        }
        error_ = "JSON text with more than " + std::to_string(max_) + " values";
        return false;
    }
    // With no open container the value is the whole document and becomes the root.
    bool put(Value v) {
        if (open_.empty()) {
            root_ = std::move(v);
        } else if (Open& top = open_.back(); top.value.isObject()) {
            top.value.add(std::move(top.key), std::move(v));
        } else {
            top.value.push(std::move(v));
        }
        return true;
    }
    bool open(Value container) {
        // Open containers are checked before the new one is pushed: with 512 open, the next start
        // fails.
        if (open_.size() >= kMaxDepth) {
            error_ = "JSON nesting deeper than " + std::to_string(kMaxDepth) + " levels";
            return false;
        }
        open_.push_back({std::move(container), {}});
        return true;
    }
    bool close() {
        // The finished container is taken off the stack first, so put adds it to its parent, or
        // makes it the root when it was the outermost.
        Value done = std::move(open_.back().value);
        open_.pop_back();
        return put(std::move(done));
    }

    std::vector<Open> open_;
    std::size_t max_;
    std::size_t left_;  // values still allowed
    Value root_;
    std::string error_;
};

// Follows the events only as deep as parse would.
class Checker {
public:
    using Json = nlohmann::json;

    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(Json::number_integer_t) { return true; }
    bool number_unsigned(Json::number_unsigned_t) { return true; }
    bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
    bool string(Json::string_t&) { return true; }
    bool binary(Json::binary_t&) { return false; }
    // Pre-increment makes the 513th level fail, matching Builder's check on its stack size.
    bool start_object(std::size_t) { return ++depth_ <= kMaxDepth; }
    bool start_array(std::size_t) { return ++depth_ <= kMaxDepth; }
    bool key(Json::string_t&) { return true; }
    bool end_object() { return --depth_, true; }
    bool end_array() { return --depth_, true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    std::size_t depth_ = 0;
};

// The library reads a NUL byte as the end of input and would ignore whatever follows;
// a raw NUL is never valid JSON text.
std::size_t firstNul(std::string_view text) { return text.find('\0'); }

}  // namespace

// True only when the text is exactly one JSON value within the depth limit; strict mode refuses
// anything after it, and comments are not allowed.
bool isOneValue(std::string_view text) {
    if (firstNul(text) != std::string_view::npos) return false;
    Checker checker;
    return nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &checker,
                                     nlohmann::json::input_format_t::json, /*strict=*/true, /*ignore_comments=*/false);
}

Value parse(std::string_view text, std::size_t maxValues) {
    if (const auto nul = firstNul(text); nul != std::string_view::npos)
        throw ParseError("invalid character NUL at byte " + std::to_string(nul + 1));
    Builder builder(maxValues);
    const bool ok = nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &builder,
                                              nlohmann::json::input_format_t::json,
                                              /*strict=*/true, /*ignore_comments=*/false);
    // Builder leaves no message for a parse stopped without one of its own errors, so the generic
    // text is used then.
    if (!ok) throw ParseError(builder.error().empty() ? "invalid JSON text" : builder.error());
    return builder.take();
}

Value parseObject(std::string_view text, std::size_t maxValues) {
    Value v = parse(text, maxValues);
    if (!v.isObject()) throw ParseError("JSON text is not an object");
    return v;
}

}  // namespace platform::json
