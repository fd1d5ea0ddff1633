// XSLT: transformations, what a stylesheet may read and write, and the ids that generate-id() gives.
#include <algorithm>
#include <atomic>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dom_fixture.h"
#include "win/paths.h"

namespace msxml_test {
namespace {

const char* const kParamsStylesheet = R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" indent="no"/>
<xsl:template match="/ObjectParams">
<input name="newName" value="{@Name}"/><span><xsl:value-of select="@Lang"/></span>
</xsl:template>
</xsl:stylesheet>)";

TEST_F(Dom, TransformsWithXslt)
{
    Ptr<IXMLDOMDocument2> params = NewDocument();
    Ptr<IXMLDOMElement> root;
    params->createElement(B("ObjectParams"), root.out());
    params->appendChild(root.get(), nullptr);
    Variant name("Sales \"Q1\" <&>"), lang("en");
    root->setAttribute(B("Name"), name.v);
    root->setAttribute(B("Lang"), lang.v);
    std::string html = Transform(params.get(), kParamsStylesheet);
    // The HTML writer quotes a value that holds double quotes with single quotes.
    EXPECT_NE(html.find("<input name=\"newName\" value='Sales \"Q1\" &lt;&amp;&gt;'>"), std::string::npos) << html;
    EXPECT_NE(html.find("<span>en</span>"), std::string::npos) << html;

    // XML output: the declaration names no encoding, whatever xsl:output says.
    std::string xml = Transform(params.get(), R"~(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="xml" encoding="ISO-8859-1"/>
<xsl:template match="/"><r><xsl:value-of select="concat(ObjectParams/@Lang, '&#xE9;')"/></r></xsl:template>
</xsl:stylesheet>)~");
    EXPECT_EQ(xml, "<?xml version=\"1.0\"?>\n<r>en\xC3\xA9</r>\n");

    // A stylesheet that is not XSLT fails with an HRESULT.
    HRESULT hr = S_OK;
    Transform(params.get(), "<notxslt/>", &hr);
    EXPECT_TRUE(FAILED(hr));
}

TEST_F(Dom, StylesheetsMayNotWriteFilesOrReachTheNetwork)
{
    TempDir dir;
    Ptr<IXMLDOMDocument2> source = Parse("<a/>");
    std::string target = dir.path() + "/written.txt";
    const std::string writers[] = {
        R"(<xsl:stylesheet version="1.1" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:template match="/"><xsl:document href=")" + target + R"(">x</xsl:document></xsl:template></xsl:stylesheet>)",
        R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
 xmlns:exsl="http://exslt.org/common" extension-element-prefixes="exsl">
<xsl:template match="/"><exsl:document href=")" + target + R"(">x</exsl:document></xsl:template></xsl:stylesheet>)",
        R"~(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:template match="/"><xsl:copy-of select="document('http://127.0.0.1:9/x.xml')"/></xsl:template></xsl:stylesheet>)~",
        R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:import href="http://127.0.0.1:9/evil.xsl"/><xsl:template match="/">x</xsl:template></xsl:stylesheet>)",
    };
    for (const std::string& stylesheet : writers) {
        HRESULT hr = S_OK;
        Transform(source.get(), stylesheet, &hr);
        EXPECT_TRUE(FAILED(hr)) << stylesheet;
        EXPECT_FALSE(std::filesystem::exists(target)) << stylesheet;
    }

}

