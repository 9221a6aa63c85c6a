#include "xml/xml_document.h"

#include <gtest/gtest.h>

namespace platform::xml {
namespace {

TEST(XmlDocumentTest, ReadsNamespacesAttributesChildrenAndText) {
    const Element root = parse(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
        "<SOAP-ENV:Body><NS1:Resp xmlns:NS1=\"urn:x\" a=\"1 &amp; 2\" NS1:b=\"\xC3\xA7\">"
        "<return>ok &lt;sim&gt;</return><return>second</return></NS1:Resp></SOAP-ENV:Body>"
        "</SOAP-ENV:Envelope>");
    EXPECT_EQ(root.localName, "Envelope");
    EXPECT_EQ(root.qualifiedName, "SOAP-ENV:Envelope");
    EXPECT_EQ(root.namespaceUri, "http://schemas.xmlsoap.org/soap/envelope/");
    const Element* body = root.child("Body");
    ASSERT_NE(body, nullptr);
    const Element* resp = body->child("Resp");
    ASSERT_NE(resp, nullptr);
    EXPECT_EQ(resp->namespaceUri, "urn:x");
    EXPECT_EQ(resp->attributeOr("a"), "1 & 2");
    ASSERT_NE(resp->attribute("b"), nullptr);
    EXPECT_EQ(resp->attribute("b")->namespaceUri, "urn:x");
    EXPECT_EQ(resp->attribute("b")->value, "\xC3\xA7");
    EXPECT_EQ(resp->attributeOr("missing", "none"), "none");
    ASSERT_EQ(resp->children.size(), 2u);
    EXPECT_EQ(resp->children[0].text, "ok <sim>");
    EXPECT_EQ(resp->children[1].text, "second");
    EXPECT_EQ(root.find("return"), &resp->children[0]);
    EXPECT_EQ(root.find("absent"), nullptr);
}

TEST(XmlDocumentTest, KeepsEveryElementOfAWideTree) {
    std::string document = "<rows>";
    for (int i = 0; i < 500; ++i) document += "<row n=\"" + std::to_string(i) + "\"><v>" + std::to_string(i) + "</v></row>";
    document += "</rows>";
    const Element root = parse(document);
    ASSERT_EQ(root.children.size(), 500u);
    for (int i = 0; i < 500; ++i) {
        EXPECT_EQ(root.children[i].attributeOr("n"), std::to_string(i));
        ASSERT_NE(root.children[i].child("v"), nullptr);
        EXPECT_EQ(root.children[i].child("v")->text, std::to_string(i));
    }
}

TEST(XmlDocumentTest, RefusesWhatIsNotWellFormed) {
    for (const char* bad : {"", "<a>", "<a></b>", "text", "<a x=1/>", "<p:a/>", "<a/><b/>", "<a>&e;</a>"}) {
        EXPECT_THROW(parse(bad), XmlError) << bad;
    }
    // The reason and where it was found.
    try {
        parse("<a>\n<b></c></a>");
        ADD_FAILURE() << "accepted";
    } catch (const XmlError& e) {
        EXPECT_STREQ(e.what(), "mismatched tag in line 2 column 5");
    }
}

TEST(XmlDocumentTest, ReadsTheDeclaredEncodingIntoUtf8) {
    // The document reaches the parser in pieces; a character cut between two is read whole.
    std::string cedilhas = "a";
    for (int i = 0; i < 40000; ++i) cedilhas += "\xC3\xA7";
    const struct {
        std::string encoding;
        std::string bytes;
        std::string utf8;
    } casos[] = {
        {"UTF-8", "\xC3\xA7\xE2\x82\xAC", "\xC3\xA7\xE2\x82\xAC"},
        {"ISO-8859-1", "\xE7\xA4", "\xC3\xA7\xC2\xA4"},
        {"windows-1252", "\xE7\x80", "\xC3\xA7\xE2\x82\xAC"},
        {"ISO-8859-15", "\xE7\xA4", "\xC3\xA7\xE2\x82\xAC"},
        {"UTF-8", cedilhas, cedilhas},
    };
    for (const auto& c : casos) {
        const Element root = parse("<?xml version=\"1.0\" encoding=\"" + c.encoding + "\"?><t v=\"" + c.bytes + "\">" +
                                   c.bytes + "</t>");
        EXPECT_EQ(root.text, c.utf8) << c.encoding;
        EXPECT_EQ(root.attributeOr("v"), c.utf8) << c.encoding;
    }
    EXPECT_THROW(parse("<?xml version=\"1.0\" encoding=\"x-desconhecida\"?><t/>"), XmlError);
}

// Outside XML carries no document type; one in it is refused before any declaration in it is
// used.
TEST(XmlDocumentTest, RefusesDocumentTypesAndEntityDeclarations) {
    const std::string refs = [] {
        std::string r;
        for (int i = 0; i < 100000; ++i) r += "&e;";
        return r;
    }();
    const char* const documents[] = {
        "<!DOCTYPE a><a/>",
        "<!DOCTYPE a [<!ELEMENT a (#PCDATA)>]><a/>",
        "<!DOCTYPE a SYSTEM \"http://127.0.0.1:1/a.dtd\"><a/>",
        "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>",
        "<!DOCTYPE a [<!ENTITY % p \"<!ENTITY e 'x'>\"> %p;]><a>&e;</a>",
        "<!DOCTYPE a [<!ENTITY e \"x\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
        "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">]><a>&g;&g;&g;</a>",
    };
    for (const std::string document : documents) {
        try {
            parse(document);
            ADD_FAILURE() << "accepted: " << document;
        } catch (const XmlError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("declara\xC3\xA7\xC3\xA3o de tipo de documento (DOCTYPE) n\xC3\xA3o aceita in line 1 column ", 0), 0u)
                << e.what();
        }
    }
    // The GM OSS reply that grew a 4 MB reply into hundreds of MB: 290 bytes per reference.
    try {
        parse("<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY e \"" + std::string(290, 'X') + "\">]><r><return>" + refs +
              "</return></r>");
        ADD_FAILURE() << "amplified reply accepted";
    } catch (const XmlError& e) {
        EXPECT_STREQ(e.what(), "declara\xC3\xA7\xC3\xA3o de tipo de documento (DOCTYPE) n\xC3\xA3o aceita in line 2 column 12");
    }
    // An entity declaration has no place outside a document type.
    EXPECT_THROW(parse("<a><!ENTITY e \"x\"></a>"), XmlError);
}

