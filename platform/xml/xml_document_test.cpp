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
    for (const char* bad : {"", "<a>", "<a></b>", "text", "<a x=1/>", "<p:a/>"}) {
        EXPECT_THROW(parse(bad), XmlError) << bad;
    }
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
    // Badly formed below the limit is still reported as such, not as depth.
    try {
        parse(Nested(kMaxDepth + 10).substr(0, kMaxDepth * 3 + 40));
        ADD_FAILURE() << "truncated document accepted";
    } catch (const XmlError& e) {
        EXPECT_EQ(std::string(e.what()).find("aninhados"), std::string::npos) << e.what();
    }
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