// A stylesheet loaded from a file in the directory styles/, with `lookup.xml` beside it, `secret.xml` one level up
// and `link.xml` in styles/ pointing at the secret.
class StylesheetReads : public Dom {
protected:
    void SetUp() override
    {
        Dom::SetUp();
        std::filesystem::create_directory(dir_.path() + "/styles");
        lookup_ = dir_.Write("styles/lookup.xml", "<t><v>inside</v></t>");
        secret_ = dir_.Write("secret.xml", "<t><v>SECRET</v></t>");
        std::filesystem::create_symlink(secret_, dir_.path() + "/styles/link.xml");
        dir_.Write("styles/part.xslt", R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:template match="/">imported</xsl:template></xsl:stylesheet>)");
        dir_.Write("outside.xslt", R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:template match="/">SECRET</xsl:template></xsl:stylesheet>)");
        ::setenv("ANALYSIS_DRIVE_Q", std::string(dir_.path()).c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("ANALYSIS_DRIVE_Q");
        Dom::TearDown();
    }

    static std::string Reader(const std::string& href)
    {
        return R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="text"/><xsl:template match="/"><xsl:value-of select="document(')" + href +
               R"(')/t/v"/></xsl:template></xsl:stylesheet>)";
    }
    static std::string Importer(const std::string& href)
    {
        return R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:import href=")" + href + R"("/><xsl:output method="text"/></xsl:stylesheet>)";
    }
    // The stylesheet written as styles/NAME and loaded from there; allow: AllowDocumentFunction, or untouched.
    Ptr<IXMLDOMDocument2> FromFile(const std::string& name, const std::string& text, std::optional<bool> allow)
    {
        dir_.Write("styles/" + name, text);
        Ptr<IXMLDOMDocument2> style = NewDocument();
        Variant path("Q:\\styles\\" + name);
        VARIANT_BOOL ok = VARIANT_FALSE;
        EXPECT_EQ(style->load(path.v, &ok), S_OK);
        if (allow) Allow(style.get(), *allow);
        return style;
    }
    static void Allow(IXMLDOMDocument2* style, bool allow)
    {
        Variant flag;
        flag.v.vt = VT_BOOL;
        flag.v.boolVal = allow ? VARIANT_TRUE : VARIANT_FALSE;
        ASSERT_EQ(style->setProperty(B("AllowDocumentFunction"), flag.v), S_OK);
    }
    // The output, or "refused" when the transformation fails.
    static std::string Run(IXMLDOMDocument2* style)
    {
        Ptr<IXMLDOMDocument2> source = Parse("<a/>");
        Bstr out;
        HRESULT hr = source->transformNode(style, out.out());
        return SUCCEEDED(hr) ? out.utf8() : "refused";
    }

    TempDir dir_;
    std::string lookup_, secret_;
};

TEST_F(StylesheetReads, DocumentIsRefusedUnlessAllowedAndThenReadsOnlyTheStylesheetDirectory)
{
    struct Case {
        std::string href;
        std::optional<bool> allow;
        const char* result;
    };
    const Case cases[] = {
        {"lookup.xml", std::nullopt, "refused"},  // refused by default
        {"lookup.xml", false, "refused"},
        {"lookup.xml", true, "inside"},
        {lookup_, true, "inside"},
        {"file://" + lookup_, true, "inside"},
        {"../secret.xml", true, "refused"},
        {"sub/../../secret.xml", true, "refused"},
        {secret_, true, "refused"},
        {"file://" + secret_, true, "refused"},
        {"link.xml", true, "refused"},  // a link out of the directory
        {"/etc/passwd", true, "refused"},
    };
    int n = 0;
    for (const Case& c : cases) {
        Ptr<IXMLDOMDocument2> style = FromFile("reader" + std::to_string(n++) + ".xslt", Reader(c.href), c.allow);
        EXPECT_EQ(Run(style.get()), c.result) << c.href;
    }
    // A stylesheet that was not read from a file has no directory to read from.
    Ptr<IXMLDOMDocument2> fromText = Parse(Reader(lookup_));
    Allow(fromText.get(), true);
    EXPECT_EQ(Run(fromText.get()), "refused");
}

