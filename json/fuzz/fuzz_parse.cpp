// Parser, lenient and strict, with a round trip through the writer and chunked reading.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "json_object.h"
#include "json_parser.h"
#include "json_text.h"

using namespace jsonobject;

static void Check(bool ok) {
    if (!ok) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t chunk = 1 + data[0] % 17;
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    std::u16string text = Utf8ToUtf16(bytes);

    IJsonObject lenient = ParseString(text, false, true);
    IJsonObject strict = ParseString(text, true, false);
    for (const IJsonObject& v : {lenient, strict}) {
        if (!v) continue;
        std::u16string escaped = v->AsJSon(false, true);
        Check(static_cast<std::int64_t>(escaped.size()) == v->CalcSize(false, true));
        // Escaped output is strict JSON and reads back to the same text.
        IJsonObject back = ParseString(escaped, true, false);
        Check(static_cast<bool>(back));
        Check(back->AsJSon(false, true) == escaped);
        std::u16string raw = v->AsJSon(true, false);
        IJsonObject back2 = ParseString(raw, false, false);
        Check(static_cast<bool>(back2));
        Check(back2->AsJSon(false, true) == escaped);
        IJsonObject c = v->Clone();
        if (c) Check(c->AsJSon() == escaped);
        v->Compare(back);
        c = v->Clone();
        if (c) c->Merge(v, true);
        v->Pack(true);
    }

    // Chunked reading gives what a whole read gives.
    TJsonTokenizer tok;
    IJsonObject r;
    std::size_t pos = 0;
    bool stopped = false;
    while (pos < text.size()) {
        std::size_t n = std::min(chunk, text.size() - pos);
        r = ParseEx(tok, text.data() + pos, n, false, false);
        if (tok.err != teContinue && tok.err != teSuccess) break;
        if (tok.char_offset < n) {
            stopped = true;
            break;
        }
        pos += n;
    }
    if (!stopped && (tok.err == teContinue || tok.err == teSuccess)) {
        const char16_t term = 0;
        r = ParseEx(tok, &term, 0, true, false);
    }
    if (tok.err != teSuccess) r.reset();
    // A NUL inside the text ends a whole read early but not a chunked one.
    if (text.find(u'\0') == std::u16string::npos) {
        Check(static_cast<bool>(r) == static_cast<bool>(lenient));
        if (r) Check(r->AsJSon() == lenient->AsJSon());
    }
    return 0;
}
