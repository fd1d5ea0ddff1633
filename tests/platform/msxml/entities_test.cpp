// Internal entities: every way of reading a value expands them, wherever the document or the node went; what
// cannot be expanded refuses the document; the expansion limits hold for every shape of attack.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "dom_fixture.h"

namespace msxml_test {
namespace {

// A report whose label's caption, attribute and element alike, is made of entities: one within another, one that
// stands for nothing, and one of markup with an attribute of its own and an element of a prefix that the document
// declares.
const char* const kReportWithEntities =
    "<!DOCTYPE OLAPApplication [<!ENTITY in \"Acme\"><!ENTITY co \"&in; &amp; Co\"><!ENTITY none \"\">"
    "<!ENTITY note \"<b title='&co;'>bold</b> &co;<p:i/>\">]>"
    "<OLAPApplication xmlns:p=\"urn:p\"><Components><Label Name=\"L1\" Caption=\"Sales of &co;&none;\">"
    "<Caption>Sales of &co;&none;</Caption><Note>&note;</Note></Label></Components></OLAPApplication>";
const char* const kCaption = "Sales of Acme & Co";
const char* const kNote = "bold Acme & Co";

// A stylesheet that writes what it reads of the label, the readings separated by "|".
const char* const kReadLabel =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"text\"/><xsl:template match=\"/\"><xsl:for-each select=\"//Label\">"
    "<xsl:value-of select=\"@Caption\"/>|<xsl:value-of select=\"Caption\"/>|"
    "<xsl:value-of select=\"Caption/text()\"/>|<xsl:value-of select=\"count(Caption/text())\"/>|"
    "<xsl:value-of select=\"Note\"/>|<xsl:value-of select=\"Note/b\"/>|<xsl:value-of select=\"Note/b/@title\"/>|"
    "<xsl:value-of select=\"namespace-uri(Note/*[2])\"/>|"
    "<xsl:value-of select=\"count(self::*[@Caption = 'Sales of Acme &amp; Co'])\"/>"
    "</xsl:for-each></xsl:template></xsl:stylesheet>";
const std::string kReadLabelOutput =
    "Sales of Acme & Co|Sales of Acme & Co|Sales of Acme & Co|1|bold Acme & Co|bold|Acme & Co|urn:p|1";

struct Placed {
    Ptr<IXMLDOMDocument2> doc;  // the label's document
    Ptr<IXMLDOMElement> label;
};

Ptr<IXMLDOMElement> AsElement(IXMLDOMNode* node)
{
    Ptr<IXMLDOMElement> element;
    if (node != nullptr) node->QueryInterface(IXMLDOMElement::kIID, reinterpret_cast<void**>(element.out()));
    return element;
}

// Another reference to the document.
Ptr<IXMLDOMDocument2> Same(IXMLDOMDocument2* doc)
{
    Ptr<IXMLDOMDocument2> same;
    doc->QueryInterface(IXMLDOMDocument2::kIID, reinterpret_cast<void**>(same.out()));
    return same;
}

std::string NodeValue(IXMLDOMNode* node)
{
    Variant value;
    EXPECT_EQ(node->get_nodeValue(&value.v), S_OK);
    return value.text();
}

class Entities : public Dom {
protected:
    static Ptr<IXMLDOMElement> Label(IXMLDOMNode* context)
    {
        return Element(context, "descendant-or-self::Label");
    }
    static std::string ParseErrorOf(IXMLDOMDocument2* doc, LONG* code)
    {
        Ptr<IXMLDOMParseError> error;
        EXPECT_EQ(doc->get_parseError(error.out()), S_OK);
        error->get_errorCode(code);
        Bstr reason;
        error->get_reason(reason.out());
        return reason.utf8();
    }
    // A stylesheet loaded from a file of dir that imports the file named.
    static Ptr<IXMLDOMDocument2> Importing(const TempDir& dir, const std::string& name)
    {
        const std::string outer = dir.Write(
            "outer.xslt", "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                          "<xsl:import href=\"" + name + "\"/></xsl:stylesheet>");
        Ptr<IXMLDOMDocument2> style = NewDocument();
        Variant path(outer);
        VARIANT_BOOL ok = VARIANT_FALSE;
        EXPECT_EQ(style->load(path.v, &ok), S_OK);
        return style;
    }
    // Loads xml, which must be refused; the parse error's code and reason.
    static std::string Refused(const std::string& xml, LONG* code)
    {
        Ptr<IXMLDOMDocument2> doc = NewDocument();
        VARIANT_BOOL ok = VARIANT_TRUE;
        EXPECT_EQ(doc->loadXML(B(xml), &ok), S_FALSE) << xml.substr(0, 200);
        EXPECT_EQ(ok, VARIANT_FALSE);
        EXPECT_EQ(Xml(doc.get()), "");
        return ParseErrorOf(doc.get(), code);
    }
};

// Wherever the label went (its own document, documents that share or copy that document's tree, another document
// it was copied into, a clone of it), every way of reading its values gives the whole text.
TEST_F(Entities, EveryReadingExpandsThemWhereverTheNodeWent)
{
    struct Form {
        const char* name;
        std::function<Placed(IXMLDOMDocument2*)> place;
    };
    const Form forms[] = {
        {"as parsed", [](IXMLDOMDocument2* parsed) { return Placed{Same(parsed), Label(parsed)}; }},
        {"in a document loaded from it, which shares its tree",
         [](IXMLDOMDocument2* parsed) {
             Ptr<IXMLDOMDocument2> copy = LoadFrom(parsed);
             Ptr<IXMLDOMElement> label = Label(copy.get());
             return Placed{std::move(copy), std::move(label)};
         }},
        {"in a document loaded from it, changed afterwards (a copy of the shared tree)",
         [](IXMLDOMDocument2* parsed) {
             Ptr<IXMLDOMDocument2> copy = LoadFrom(parsed);
             Ptr<IXMLDOMElement> label = Label(copy.get());
             Variant changed("yes");
             EXPECT_EQ(label->setAttribute(B("Changed"), changed.v), S_OK);
             return Placed{std::move(copy), std::move(label)};
         }},
        {"in a document loaded from one that holds a node of its own (a copy of its tree)",
         [](IXMLDOMDocument2* parsed) {
             Ptr<IXMLDOMDocument2> holder = LoadFrom(parsed);
             Ptr<IXMLDOMElement> own;
             EXPECT_EQ(holder->createElement(B("Own"), own.out()), S_OK);
             Ptr<IXMLDOMDocument2> copy = LoadFrom(holder.get());
             Ptr<IXMLDOMElement> label = Label(copy.get());
             return Placed{std::move(copy), std::move(label)};
         }},
        {"appended to an empty document",
         [](IXMLDOMDocument2* parsed) {
             Ptr<IXMLDOMDocument2> empty = NewDocument();
             Ptr<IXMLDOMNode> placed;
             EXPECT_EQ(empty->appendChild(Label(parsed).get(), placed.out()), S_OK);
             return Placed{std::move(empty), AsElement(placed.get())};
         }},
        {"appended to a shallow clone of its document",
         [](IXMLDOMDocument2* parsed) {
             Ptr<IXMLDOMNode> clone;
             EXPECT_EQ(parsed->cloneNode(VARIANT_FALSE, clone.out()), S_OK);
             Ptr<IXMLDOMDocument2> empty;
             clone->QueryInterface(IXMLDOMDocument2::kIID, reinterpret_cast<void**>(empty.out()));
             Ptr<IXMLDOMNode> placed;
             EXPECT_EQ(empty->appendChild(Label(parsed).get(), placed.out()), S_OK);
             return Placed{std::move(empty), AsElement(placed.get())};
         }},
        {"cloned in its own document",
         [](IXMLDOMDocument2* parsed) {
             Ptr<IXMLDOMNode> clone;
             EXPECT_EQ(Label(parsed)->cloneNode(VARIANT_TRUE, clone.out()), S_OK);
             Ptr<IXMLDOMElement> components = Element(parsed, "//Components");
             Ptr<IXMLDOMNode> placed;
             EXPECT_EQ(components->appendChild(clone.get(), placed.out()), S_OK);
             return Placed{Same(parsed), AsElement(placed.get())};
         }},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        Ptr<IXMLDOMDocument2> parsed = Parse(kReportWithEntities);
        Placed placed = form.place(parsed.get());
        ASSERT_TRUE(placed.label);
        IXMLDOMElement* label = placed.label.get();

        EXPECT_EQ(Attribute(label, "Caption"), kCaption);
        Ptr<IXMLDOMNode> attribute;
        ASSERT_EQ(label->selectSingleNode(B("@Caption"), attribute.out()), S_OK);
        EXPECT_EQ(NodeValue(attribute.get()), kCaption);
        EXPECT_EQ(Text(attribute.get()), kCaption);
        EXPECT_EQ(Text(Element(label, "Caption").get()), kCaption);
        EXPECT_EQ(Text(Element(label, "Note").get()), kNote);
        EXPECT_EQ(Text(label), std::string(kCaption) + kNote);
        // XPath compares the expanded values.
        Ptr<IXMLDOMNode> found;
        EXPECT_EQ(label->selectSingleNode(B("self::*[@Caption = 'Sales of Acme & Co'][Caption = @Caption]"),
                                          found.out()),
                  S_OK);
        Ptr<IXMLDOMNodeList> matching;
        ASSERT_EQ(placed.doc->selectNodes(B("//*[@Caption = 'Sales of Acme & Co']"), matching.out()), S_OK);
        LONG count = 0;
        matching->get_length(&count);
        EXPECT_GE(count, 1);
        // XSLT over the label alone and over its whole document.
        EXPECT_EQ(Transform(label, kReadLabel), kReadLabelOutput);
        const std::string whole = Transform(placed.doc.get(), kReadLabel);
        EXPECT_EQ(whole.substr(0, kReadLabelOutput.size()), kReadLabelOutput);
    }
}

// What the document's xml writes holds the declarations, the references in content and the attribute values as
// they were expanded when loaded: loaded again, or saved and loaded from the file, it gives the same text and the
// same values. An element's xml writes its references as they are, which a document of their own refuses for want
// of the declarations (it drops nothing); a copy of the element in another document holds the text itself.
TEST_F(Entities, WhatTheDocumentWritesLoadsAgainWithNothingLost)
{
    struct Case {
        const char* declared;  // the entity's declared value
        const char* text;      // what it stands for
        const char* written;   // as an attribute value writes it
    };
    const Case cases[] = {
        {"\"Acme &amp; Co\"", "Acme & Co", "Acme &amp; Co"},
        {"'say \"hi\"'", "say \"hi\"", "say &quot;hi&quot;"},
        {"\"it's\"", "it's", "it's"},
        {"\"100&#37; &#34;sure&#34;\"", "100% \"sure\"", "100% &quot;sure&quot;"},
        {"\"&#38;#60;tag&#38;#62;\"", "<tag>", "&lt;tag&gt;"},
        {"\"\xC3\xBC\xE2\x9C\x93 &#x1D11E;\"", "\xC3\xBC\xE2\x9C\x93 \xF0\x9D\x84\x9E",
         "\xC3\xBC\xE2\x9C\x93 \xF0\x9D\x84\x9E"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declared);
        const std::string xml =
            std::string("<!DOCTYPE r [<!ENTITY e ") + c.declared + ">]><r a=\"[&e;]\"><c>[&e;]</c></r>";
        Ptr<IXMLDOMDocument2> doc = Parse(xml);
        const std::string expected = std::string("[") + c.text + "]";
        const std::string written = Xml(doc.get());
        EXPECT_NE(written.find("<!ENTITY e "), std::string::npos) << written;
        EXPECT_NE(written.find(std::string("<r a=\"[") + c.written + "]\"><c>[&e;]</c></r>"), std::string::npos)
            << written;

        const std::string file = dir.path() + "/saved.xml";
        Variant path(file);
        ASSERT_EQ(doc->save(path.v), S_OK);
        Ptr<IXMLDOMDocument2> fromFile = NewDocument();
        VARIANT_BOOL ok = VARIANT_FALSE;
        EXPECT_EQ(fromFile->load(path.v, &ok), S_OK);
        Ptr<IXMLDOMDocument2> fromText = Parse(written);
        EXPECT_EQ(Xml(fromText.get()), written);
        EXPECT_EQ(Xml(fromFile.get()), "<?xml version=\"1.0\"?>\r\n" + written);
        for (IXMLDOMDocument2* again : {fromText.get(), fromFile.get()}) {
            EXPECT_EQ(Attribute(Element(again, "/r").get(), "a"), expected);
            EXPECT_EQ(Text(Element(again, "/r/c").get()), expected);
        }

        // The element alone.
        Ptr<IXMLDOMElement> root = Element(doc.get(), "/r");
        LONG code = 0;
        const std::string reason = Refused(Xml(root.get()), &code);
        EXPECT_NE(code, 0);
        EXPECT_NE(reason.find("'e'"), std::string::npos) << reason;

        Ptr<IXMLDOMDocument2> other = NewDocument();
        Ptr<IXMLDOMNode> copy;
        ASSERT_EQ(other->appendChild(root.get(), copy.out()), S_OK);
        Ptr<IXMLDOMDocument2> reloaded = Parse(Xml(copy.get()));
        EXPECT_EQ(Attribute(Element(reloaded.get(), "/r").get(), "a"), expected);
        EXPECT_EQ(Text(Element(reloaded.get(), "/r/c").get()), expected);
    }
}

// A stylesheet's entities stand for their text in literal attributes, attribute value templates, text, expressions
// and instructions, in the stylesheet as loaded, shared, copied and imported from a file.
TEST_F(Entities, StylesheetsExpandThemInAttributeValuesAsInText)
{
    const std::string stylesheet = R"~(<!DOCTYPE xsl:stylesheet [<!ENTITY cls "PM-Label"><!ENTITY sep " &amp; ">
<!ENTITY x '<xsl:attribute name="X">&cls;</xsl:attribute>'>]>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="xml" omit-xml-declaration="yes"/>
<xsl:template match="/*"><DIV CLASS="&cls;" TITLE="{name()}&sep;&cls;">&x;
<xsl:value-of select="concat('&cls;', '|')"/>&cls;</DIV></xsl:template>
</xsl:stylesheet>)~";
    const std::string expected =
        "<DIV CLASS=\"PM-Label\" TITLE=\"r &amp; PM-Label\" X=\"PM-Label\">PM-Label|PM-Label</DIV>\n";
    Ptr<IXMLDOMDocument2> source = Parse("<r/>");