TEST_F(StylesheetReads, TheAllowanceIsOffByDefaultAndClonesKeepIt)
{
    Ptr<IXMLDOMDocument2> style = FromFile("clone.xslt", Reader("lookup.xml"), std::nullopt);
    Variant allowed;
    ASSERT_EQ(style->getProperty(B("AllowDocumentFunction"), &allowed.v), S_OK);
    EXPECT_EQ(allowed.v.vt, VT_BOOL);
    EXPECT_EQ(allowed.v.boolVal, VARIANT_FALSE);
    Allow(style.get(), true);
    ASSERT_EQ(style->getProperty(B("AllowDocumentFunction"), &allowed.v), S_OK);
    EXPECT_EQ(allowed.v.boolVal, VARIANT_TRUE);
    // A clone of the document reads as the document does: same allowance, same directory.
    Ptr<IXMLDOMNode> clone;
    ASSERT_EQ(style->cloneNode(VARIANT_TRUE, clone.out()), S_OK);
    Ptr<IXMLDOMDocument2> cloned;
    ASSERT_EQ(clone->QueryInterface(IXMLDOMDocument2::kIID, reinterpret_cast<void**>(cloned.out())), S_OK);
    EXPECT_EQ(Run(cloned.get()), "inside");
}

TEST_F(StylesheetReads, ImportsComeFromTheStylesheetDirectoryOnly)
{
    EXPECT_EQ(Run(FromFile("in.xslt", Importer("part.xslt"), std::nullopt).get()), "imported");
    EXPECT_EQ(Run(FromFile("up.xslt", Importer("../outside.xslt"), std::nullopt).get()), "refused");
    EXPECT_EQ(Run(FromFile("abs.xslt", Importer(dir_.path() + "/outside.xslt"), std::nullopt).get()), "refused");
    EXPECT_EQ(Run(Parse(Importer(dir_.path() + "/styles/part.xslt")).get()), "refused");
}

// A reference is a URI: the file it names is its path with the escapes decoded, without a query or fragment,
// never a file named by the reference's text as it is written.
TEST_F(StylesheetReads, AReferenceNamesTheFileOfItsDecodedPath)
{
    const std::string literal = R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:template match="/">the text as written</xsl:template></xsl:stylesheet>)";
    std::filesystem::copy_file(dir_.path() + "/styles/part.xslt", dir_.path() + "/styles/my part.xslt");
    dir_.Write("styles/look up.xml", "<t><v>inside</v></t>");
    for (const char* written : {"my%20part.xslt", "part.xslt?v=2", "part.xslt#top", "part.xslt?v=2#top"})
        dir_.Write(std::string("styles/") + written, literal);
    dir_.Write("styles/lookup.xml?v=2", "<t><v>the text as written</v></t>");
    int n = 0;
    for (const char* href : {"my%20part.xslt", "part.xslt?v=2", "part.xslt#top", "part.xslt?v=2#top"}) {
        SCOPED_TRACE(href);
        EXPECT_EQ(Run(FromFile("ref" + std::to_string(n++) + ".xslt", Importer(href), std::nullopt).get()),
                  "imported");
    }
    for (const char* href : {"look%20up.xml", "lookup.xml?v=2"}) {
        SCOPED_TRACE(href);
        EXPECT_EQ(Run(FromFile("ref" + std::to_string(n++) + ".xslt", Reader(href), true).get()), "inside");
    }
}

}  // namespace
}  // namespace msxml_test