std::string Nested(std::size_t depth, const std::string& inner = "x") {
    std::string document;
    document.reserve(depth * 7 + inner.size());
    for (std::size_t i = 0; i < depth; ++i) document += "<a>";
    document += inner;
    for (std::size_t i = 0; i < depth; ++i) document += "</a>";
    return document;
}

TEST(XmlDocumentTest, NestingUpToTheLimitIsRead) {
    EXPECT_THROW(parse(Nested(kMaxDepth, "<b>fundo</b>")), XmlError) << "one level past the limit";
    const Element atLimit = parse(Nested(kMaxDepth - 1, "<b>fundo</b>"));
    const Element* deepest = atLimit.find("b");
    ASSERT_NE(deepest, nullptr);
    EXPECT_EQ(deepest->text, "fundo");
}

TEST(XmlDocumentTest, DeeperNestingIsRefusedWithItsReason) {
    // A hostile server's reply: half a million levels once tore the process down.
    for (std::size_t depth : {kMaxDepth + 1, std::size_t{10000}, std::size_t{500000}}) {
        try {
            parse(Nested(depth));
            ADD_FAILURE() << depth << " levels accepted";
        } catch (const XmlError& e) {
            EXPECT_NE(std::string(e.what()).find("aninhados em mais de 256"), std::string::npos) << e.what();
        }
    }
    // Badly formed within the limit is still reported as such, not as depth.
    try {
        parse(Nested(kMaxDepth - 10).substr(0, kMaxDepth * 3 + 40));
        ADD_FAILURE() << "truncated document accepted";
    } catch (const XmlError& e) {
        EXPECT_EQ(std::string(e.what()).find("aninhados"), std::string::npos) << e.what();
    }
}

