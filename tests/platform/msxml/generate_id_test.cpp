// generate-id() in transformations: an id of its own for each node, the same for the same node, different for the
// nodes of different documents, and the same whatever the process transformed before, on whatever thread.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dom_fixture.h"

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

// A stylesheet read from a file of a directory of its own, where document() may read one.xml, two.xml (the same
// content) and the stylesheet itself.
class GenerateId : public Dom {
protected:
    void SetUp() override
    {
        Dom::SetUp();
        dir_.Write("one.xml", "<t><v>1</v></t>");
        dir_.Write("two.xml", "<t><v>1</v></t>");
        ::setenv("ANALYSIS_DRIVE_Q", std::string(dir_.path()).c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("ANALYSIS_DRIVE_Q");
        Dom::TearDown();
    }
    Ptr<IXMLDOMDocument2> FromFile(const std::string& text)
    {
        dir_.Write("ids.xslt", text);
        Ptr<IXMLDOMDocument2> style = NewDocument();
        Variant path("Q:\\ids.xslt");
        VARIANT_BOOL ok = VARIANT_FALSE;
        EXPECT_EQ(style->load(path.v, &ok), S_OK);
        Variant allow;
        allow.v.vt = VT_BOOL;
        allow.v.boolVal = VARIANT_TRUE;
        EXPECT_EQ(style->setProperty(B("AllowDocumentFunction"), allow.v), S_OK);
        return style;
    }
    static std::string Apply(IXMLDOMNode* source, IXMLDOMDocument2* style)
    {
        Bstr out;
        EXPECT_EQ(source->transformNode(style, out.out()), S_OK);
        return out.utf8();
    }

    TempDir dir_;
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
    Ptr<IXMLDOMDocument2> style = FromFile(stylesheet);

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