namespace msxml_test {
namespace {

// A stylesheet document is compiled once for the transformations with it; a change of the document (or of a copy
// loaded from it) is seen by the next transformation with that document, and by none with the other.
TEST_F(Dom, AStylesheetThatChangesIsCompiledAgain)
{
    Ptr<IXMLDOMDocument2> source = Parse("<r a=\"A\" b=\"B\"/>");
    Ptr<IXMLDOMDocument2> style = Parse(
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:output method=\"text\"/><xsl:template match=\"/r\"><xsl:value-of select=\"@a\"/></xsl:template>"
        "</xsl:stylesheet>");
    auto apply = [&](IXMLDOMDocument2* stylesheet) {
        Bstr out;
        EXPECT_EQ(source->transformNode(stylesheet, out.out()), S_OK);
        return out.utf8();
    };
    auto select = [](IXMLDOMDocument2* stylesheet, const char* path) {
        Ptr<IXMLDOMNode> node;
        stylesheet->selectSingleNode(B("//*[local-name()='value-of']"), node.out());
        Ptr<IXMLDOMElement> element;
        node->QueryInterface(IXMLDOMElement::kIID, reinterpret_cast<void**>(element.out()));
        Variant value(path);
        EXPECT_EQ(element->setAttribute(B("select"), value.v), S_OK);
    };
    EXPECT_EQ(apply(style.get()), "A");
    EXPECT_EQ(apply(style.get()), "A");
    Ptr<IXMLDOMDocument2> copy = LoadFrom(style.get());
    EXPECT_EQ(apply(copy.get()), "A");
    select(style.get(), "@b");
    EXPECT_EQ(apply(style.get()), "B");
    EXPECT_EQ(apply(copy.get()), "A");
    select(copy.get(), "concat(@a, @b)");
    EXPECT_EQ(apply(copy.get()), "AB");
    EXPECT_EQ(apply(style.get()), "B");
    // A stylesheet that stops being valid XSLT fails again, and works again once mended.
    select(style.get(), "@@");
    Bstr out;
    EXPECT_EQ(source->transformNode(style.get(), out.out()), E_FAIL);
    select(style.get(), "@a");
    EXPECT_EQ(apply(style.get()), "A");
}

// One stylesheet applied to one source after another (the way a page renders its components) gives for each
// source what a stylesheet compiled for that source alone gives: nothing of an earlier source, of an earlier
// failure or of another thread's source reaches a later result.
TEST_F(Dom, AStylesheetAppliedToSourceAfterSourceGivesWhatAFreshOneGives)
{
    const std::string kOpen = "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
                              "xmlns:msxsl=\"urn:schemas-microsoft-com:xslt\"><xsl:output method=\"text\"/>";
    const std::string kClose = "</xsl:stylesheet>";
    const std::pair<const char*, std::string> stylesheets[] = {
        {"patterns with positions",
         "<xsl:template match=\"/\"><xsl:apply-templates select=\"//item\"/></xsl:template>"
         "<xsl:template match=\"item[2]\">second:<xsl:value-of select=\".\"/>;</xsl:template>"
         "<xsl:template match=\"item[last()]\">last:<xsl:value-of select=\".\"/>;</xsl:template>"
         "<xsl:template match=\"item\">[<xsl:number/>/<xsl:number level=\"any\"/>]<xsl:value-of "
         "select=\"count(preceding::item)\"/>;</xsl:template>"},
        {"keys and global variables",
         "<xsl:key name=\"byClass\" match=\"item\" use=\"@c\"/>"
         "<xsl:variable name=\"first\" select=\"string(/*/descendant::item[1]/@c)\"/>"
         "<xsl:param name=\"unset\" select=\"count(//item)\"/>"
         "<xsl:template match=\"/\"><xsl:value-of select=\"concat($first, '=', count(key('byClass', $first)), ',', "
         "$unset)\"/></xsl:template>"},
        {"tree fragments and a message that stops",
         "<xsl:template match=\"/\"><xsl:if test=\"/*/@stop = 'yes'\"><xsl:message terminate=\"yes\">stop"
         "</xsl:message></xsl:if><xsl:variable name=\"t\"><xsl:for-each select=\"//item\"><a><xsl:value-of "
         "select=\"@c\"/></a></xsl:for-each></xsl:variable><xsl:for-each select=\"msxsl:node-set($t)/a\">"
         "<xsl:value-of select=\"concat(position(), .)\"/></xsl:for-each></xsl:template>"},
        {"a message that goes on",
         "<xsl:template match=\"/\"><xsl:if test=\"/*/@stop\"><xsl:message>noted</xsl:message></xsl:if>"
         "<xsl:value-of select=\"name(/*)\"/>:<xsl:value-of select=\"count(//*)\"/></xsl:template>"},
    };
    const std::string sources[] = {
        "<list><item c=\"a\">1</item><item c=\"b\">2</item><item c=\"a\">3</item></list>",
        "<list><item c=\"b\">x</item></list>",
        "<list/>",
        "<list stop=\"yes\"><item c=\"a\">s</item></list>",
        "<list><group><item c=\"c\">n</item><item c=\"a\">m</item></group><item c=\"c\">k</item></list>",
        "<other><item c=\"d\">only</item><item c=\"d\">two</item></other>",
    };
    struct Outcome {
        HRESULT hr = S_OK;
        std::string text;
        bool operator==(const Outcome& o) const { return hr == o.hr && text == o.text; }
    };
    auto apply = [](IXMLDOMNode* source, IXMLDOMDocument2* stylesheet) {
        Outcome outcome;
        Bstr out;
        outcome.hr = source->transformNode(stylesheet, out.out());
        outcome.text = out.utf8();
        return outcome;
    };
    for (const auto& [name, body] : stylesheets) {
        SCOPED_TRACE(name);
        const std::string text = kOpen + body + kClose;
        std::vector<Ptr<IXMLDOMDocument2>> documents;
        std::vector<Outcome> expected;
        for (const std::string& source : sources) {
            documents.push_back(Parse(source));
            Ptr<IXMLDOMDocument2> fresh = Parse(text);
            expected.push_back(apply(documents.back().get(), fresh.get()));
        }
        EXPECT_TRUE(FAILED(expected[3].hr) || std::string(name) != "tree fragments and a message that stops");
        Ptr<IXMLDOMDocument2> shared = Parse(text);
        for (int round = 0; round < 3; ++round) {
            for (size_t i = 0; i < documents.size(); ++i) {
                SCOPED_TRACE(sources[i]);
                EXPECT_EQ(apply(documents[i].get(), shared.get()), expected[i]);
                // A source of its own, parsed again: its nodes may stand where the last source's stood.
                Ptr<IXMLDOMDocument2> again = Parse(sources[i]);
                EXPECT_EQ(apply(again.get(), shared.get()), expected[i]);
            }
        }
        // Several threads at once, each with sources of its own.
        std::vector<std::thread> threads;
        std::atomic<int> mismatches{0};
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (int k = 0; k < 40; ++k) {
                    const size_t i = static_cast<size_t>(t + k) % std::size(sources);
                    Ptr<IXMLDOMDocument2> own = Parse(sources[i]);
                    if (!(apply(own.get(), shared.get()) == expected[i])) ++mismatches;
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(mismatches.load(), 0);
    }
}

}  // namespace
}  // namespace msxml_test

namespace msxml_test {
namespace {

// The lines "key=value" of a text output, by key.
std::map<std::string, std::string> Lines(const std::string& text)
{
    std::map<std::string, std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) lines[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return lines;
}

// A stylesheet that writes a line "key=generate-id(expression)" for each pair, at the template of `match`.
std::string IdWriter(const std::vector<std::pair<std::string, std::string>>& ids, const std::string& match = "/")
{
    std::string text = "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
                       "xmlns:msxsl=\"urn:schemas-microsoft-com:xslt\"><xsl:output method=\"text\"/>"
                       "<xsl:template match=\"" + match + "\">";
    for (const auto& [key, expression] : ids)
        text += "<xsl:value-of select=\"concat('" + key + "=', generate-id(" + expression + "), '&#10;')\"/>";
    return text + "</xsl:template></xsl:stylesheet>";
}

// An id is a name: it may stand as an XML name and as an HTML id.
bool IsName(const std::string& id) { return std::regex_match(id, std::regex("[A-Za-z][A-Za-z0-9._-]*")); }

// A stylesheet read from a file of the stylesheet directory, where document() may read one.xml, two.xml (the same
// content) and the stylesheet itself.
class GenerateId : public StylesheetReads {
protected:
    void SetUp() override
    {
        StylesheetReads::SetUp();
        dir_.Write("styles/one.xml", "<t><v>1</v></t>");
        dir_.Write("styles/two.xml", "<t><v>1</v></t>");
    }
    static std::string Apply(IXMLDOMNode* source, IXMLDOMDocument2* style)
    {
        Bstr out;
        EXPECT_EQ(source->transformNode(style, out.out()), S_OK);
        return out.utf8();
    }
};

// The rules of XSLT: the same node has the same id, whichever way it is reached; different nodes, of the source,
// of documents that document() read and of result tree fragments, have different ids; without an argument the
// context node's, of a set its first node's in document order, of an empty set "". A run over another source has
// ids of its own, for the documents that both read too. An argument that is not a node-set, or two, fail.
TEST_F(GenerateId, FollowsTheRulesOfXslt)
{
    const std::string fragments =
        "<xsl:for-each select=\"/a/b | /a/c\"><xsl:variable name=\"t\"><f><g/></f></xsl:variable>"
        "<xsl:value-of select=\"concat('fragment', position(), '=', generate-id(msxsl:node-set($t)/f), '&#10;', "
        "'fragment', position(), '-again=', generate-id(msxsl:node-set($t)/f/g/..), '&#10;', "
        "'fragment', position(), '-g=', generate-id(msxsl:node-set($t)/f/g), '&#10;', "
        "'fragment', position(), '-root=', generate-id(msxsl:node-set($t)), '&#10;', "
        "'context', position(), '=', generate-id(), '&#10;')\"/></xsl:for-each>"
        "<xsl:variable name=\"e\"><xsl:if test=\"false()\"/></xsl:variable>"
        "<xsl:variable name=\"f\"><xsl:if test=\"false()\"/></xsl:variable>"
        "<xsl:value-of select=\"concat('empty-fragment-root=', generate-id(msxsl:node-set($e)), '&#10;', "
        "'other-empty-fragment-root=', generate-id(msxsl:node-set($f)), '&#10;', "
        "'empty-fragment-root-again=', generate-id(msxsl:node-set($e)), '&#10;')\"/>";
    std::string stylesheet = IdWriter({
        {"root", "/"},
        {"a", "/a"},
        {"a-again", "/a/b/.."},
        {"b", "/a/b"},
        {"c", "/a/c"},
        {"first", "/a/c | /a/b"},
        {"x", "/a/@x"},
        {"y", "/a/@y"},
        {"text", "/a/text()"},
        {"comment", "/a/comment()"},
        {"pi", "/a/processing-instruction()"},
        {"ns-a", "/a/namespace::p"},
        {"ns-a-again", "/a/namespace::p"},
        {"ns-b", "/a/b/namespace::p"},
        {"ns-a-xml", "/a/namespace::xml"},
        {"empty", "/a/none"},
        {"one", "document('one.xml')/t"},
        {"one-again", "document('one.xml')/t/v/.."},
        {"one-v", "document('one.xml')/t/v"},
        {"two", "document('two.xml')/t"},
        {"stylesheet", "document('')/*"},
    });
    stylesheet.insert(stylesheet.find("</xsl:template>"), fragments);
    Ptr<IXMLDOMDocument2> style = FromFile("ids.xslt", stylesheet, true);

    const std::pair<const char*, const char*> same[] = {
        {"a", "a-again"},         {"b", "first"},       {"b", "context1"},       {"c", "context2"},
        {"ns-a", "ns-a-again"},   {"one", "one-again"}, {"fragment1", "fragment1-again"},
        {"fragment2", "fragment2-again"}, {"empty-fragment-root", "empty-fragment-root-again"},
    };
    const char* const distinct[] = {"root", "a", "b", "c", "x", "y", "text", "comment", "pi", "ns-a", "ns-b",
                                    "ns-a-xml", "one", "one-v", "two", "stylesheet", "fragment1", "fragment1-g",
                                    "fragment1-root", "fragment2", "fragment2-g", "fragment2-root",
                                    "empty-fragment-root", "other-empty-fragment-root"};
    // Every id of both runs, with the key and source it was made for.
    std::map<std::string, std::string> owners;
    for (const char* text : {"<a x=\"1\" y=\"1\" xmlns:p=\"urn:p\">t<b/><!--c--><?pi d?><c/></a>",
                             "<a x=\"1\" y=\"2\" xmlns:p=\"urn:p\">t<b/><!--c--><?pi d?><c/></a>"}) {
        SCOPED_TRACE(text);
        const std::map<std::string, std::string> ids = Lines(Apply(Parse(text).get(), style.get()));
        for (const auto& [key, other] : same) {
            ASSERT_TRUE(ids.count(key) && ids.count(other)) << key << " " << other;
            EXPECT_EQ(ids.at(key), ids.at(other)) << key << " " << other;
        }
        EXPECT_EQ(ids.at("empty"), "");
        for (const char* key : distinct) {
            ASSERT_TRUE(ids.count(key)) << key;
            const std::string& id = ids.at(key);
            EXPECT_TRUE(IsName(id)) << key << "=" << id;
            const auto [at, added] = owners.emplace(id, std::string(text) + " " + key);
            EXPECT_TRUE(added) << key << " has the id of " << at->second << ": " << id;
        }
    }

    Ptr<IXMLDOMDocument2> source = Parse("<a/>");
    for (const char* wrong : {"1", "'a'", "/a, /a"}) {
        HRESULT hr = S_OK;
        Transform(source.get(), IdWriter({{"wrong", wrong}}), &hr);
        EXPECT_TRUE(FAILED(hr)) << wrong;
    }
}

// The ids of a document's nodes depend on that document alone: another document transformed with the same
// stylesheet, before or after, has ids of its own; the same document (or another one with the same text) has the
// same ids with a stylesheet whose contexts served other sources before, with one compiled anew, with another
// stylesheet that asks for them in another order, and on other threads.
TEST_F(GenerateId, IdsAreThoseOfTheDocumentWhateverRanBefore)
{
    const std::vector<std::pair<std::string, std::string>> asked = {
        {"root", "/"}, {"a", "/a"}, {"b", "/a/b"}, {"x", "/a/@x"},
        {"fragment", "msxsl:node-set($t)/f"}, {"fragment-root", "msxsl:node-set($t)"}};
    const auto writer = [](std::vector<std::pair<std::string, std::string>> ids) {
        std::string text = IdWriter(ids);
        text.insert(text.find("<xsl:value-of"), "<xsl:variable name=\"t\"><f/></xsl:variable>");
        return text;
    };
    const std::string texts[] = {"<a x=\"1\"><b/></a>", "<a x=\"2\"><b/></a>", "<a x=\"1\"><b/><b/></a>"};
    std::vector<Ptr<IXMLDOMDocument2>> documents;
    for (const std::string& text : texts) documents.push_back(Parse(text));
    Ptr<IXMLDOMDocument2> shared = Parse(writer(asked));

    std::vector<std::string> expected;
    std::map<std::string, std::string> owners;
    for (std::size_t i = 0; i < documents.size(); ++i) {
        expected.push_back(Apply(documents[i].get(), shared.get()));
        for (const auto& [key, id] : Lines(expected.back())) {
            EXPECT_TRUE(IsName(id)) << id;
            const auto [at, added] = owners.emplace(id, texts[i] + " " + key);
            EXPECT_TRUE(added) << texts[i] << " " << key << " has the id of " << at->second;
        }
    }
    EXPECT_EQ(owners.size(), asked.size() * documents.size());

    const auto reversed = [&] {
        auto ids = asked;
        std::reverse(ids.begin(), ids.end());
        return writer(ids);
    }();
    for (int round = 0; round < 2; ++round)
        for (std::size_t i = 0; i < documents.size(); ++i) {
            SCOPED_TRACE(texts[i]);
            EXPECT_EQ(Apply(documents[i].get(), shared.get()), expected[i]);
            EXPECT_EQ(Apply(Parse(texts[i]).get(), shared.get()), expected[i]);
            EXPECT_EQ(Apply(documents[i].get(), Parse(writer(asked)).get()), expected[i]);
            EXPECT_EQ(Lines(Apply(documents[i].get(), Parse(reversed).get())), Lines(expected[i]));
        }

    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 30; ++k) {
                const std::size_t i = static_cast<std::size_t>(t + k) % std::size(texts);
                if (Apply(Parse(texts[i]).get(), shared.get()) != expected[i]) ++mismatches;
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace msxml_test