TEST(XmlDocumentTest, TagsNeverClosedEndTheParseAtTheLimit) {
    // A 4 MB reply of <a> never closed: the parser's own stack of open tags is not let grow
    // past the limit either, and whatever comes after the deepest tag is never read (a
    // bad end included). The position is that of the first tag too deep.
    std::string document;
    for (int i = 0; i < 1400000; ++i) document += "<a>";
    for (const std::string& tail : {std::string(), std::string("</b>")}) {
        try {
            parse(document + tail);
            ADD_FAILURE() << "accepted";
        } catch (const XmlError& e) {
            EXPECT_STREQ(e.what(), "elementos aninhados em mais de 256 n\xC3\xADveis in line 1 column 768");
        }
    }
}

// What one document may make the tree hold is bounded, whatever its shape: the parse ends
// where the bound is passed.
TEST(XmlDocumentTest, TreeBeyondItsBoundIsRefused) {
    const std::string text(kMaxTreeBytes, 'x');
    const std::size_t elements = kMaxTreeBytes / sizeof(Element) + 1;
    std::string manyElements = "<r>";
    for (std::size_t i = 0; i < elements; ++i) manyElements += "<a/>";
    manyElements += "</r>";
    std::string manyAttributes = "<r";
    for (std::size_t i = 0; i < kMaxTreeBytes / sizeof(Attribute) + 1; ++i)
        manyAttributes += " a" + std::to_string(i) + "=\"\"";
    manyAttributes += "/>";
    const struct {
        const char* name;
        std::string document;
    } casos[] = {
        {"one text", "<r>" + text + "</r>"},
        {"text in many elements", "<r><a>" + text.substr(0, kMaxTreeBytes / 2) + "</a><a>" +
                                      text.substr(0, kMaxTreeBytes / 2) + "</a></r>"},
        {"one attribute value", "<r v=\"" + text + "\"/>"},
        {"many elements", manyElements},
        {"many attributes", manyAttributes},
    };
    for (const auto& c : casos) {
        try {
            parse(c.document);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const XmlError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("\xC3\xA1rvore do documento al\xC3\xA9m de 8388608 bytes in line 1 column ", 0), 0u)
                << c.name << ": " << e.what();
        }
    }
    // Well within the bound: read whole.
    const std::string half(kMaxTreeBytes / 2, 'y');
    EXPECT_EQ(parse("<r>" + half + "</r>").text, half);
}

TEST(XmlDocumentTest, AnyTreeIsFreedWithoutRecursion) {
    // Built by hand, past what parse allows, deep enough to exhaust the stack if each level's
    // destructor called the next.
    Element root;
    Element* last = &root;
    for (int i = 0; i < 1000000; ++i) {
        last->localName = "a";
        last->children.emplace_back();
        last = &last->children.back();
    }
    Element other;
    other.children.emplace_back();
    other = std::move(root);  // the old tree of `other` goes, the deep one moves in
    EXPECT_EQ(other.localName, "a");
    ASSERT_EQ(other.children.size(), 1u);
    EXPECT_EQ(other.children[0].localName, "a");
}

TEST(XmlDocumentTest, EscapedTextReadsBackUnchanged) {
    const std::string text = "a & b < c > d \"e\" 'f' \xC3\xA7";
    EXPECT_EQ(escape(text), "a &amp; b &lt; c &gt; d &quot;e&quot; &apos;f&apos; \xC3\xA7");
    const Element root = parse("<t v=\"" + escape(text) + "\">" + escape(text) + "</t>");
    EXPECT_EQ(root.attributeOr("v"), text);
    EXPECT_EQ(root.text, text);
    EXPECT_EQ(escapeText(text), "a &amp; b &lt; c &gt; d \"e\" 'f' \xC3\xA7");
    EXPECT_EQ(parse("<t>" + escapeText(text) + "</t>").text, text);
}

}  // namespace
}  // namespace platform::xml