    Ptr<IXMLDOMDocument2> loaded = Parse(stylesheet);
    Bstr out;
    ASSERT_EQ(source->transformNode(loaded.get(), out.out()), S_OK);
    EXPECT_EQ(out.utf8(), expected);
    // Compiled once, applied again.
    ASSERT_EQ(source->transformNode(loaded.get(), out.out()), S_OK);
    EXPECT_EQ(out.utf8(), expected);
    // A document that shares the stylesheet's tree, and one that changed its copy.
    Ptr<IXMLDOMDocument2> shared = LoadFrom(loaded.get());
    ASSERT_EQ(source->transformNode(shared.get(), out.out()), S_OK);
    EXPECT_EQ(out.utf8(), expected);
    Ptr<IXMLDOMDocument2> changed = LoadFrom(loaded.get());
    Variant extra("1");
    ASSERT_EQ(Element(changed.get(), "//DIV")->setAttribute(B("Y"), extra.v), S_OK);
    ASSERT_EQ(source->transformNode(changed.get(), out.out()), S_OK);
    EXPECT_EQ(out.utf8(),
              "<DIV CLASS=\"PM-Label\" TITLE=\"r &amp; PM-Label\" Y=\"1\" X=\"PM-Label\">PM-Label|PM-Label</DIV>\n");

