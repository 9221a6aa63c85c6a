// Path reads, stores, deletes and calls on a document read from the same input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "json_object.h"
#include "json_parser.h"
#include "json_text.h"

using namespace jsonobject;

// Stored as the method "echo", so call paths can reach a callable member; it hands its parameters
// back as the result.
static void Echo(const IJsonObject&, const IJsonObject& params, IJsonObject& result) { result = params; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    // document \n path \n path ...
    std::size_t nl = bytes.find('\n');
    std::u16string doc = Utf8ToUtf16(bytes.substr(0, nl));
    // Only the first line is the document; if it doesn't parse, an empty object is used instead,
    // so the path operations still run.
    IJsonObject root = ParseString(doc, false, true);
    if (!root) root = TJsonObject::Create(stObject);
    if (root->IsType(stObject)) root->AsObject()->PutM(u"echo", Echo);
    // With no newline, start equals the size and no path line is processed.
    std::size_t start = nl == std::string::npos ? bytes.size() : nl + 1;
    int op = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::u16string path = Utf8ToUtf16(bytes.substr(start, end - start));
        // op cycles through eight operations in line order, so path line k gets operation k mod 8.
        switch (op++ % 8) {
            case 0: root->GetO(path); break;
            case 1: root->PutI(path, 7); break;
            case 2: root->Delete(path); break;
            case 3: root->ForcePath(path, stArray); break;
            case 4: root->PutN(path, root); break;  // may place the value inside itself
            case 5: root->call(path, u"[1,2]"); break;
            case 6: root->Format(path, u'<', u'>'); break;
            default: root->GetS(path); break;
        }
        start = end + 1;
    }
    // Afterwards the tree is written, cloned, merged with its clone and cleared recursively, so
    // every mutation above also passes through these.
    root->AsJSon(true, true);
    IJsonObject c = root->Clone();
    root->Merge(c);
    root->Clear(true);
    if (c) c->Clear(true);
    return 0;
}
