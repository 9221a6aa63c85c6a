/*
 * Reads an OpenAPI document in YAML into Reference, Operation and Example records. LoadReference
 * goes through paths and their method entries in document order. For each operation it copies the
 * identity, the security schemes, the parameter names, the body flags and the x-varying lists. It
 * turns each named example under each response's first media type into an Example, and ReadExample
 * fills in the request side from the example of the same name among the parameters and the request
 * body. ToJson turns YAML values into ordered JSON, both for structured request bodies and for
 * callers of the header.
 */
#include "api_reference.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace korvane::apiref {

namespace {

// An absent or non-sequence node gives an empty list. Each item must convert to a string, or
// yaml-cpp throws.
std::vector<std::string> Strings(const YAML::Node& list) {
    std::vector<std::string> out;
    if (list && list.IsSequence())
        for (const auto& item : list) out.push_back(item.as<std::string>());
    return out;
}

// Characters are passed to toupper as unsigned char, since a negative char value is undefined for
// it.
std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// The example of that name among a media type's or a parameter's examples.
YAML::Node Named(const YAML::Node& holder, const std::string& name) {
    if (!holder || !holder["examples"]) return {};
    return holder["examples"][name];
}

// Only the first media type listed under content is used; any others are ignored.
YAML::Node FirstContent(const YAML::Node& holder) {
    if (!holder || !holder["content"]) return {};
    for (const auto& media : holder["content"]) return media.second;
    return {};
}

// Only query parameters are taken from the examples; examples on path or header parameters are
// skipped.
Example ReadExample(const std::string& name, const YAML::Node& operation) {
    Example example;
    example.name = name;
    if (operation["parameters"])
        for (const auto& parameter : operation["parameters"]) {
            YAML::Node value = Named(parameter, name);
            if (value && parameter["in"].as<std::string>() == "query")
                example.query.emplace_back(parameter["name"].as<std::string>(), value["value"].as<std::string>());
        }
    // Named gives a null node, which tests true, where there is no such example: an operation
    // without a body would send "null".
    YAML::Node request = Named(FirstContent(operation["requestBody"]), name);
    // A scalar value is sent as its text, and a structured one as compact JSON. For example, value
    // {a: 1} is sent as {"a":1}.
    if (request.IsMap()) {
        const YAML::Node value = request["value"];
        example.body = value.IsScalar() ? value.as<std::string>() : ToJson(value).dump(-1, ' ', false);
    }
    return example;
}

}  // namespace

// Null and undefined nodes both become JSON null. Maps keep their key order because the result is
// ordered_json.
nlohmann::ordered_json ToJson(const YAML::Node& node) {
    switch (node.Type()) {
        case YAML::NodeType::Null:
        case YAML::NodeType::Undefined: return nullptr;
        case YAML::NodeType::Sequence: {
            nlohmann::ordered_json array = nlohmann::ordered_json::array();
            for (const auto& item : node) array.push_back(ToJson(item));
            return array;
        }
        case YAML::NodeType::Map: {
            nlohmann::ordered_json object = nlohmann::ordered_json::object();
            for (const auto& member : node) object[member.first.as<std::string>()] = ToJson(member.second);
            return object;
        }
        case YAML::NodeType::Scalar: break;
    }
    const std::string text = node.Scalar();
    // yaml-cpp tags non-plain scalars "!", so a quoted '42' or 'true' stays a string.
    if (node.Tag() == "!") return text;  // quoted
    if (text == "null" || text == "~") return nullptr;
    if (text == "true" || text == "false") return text == "true";
    // "42" is used in full by stoll and becomes the integer 42. For "4.5", stoll uses only "4", so
    // stod gives 4.5. "12abc" is used in full by neither and stays text. Text that stoll rejects
    // or finds out of range throws, skips stod and stays text.
    try {
        std::size_t used = 0;
        const long long integer = std::stoll(text, &used);
        if (used == text.size()) return integer;
        const double real = std::stod(text, &used);
        if (used == text.size()) return real;
    } catch (const std::exception&) {
    }
    return text;
}

Reference LoadReference(const std::string& file) {
    const YAML::Node document = YAML::LoadFile(file);
    // A document without a paths map is refused, since there would be no operations to read.
    if (!document["paths"] || !document["paths"].IsMap()) throw std::runtime_error(file + ": no paths");
    Reference reference;
    reference.version = document["info"]["version"].as<std::string>("");
    for (const auto& path : document["paths"]) {
        for (const auto& entry : path.second) {
            const std::string method = entry.first.as<std::string>();
            // Path-level keys that are not methods are skipped. Every other key is treated as a
            // method.
            if (method == "parameters" || method == "summary" || method == "description") continue;
            const YAML::Node operation = entry.second;
            Operation op;
            op.path = path.first.as<std::string>();
            op.method = Upper(method);
            op.operationId = operation["operationId"].as<std::string>("");
            op.description = operation["description"].as<std::string>("");
            // The operation's own security overrides the document's. Only the first requirement's
            // scheme names are kept, and an empty list gives none.
            const YAML::Node security = operation["security"] ? operation["security"] : document["security"];
            if (security && security.IsSequence() && security.size() > 0)
                for (const auto& scheme : security[0]) op.security.push_back(scheme.first.as<std::string>());
            if (operation["parameters"])
                for (const auto& parameter : operation["parameters"]) op.parameters.push_back(parameter["name"].as<std::string>(""));
            // A request body counts as declared even without a required flag, and then
            // bodyRequired stays false.
            op.body = operation["requestBody"].IsDefined();
            op.bodyRequired = op.body && operation["requestBody"]["required"].as<bool>(false);
            op.varying = Strings(operation["x-varying"]);
            op.varyingText = Strings(operation["x-varying-text"]);
            // An example is the reply documented under a status, with the request of its name.
            for (const auto& response : operation["responses"]) {
                const std::string status = response.first.as<std::string>();
                op.statuses.push_back(status);
                const YAML::Node content = FirstContent(response.second);
                if (!content || !content["examples"]) continue;
                for (const auto& named : content["examples"]) {
                    Example example = ReadExample(named.first.as<std::string>(), operation);
                    example.status = std::stoi(status);
                    example.withoutCredentials = named.second["x-without-credentials"].as<bool>(false);
                    example.reply = named.second["value"];
                    // yaml-cpp marks are 0-based, hence the 0-based replyLine.
                    example.replyLine = example.reply.Mark().line;
                    op.examples.push_back(std::move(example));
                }
            }
            reference.operations.push_back(std::move(op));
        }
    }
    return reference;
}

}  // namespace korvane::apiref