    // A stylesheet file that imports one with entities of its own.
    TempDir dir;
    dir.Write("inner.xslt", stylesheet);
    ASSERT_EQ(source->transformNode(Importing(dir, "inner.xslt").get(), out.out()), S_OK);
    EXPECT_EQ(out.utf8(), expected);
}

// A reference that cannot be expanded (an undeclared entity that a DTD outside the document might have declared,
// an external entity, which is never loaded) refuses the document with a parse error that names it, rather than
// leaving its text out; so does a stylesheet imported with one. An external entity that is declared but not
// referenced refuses nothing.
TEST_F(Entities, AReferenceThatCannotBeExpandedRefusesTheDocument)
{
    TempDir dir;
    const std::string secret = dir.Write("secret.txt", "SECRET");
    const std::string dtd = dir.Write("outside.dtd", "<!ENTITY leak \"SECRET\">");
    const std::string refused[] = {
        "<!DOCTYPE a SYSTEM \"file://" + dtd + "\"><a c=\"1&leak;2\"/>",
        "<!DOCTYPE a SYSTEM \"file://" + dtd + "\"><a>1&leak;2</a>",
        "<!DOCTYPE a [<!ENTITY % p SYSTEM \"file://" + dtd + "\"> %p;]><a c=\"1&leak;2\"/>",
        "<!DOCTYPE a [<!ENTITY % p SYSTEM \"file://" + dtd + "\"> %p;]><a><b>1&leak;2</b></a>",
        "<!DOCTYPE a [<!ENTITY leak SYSTEM \"file://" + secret + "\">]><a>1&leak;2</a>",
        "<!DOCTYPE a [<!ENTITY leak PUBLIC \"-//x//leak\" \"http://127.0.0.1:9/leak\">]><a>1&leak;2</a>",
        "<!DOCTYPE a [<!ENTITY leak SYSTEM \"file://" + secret + "\"><!ENTITY in \"1&leak;2\">]><a>&in;</a>",
        "<!DOCTYPE a [<!ENTITY leak SYSTEM \"file://" + secret + "\">]><a c=\"1&leak;2\"/>",
    };
    for (const std::string& xml : refused) {
        SCOPED_TRACE(xml);
        LONG code = 0;
        const std::string reason = Refused(xml, &code);
        EXPECT_LT(code, 0);
        EXPECT_NE(reason.find("'leak'"), std::string::npos) << reason;
        // As bytes too.
        Ptr<IXMLDOMDocument2> doc = NewDocument();
        VARIANT bytes = Bytes(xml);
        VARIANT_BOOL ok = VARIANT_TRUE;
        EXPECT_EQ(doc->load(bytes, &ok), S_FALSE);
        VariantClear(&bytes);
    }
    Ptr<IXMLDOMDocument2> unused =
        Parse("<!DOCTYPE a [<!ENTITY leak SYSTEM \"file://" + secret + "\">]><a c=\"x\">text</a>");
    EXPECT_EQ(Text(unused.get()), "text");

    const std::string stylesheet = dir.Write(
        "leaking.xslt", "<!DOCTYPE xsl:stylesheet [<!ENTITY leak SYSTEM \"file://" + secret +
                            "\">]><xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                            "<xsl:template match=\"/\"><r a=\"x\">&leak;</r></xsl:template></xsl:stylesheet>");
    Ptr<IXMLDOMDocument2> style = Importing(dir, "leaking.xslt");
    Bstr out;
    EXPECT_EQ(Parse("<r/>")->transformNode(style.get(), out.out()), E_FAIL);
    EXPECT_EQ(out.utf8(), "");
    Variant direct(stylesheet);
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_EQ(style->load(direct.v, &ok), S_FALSE);
}

