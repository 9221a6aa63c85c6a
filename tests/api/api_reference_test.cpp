// The partner reference against the service's own dispatch table: every action on the methods
// it is served on, nothing the table lacks, and an example reply for every action.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>

#include "api_reference.h"
#include "version.h"
#include "web/web_module.h"

namespace korvane::apiref {
namespace {

const Reference& Document() {
    static const Reference reference = LoadReference(KORVANE_API_REFERENCE);
    return reference;
}

// The methods the reference gives for a table item: an action of any method is shown on GET
// and POST.
std::set<std::string> MethodsOf(Metodo metodo) {
    switch (metodo) {
        case Metodo::Qualquer: return {"GET", "POST"};
        case Metodo::Get: return {"GET"};
        case Metodo::Post: return {"POST"};
        case Metodo::Put: return {"PUT"};
    }
    return {};
}

TEST(ApiReference, DocumentsEveryActionOnItsMethodsAndNothingElse) {
    std::map<std::pair<std::string, std::string>, const Operation*> documented;
    for (const auto& op : Document().operations) {
        const bool fresh = documented.emplace(std::make_pair(op.path, op.method), &op).second;
        EXPECT_TRUE(fresh) << op.method << " " << op.path << " is documented twice";
    }
    std::set<std::pair<std::string, std::string>> served;
    for (const auto& item : TabelaDeAcoes())
        for (const auto& method : MethodsOf(item.metodo)) {
            served.emplace(item.caminho, method);
            const auto found = documented.find({item.caminho, method});
            if (found == documented.end()) {
                ADD_FAILURE() << "action " << item.nome << ": " << method << " " << item.caminho << " is not documented";
                continue;
            }
            if (item.metodo == Metodo::Qualquer) {
                EXPECT_NE(found->second->description.find("any method"), std::string::npos)
                    << method << " " << item.caminho << " does not say that any method is served";
            }
        }
    for (const auto& [key, op] : documented)
        EXPECT_TRUE(served.count(key)) << op->method << " " << op->path << " is documented but the service has no such action";
}

// A client generated from the reference calls an action on any of its methods with the same
// query fields and gets the same replies. Its body goes with POST only: fetch and browsers send
// none with GET, so the GET of an action that reads one says so and sends the client to POST.
TEST(ApiReference, DeclaresTheSameInputsOnEveryMethodOfAnActionAndItsBodyOnPost) {
    std::map<std::pair<std::string, std::string>, const Operation*> documented;
    for (const auto& op : Document().operations) documented[{op.path, op.method}] = &op;
    for (const auto& item : TabelaDeAcoes()) {
        if (item.metodo != Metodo::Qualquer) continue;
        const Operation* get = documented[{item.caminho, "GET"}];
        const Operation* post = documented[{item.caminho, "POST"}];
        if (!get || !post) continue;  // told by DocumentsEveryActionOnItsMethodsAndNothingElse
        EXPECT_EQ(get->parameters, post->parameters) << item.caminho;
        EXPECT_EQ(get->statuses, post->statuses) << item.caminho;
        if (post->body)
            EXPECT_NE(get->description.find("send it with POST"), std::string::npos)
                << "GET " << item.caminho << " does not send the body to POST";
    }
}

TEST(ApiReference, DeclaresNoBodyOnGet) {
    for (const auto& op : Document().operations)
        if (op.method == "GET") EXPECT_FALSE(op.body) << "GET " << op.path << " declares a body";
}

// The reply a body-reading action gives to a request without its body is a refusal, so a
// client must send one.
TEST(ApiReference, MarksEveryBodyAnActionReadsAsRequired) {
    for (const auto& op : Document().operations)
        if (op.body) EXPECT_TRUE(op.bodyRequired) << op.method << " " << op.path;
}

TEST(ApiReference, NamesTheServicesVersion) { EXPECT_EQ(Document().version, VersaoSistema); }

// The id is the path's last segment (the root's: its action's name); the second operation of a
// path adds its method, as in getClientesLetraGet.
TEST(ApiReference, NamesEachOperationAfterItsPath) {
    for (const auto& op : Document().operations) {
        const std::string name =
            op.path == "/" ? EscolheAcao("GET", "/").nome : op.path.substr(op.path.rfind('/') + 1);
        std::string method = op.method.substr(0, 1);
        for (char c : op.method.substr(1)) method += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(op.operationId == name || op.operationId == name + method)
            << op.method << " " << op.path << " is named " << op.operationId;
    }
}

TEST(ApiReference, GivesEveryActionAnExampleWithItsReply) {
    std::map<std::string, int> examples;
    for (const auto& op : Document().operations)
        for (const auto& example : op.examples) {
            EXPECT_TRUE(example.reply.IsDefined() && !example.reply.IsNull())
                << op.method << " " << op.path << ": example " << example.name << " has no reply";
            ++examples[op.path];
        }
    for (const auto& item : TabelaDeAcoes())
        EXPECT_GT(examples[item.caminho], 0) << "action " << item.nome << " has no example";
}

// The documented replies are compared as JSON: a quoted scalar must stay a string, or a
// reply's "5002" and 5002 would pass for each other.
TEST(ApiReference, ReadsDocumentedValuesWithTheirJsonTypes) {
    const struct {
        const char* yaml;
        const char* json;
    } cases[] = {
        {R"({"agendamento": 5002, "contato": "4101"})", R"({"agendamento":5002,"contato":"4101"})"},
        {R"({"valor": 499.9, "ativo": true, "fim": null})", R"({"valor":499.9,"ativo":true,"fim":null})"},
        {R"({"dias": "6", "hora": "09:00", "vazio": ""})", R"({"dias":"6","hora":"09:00","vazio":""})"},
        {R"([{"b": 1, "a": 2}])", R"([{"b":1,"a":2}])"},
        {"plain text", R"("plain text")"},
    };
    for (const auto& c : cases) EXPECT_EQ(ToJson(YAML::Load(c.yaml)).dump(), c.json) << c.yaml;
}

}  // namespace
}  // namespace korvane::apiref
