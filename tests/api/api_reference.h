#pragma once
// The partner reference (docs/api/openapi.yaml) as the tests read it: its operations and, for
// each, the examples it gives, the request and its documented reply paired by example name.
#include <yaml-cpp/yaml.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvane::apiref {

struct Example {
    std::string name;
    std::vector<std::pair<std::string, std::string>> query;  // in the order of the parameters
    std::optional<std::string> body;                         // as sent
    bool withoutCredentials = false;  // x-without-credentials on the reply: sent with no token
    int status = 200;
    YAML::Node reply;  // the documented reply: an object or array for JSON, a string for text
    int replyLine = -1;  // 0-based line where the reply's value begins
};

struct Operation {
    std::string path;
    std::string method;  // upper case
    std::string operationId;
    std::string description;
    std::vector<std::string> security;     // the schemes of its (first) requirement
    std::vector<std::string> varying;      // x-varying: members whose values vary from run to run
    std::vector<std::string> varyingText;  // x-varying-text: patterns of text that varies
    std::vector<std::string> statuses;     // the responses it documents
    std::vector<std::string> parameters;   // the names of its query fields, in order
    bool body = false;                     // it declares a request body
    bool bodyRequired = false;             // ... that must be sent
    std::vector<Example> examples;
};

struct Reference {
    std::string version;                // info.version
    std::vector<Operation> operations;  // in the order of the document
};

// Throws YAML::Exception or std::runtime_error on a document it cannot read.
Reference LoadReference(const std::string& file);

// A YAML value as JSON: quoted scalars are strings, plain ones numbers, booleans or null
// when they read so.
nlohmann::ordered_json ToJson(const YAML::Node& node);

}  // namespace korvane::apiref