// The limits on what entities expand to hold for every shape that multiplies text (in attribute values as in
// content, nested as deep as the parser follows, in a stylesheet a file imports), and for a document whose many
// entities each stand for a little; what stays within them loads whole.
TEST_F(Entities, ExpansionLimitsHoldForEveryShape)
{
    // Ten levels of ten references each: 10^10 characters.
    std::string laughs = "<!ENTITY l0 \"lollollollol\">";
    for (int level = 1; level <= 10; ++level) {
        laughs += "<!ENTITY l" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i) laughs += "&l" + std::to_string(level - 1) + ";";
        laughs += "\">";
    }
    // One entity of 100,000 characters, referenced often.
    const std::string big = "<!ENTITY big \"" + std::string(100000, 'x') + "\">";
    std::string bigReferences;
    for (int i = 0; i < 2000; ++i) bigReferences += "&big;";
    std::string manyAttributes;
    for (int i = 0; i < 500; ++i) manyAttributes += " a" + std::to_string(i) + "=\"&big;&big;&big;&big;\"";
    // Entities within entities, deeper than the parser follows.
    std::string deep = "<!ENTITY d0 \"x\">";
    for (int level = 1; level <= 60; ++level)
        deep += "<!ENTITY d" + std::to_string(level) + " \"&d" + std::to_string(level - 1) + ";\">";

    const std::string refused[] = {
        "<!DOCTYPE a [" + laughs + "]><a c=\"&l10;\"/>",
        "<!DOCTYPE a [" + laughs + "]><a><b c=\"&l9;\"/><b c=\"&l9;\"/></a>",
        "<!DOCTYPE a [" + big + "]><a c=\"" + bigReferences + "\"/>",
        "<!DOCTYPE a [" + big + "]><a" + manyAttributes + "/>",
        "<!DOCTYPE a [" + big + "]><a>" + bigReferences + "<b c=\"" + bigReferences + "\"/></a>",
        "<!DOCTYPE a [" + deep + "]><a>&d60;</a>",
        "<!DOCTYPE a [" + deep + "]><a c=\"&d60;\"/>",
    };
    for (const std::string& xml : refused) {
        SCOPED_TRACE(xml.substr(xml.size() - 60));
        LONG code = 0;
        Refused(xml, &code);
        EXPECT_LT(code, 0);
    }

    // A stylesheet imported from a file with an attack in an attribute value fails the transformation.
    TempDir dir;
    dir.Write("laughs.xslt", "<!DOCTYPE xsl:stylesheet [" + laughs +
                                 "]><xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                                 "<xsl:template match=\"/\"><r a=\"&l10;\"/></xsl:template></xsl:stylesheet>");
    Bstr out;
    EXPECT_EQ(Parse("<r/>")->transformNode(Importing(dir, "laughs.xslt").get(), out.out()), E_FAIL);

    // Within the limits: a megabyte from a few kilobytes, and thousands of entities, each referenced.
    std::string mega = "<!ENTITY k \"" + std::string(1000, 'k') + "\">";
    std::string megaReferences;
    for (int i = 0; i < 1000; ++i) megaReferences += "&k;";
    Ptr<IXMLDOMDocument2> within =
        Parse("<!DOCTYPE a [" + mega + "]><a c=\"" + megaReferences + "\">" + megaReferences + "</a>");
    EXPECT_EQ(Attribute(Element(within.get(), "/a").get(), "c").size(), 1000000u);
    EXPECT_EQ(Text(within.get()).size(), 1000000u);
    std::string many = "<!DOCTYPE a [";
    std::string manyReferences;
    for (int i = 0; i < 3000; ++i) {
        many += "<!ENTITY e" + std::to_string(i) + " \"" + std::to_string(i % 10) + "\">";
        manyReferences += "&e" + std::to_string(i) + ";";
    }
    Ptr<IXMLDOMDocument2> distinct = Parse(many + "]><a c=\"" + manyReferences + "\">" + manyReferences + "</a>");
    EXPECT_EQ(Attribute(Element(distinct.get(), "/a").get(), "c").size(), 3000u);
    EXPECT_EQ(Text(distinct.get()).size(), 3000u);
}

// Nodes that references bring count against the same limit, whatever their kind: each with the bytes of its name
// and text and about what a node takes in memory. The limit is ten times the document's bytes and 10 MiB; a node
// counts for 100 to 140 bytes besides its name and text, so each shape is refused with as many references as take
// it past the limit at 100 bytes a node, and loads whole with as many as keep it within at 140.
TEST_F(Entities, EveryNodeThatReferencesBringCountsAgainstTheLimit)
{
    constexpr std::size_t kLeastNodeCost = 100;
    constexpr std::size_t kMostNodeCost = 140;
    constexpr std::size_t kFixedAllowance = 10u * 1024u * 1024u;
    const auto times = [](int count, const std::string& text) {
        std::string all;
        for (int i = 0; i < count; ++i) all += text;
        return all;
    };
    struct Shape {
        const char* name;
        std::string declarations;
        std::size_t nodes;  // that one reference to e brings
        std::size_t bytes;  // of their names and texts
    };
    const Shape shapes[] = {
        {"empty elements", "<!ENTITY e \"" + times(100, "<x/>") + "\">", 100, 100},
        {"elements with an attribute each", "<!ENTITY e \"" + times(100, "<x a='v'/>") + "\">", 200, 300},
        {"elements with a namespace declaration each", "<!ENTITY e \"" + times(100, "<x xmlns:p='urn:p'/>") + "\">",
         200, 700},
        {"empty comments", "<!ENTITY e \"" + times(100, "<!---->") + "\">", 100, 0},
        {"processing instructions", "<!ENTITY e \"" + times(100, "<?p d?>") + "\">", 100, 200},
        {"elements and texts", "<!ENTITY e \"" + times(100, "<x/>t") + "\">", 200, 200},
        {"CDATA sections between elements", "<!ENTITY e \"" + times(100, "<x/><![CDATA[c]]>") + "\">", 200, 200},
        {"entities of elements within an entity",
         "<!ENTITY i \"" + times(10, "<x/>") + "\"><!ENTITY e \"" + times(10, "&i;") + "\">", 100, 100},
        {"entities of text within an entity", "<!ENTITY i \"t\"><!ENTITY e \"" + times(100, "&i;") + "\">", 100, 100},
    };
    const std::string reference = "&e;";
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const std::string head = "<!DOCTYPE a [" + shape.declarations + "]><a>";
        const std::string tail = "</a>";
        // The references that fit at a node cost: the document's own bytes grow the limit by ten times theirs.
        const auto fitting = [&](std::size_t nodeCost) {
            const std::size_t perReference = shape.nodes * nodeCost + shape.bytes - 10 * reference.size();
            return (10 * (head.size() + tail.size()) + kFixedAllowance) / perReference;
        };
        const std::string within = head + times(static_cast<int>(fitting(kMostNodeCost)), reference) + tail;
        const std::string beyond = head + times(static_cast<int>(fitting(kLeastNodeCost) + 1), reference) + tail;

        Ptr<IXMLDOMDocument2> loaded = NewDocument();
        VARIANT_BOOL ok = VARIANT_FALSE;
        EXPECT_EQ(loaded->loadXML(B(within), &ok), S_OK);
        EXPECT_EQ(ok, VARIANT_TRUE);
        LONG code = 0;
        const std::string reason = Refused(beyond, &code);
        EXPECT_EQ(static_cast<ULONG>(code), 0xC00CE5FFu);
        EXPECT_EQ(reason, "entity references expand beyond the allowed size");
    }

    // A report whose entities stand for markup, each referenced now and then, loads and reads whole.
    const std::string report =
        "<!DOCTYPE OLAPApplication [<!ENTITY co \"Acme &amp; Co\"><!-- the company -->"
        "<!ENTITY button \"<TransitionButtonCtl Name='Next' Caption='To &co;'><!-- next --><?page 2?>"
        "<Caption>To <b>&co;</b></Caption></TransitionButtonCtl>\">]>"
        "<OLAPApplication><Components>" + times(200, "<Page>&button;</Page>") + "</Components></OLAPApplication>";
    EXPECT_EQ(Transform(Parse(report).get(),
                        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                        "<xsl:output method=\"text\"/><xsl:template match=\"/\">"
                        "<xsl:value-of select=\"count(//TransitionButtonCtl[@Caption = 'To Acme &amp; Co'])\"/>|"
                        "<xsl:value-of select=\"count(//comment()) + count(//processing-instruction('page'))\"/>|"
                        "<xsl:value-of select=\"//Page[200]/*/Caption\"/></xsl:template></xsl:stylesheet>"),
              "200|400|To Acme & Co");
}

// To XSLT, the text that a reference stands for, a CDATA section and the text around them are one text node.
TEST_F(Entities, XsltReadsNeighbouringTextAsOneNode)
{
    Ptr<IXMLDOMDocument2> source = Parse("<!DOCTYPE r [<!ENTITY e \"b\">]><r>a&e;<![CDATA[<c>]]>d<x/>e</r>");
    const std::string texts =
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:output method=\"text\"/><xsl:template match=\"/\"><xsl:value-of select=\"count(r/text())\"/>|"
        "<xsl:value-of select=\"r/text()[1]\"/>|<xsl:value-of select=\"r/text()[2]\"/></xsl:template></xsl:stylesheet>";
    EXPECT_EQ(Transform(source.get(), texts), "2|ab<c>d|e");
}

// A reference alone may stand for several nodes or none: it moves within its document, and is refused, with the
// target unchanged, by another.
TEST_F(Entities, AReferenceAloneStaysInItsDocument)
{
    Ptr<IXMLDOMDocument2> doc = Parse("<!DOCTYPE r [<!ENTITY e \"<b>bold</b> text\">]><r><c>&e;</c><d/></r>");
    Ptr<IXMLDOMNode> reference;
    ASSERT_EQ(Element(doc.get(), "/r/c")->get_firstChild(reference.out()), S_OK);
    DOMNodeType type = NODE_INVALID;
    reference->get_nodeType(&type);
    ASSERT_EQ(type, NODE_ENTITY_REFERENCE);

    Ptr<IXMLDOMDocument2> other = Parse("<x/>");
    Ptr<IXMLDOMElement> x = Element(other.get(), "/x");
    EXPECT_EQ(x->appendChild(reference.get(), nullptr), E_FAIL);
    EXPECT_EQ(Xml(other.get()), "<x/>\r\n");

    ASSERT_EQ(Element(doc.get(), "/r/d")->appendChild(reference.get(), nullptr), S_OK);
    EXPECT_EQ(Xml(Element(doc.get(), "/r").get()), "<r><c/><d>&e;</d></r>");
    EXPECT_EQ(Text(Element(doc.get(), "/r/d").get()), "bold text");
}


// A namespace declaration's value expands its references as any attribute value does: the elements of the prefix,
// or of the default namespace, are in the namespace that its text stands for, to XPath and XSLT alike, in the
// document as loaded and loaded again from what it, or its element, writes; a stylesheet may name the XSLT
// namespace by an entity.
// The expansion limits, and the refusal of a reference that cannot be expanded, hold there too.
TEST_F(Entities, NamespaceNamesExpandTheirReferences)
{
    const std::string namespaceOfChild =
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:output method=\"text\"/><xsl:template match=\"/\"><xsl:value-of select=\"namespace-uri(/*/*)\"/>"
        "</xsl:template></xsl:stylesheet>";
    const std::pair<std::string, std::string> cases[] = {
        {"<a xmlns:p=\"urn:a&amp;b&#38;c&#x26;d&#60;e\"><p:b/></a>", "urn:a&b&c&d<e"},
        {"<a xmlns:p=\"urn:&#60;x\"><p:b/></a>", "urn:<x"},
        {"<!DOCTYPE a [<!ENTITY co \"Acme\"><!ENTITY in \"&co;s&amp;\">]><a xmlns:p=\"urn:&in;\"><p:b/></a>",
         "urn:Acmes&"},
        {"<!DOCTYPE a [<!ENTITY ns \"urn:d\">]><a xmlns=\"&ns;\"><b/></a>", "urn:d"},
    };
    for (const auto& [xml, uri] : cases) {
        SCOPED_TRACE(xml);
        Ptr<IXMLDOMDocument2> doc = Parse(xml);
        Ptr<IXMLDOMDocument2> again = Parse(Xml(doc.get()));
        Ptr<IXMLDOMDocument2> element = Parse(Xml(Element(doc.get(), "/*").get()));
        for (IXMLDOMDocument2* form : {doc.get(), again.get(), element.get()}) {
            EXPECT_EQ(Transform(form, namespaceOfChild), uri);
            Ptr<IXMLDOMNode> child;
            EXPECT_EQ(form->selectSingleNode(B("/*/*[namespace-uri() = '" + uri + "']"), child.out()), S_OK);
        }
    }

    Ptr<IXMLDOMDocument2> style = Parse(
        "<!DOCTYPE xsl:stylesheet [<!ENTITY xslt \"http://www.w3.org/1999/XSL/Transform\">]>"
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"&xslt;\"><xsl:output method=\"text\"/>"
        "<xsl:template match=\"/\">transformed</xsl:template></xsl:stylesheet>");
    Bstr out;
    ASSERT_EQ(Parse("<r/>")->transformNode(style.get(), out.out()), S_OK);
    EXPECT_EQ(out.utf8(), "transformed");

    std::string bigReferences;
    for (int i = 0; i < 2000; ++i) bigReferences += "&big;";
    for (const std::string& xml : {std::string("<a xmlns:p=\"urn:&nope;\"><p:b/></a>"),
                                   "<!DOCTYPE a [<!ENTITY big \"" + std::string(100000, 'x') + "\">]><a xmlns:p=\"" +
                                       bigReferences + "\"><p:b/></a>"}) {
        SCOPED_TRACE(xml.substr(0, 60));
        LONG code = 0;
        Refused(xml, &code);
        EXPECT_LT(code, 0);
    }
}

}  // namespace
}  // namespace msxml_test
