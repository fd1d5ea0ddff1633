// Documents that share one tree, used from several threads at once: each thread loads copies of one cached
// document (whose text comes partly from an internal entity) and reads them, one thread changes its own copy and
// another changes the cached document itself, while the rest go on reading. Built a second time under
// ThreadSanitizer (tests/tsan).
#include <future>
#include <string>
#include <vector>

#include "dom_fixture.h"

namespace msxml_test {
namespace {

constexpr int kItems = 120;

std::string ItemValue(int i) { return "value " + std::to_string(i); }
std::string ItemXml(int i)
{
    return "<item id=\"" + std::to_string(i) + "\" v=\"" + ItemValue(i) + "\"><sub>&t; " + std::to_string(i) +
           "</sub></item>";
}

std::string CachedText()
{
    std::string xml = "<!DOCTYPE doc [<!ENTITY t \"text\">]><doc><items>";
    for (int i = 0; i < kItems; ++i) xml += ItemXml(i);
    return xml + "</items></doc>";
}

const char* const kStylesheet =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"text\"/>"
    "<xsl:template match=\"item\"><xsl:value-of select=\"@v\"/>/<xsl:value-of select=\"sub\"/></xsl:template>"
    "</xsl:stylesheet>";

class SharedDocuments : public Dom {
protected:
    // The two writers and threads - 2 readers (each given its number) at once; each says what went wrong.
    template <class CopyWriter, class CachedWriter, class Reader>
    static void RunTogether(int threads, CopyWriter&& copyWriter, CachedWriter&& cachedWriter, Reader&& reader)
    {
        std::vector<std::future<std::string>> running;
        running.push_back(std::async(std::launch::async, copyWriter));
        running.push_back(std::async(std::launch::async, cachedWriter));
        for (int t = 2; t < threads; ++t) running.push_back(std::async(std::launch::async, reader, t));
        for (auto& thread : running) EXPECT_EQ(thread.get(), "");
    }

    // What a reader checks of item i of a copy; empty when all is as loaded, else what differs.
    static std::string CheckItem(IXMLDOMDocument2* doc, IXMLDOMDocument2* stylesheet, int i)
    {
        const std::string path = "/doc/items/item[" + std::to_string(i + 1) + "]";
        Ptr<IXMLDOMNode> node;
        if (doc->selectSingleNode(B(path), node.out()) != S_OK) return path + " not found";
        Ptr<IXMLDOMElement> item;
        node->QueryInterface(IXMLDOMElement::kIID, reinterpret_cast<void**>(item.out()));
        Variant value;
        item->getAttribute(B("v"), &value.v);
        if (value.text() != ItemValue(i)) return path + "/@v is " + value.text();
        Ptr<IXMLDOMNode> sub;
        item->get_firstChild(sub.out());
        Bstr xml;
        sub->get_xml(xml.out());
        if (xml.utf8() != "<sub>&t; " + std::to_string(i) + "</sub>") return path + "/sub is " + xml.utf8();
        Bstr text;
        sub->get_text(text.out());
        if (text.utf8() != "text " + std::to_string(i)) return path + "/sub reads " + text.utf8();
        Ptr<IXMLDOMDocument> owner;
        sub->get_ownerDocument(owner.out());
        if (static_cast<IXMLDOMDocument*>(doc) != owner.get()) return path + "/sub has another owner";
        Bstr out;
        if (node->transformNode(stylesheet, out.out()) != S_OK) return path + " does not transform";
        if (out.utf8() != ItemValue(i) + "/text " + std::to_string(i)) return path + " transforms to " + out.utf8();
        return {};
    }
};

TEST_F(SharedDocuments, CopiesOfOneDocumentAreReadAndChangedOnManyThreadsAtOnce)
{
    Ptr<IXMLDOMDocument2> cached = Parse(CachedText());
    Ptr<IXMLDOMDocument2> cachedStylesheet = Parse(kStylesheet);
    constexpr int kThreads = 8;
    constexpr int kRounds = 400;

    // Readers: a new copy of the cached document (and of the stylesheet) each round, read all over.
    auto reader = [&](int seed) -> std::string {
        for (int round = 0; round < kRounds; ++round) {
            Ptr<IXMLDOMDocument2> copy = LoadFrom(cached.get());
            Ptr<IXMLDOMDocument2> stylesheet = LoadFrom(cachedStylesheet.get());
            if (!copy || !stylesheet) return "no copy";
            Ptr<IXMLDOMNodeList> items;
            copy->selectNodes(B("/doc/items/item"), items.out());
            LONG length = 0;
            items->get_length(&length);
            if (length != kItems) return "items: " + std::to_string(length);
            for (int k = 0; k < 4; ++k)
                if (std::string fault = CheckItem(copy.get(), stylesheet.get(), (seed * 31 + round * 7 + k) % kItems);
                    !fault.empty())
                    return fault;
        }
        return {};
    };
    // The writer of its own copy: it changes one item after another and finds each change, and nothing else.
    auto copyWriter = [&]() -> std::string {
        Ptr<IXMLDOMDocument2> copy = LoadFrom(cached.get());
        Ptr<IXMLDOMDocument2> stylesheet = LoadFrom(cachedStylesheet.get());
        Ptr<IXMLDOMElement> held = Element(copy.get(), "/doc/items/item[1]");
        for (int round = 0; round < kRounds; ++round) {
            const int i = round % kItems;
            Ptr<IXMLDOMElement> item = Element(copy.get(), "/doc/items/item[" + std::to_string(i + 1) + "]");
            Variant mark("changed " + std::to_string(round));
            if (item->setAttribute(B("v"), mark.v) != S_OK) return "setAttribute failed";
            if (Attribute(item.get(), "v") != "changed " + std::to_string(round)) return "the change is not there";
            if (std::string fault = CheckItem(copy.get(), stylesheet.get(), (i + 1) % kItems); !fault.empty())
                return "writer: " + fault;
            // A fresh copy now and then: the first change of each copies the shared tree again.
            if (round % 10 == 9) {
                copy = LoadFrom(cached.get());
                held = Element(copy.get(), "/doc/items/item[1]");
            }
        }
        return Attribute(held.get(), "v") == ItemValue(0) ? std::string() : "the held item changed: " + Attribute(held.get(), "v");
    };
    // The writer of the cached document itself: an attribute no reader looks at, set and removed again.
    auto cachedWriter = [&]() -> std::string {
        for (int round = 0; round < kRounds; ++round) {
            Ptr<IXMLDOMElement> item = Element(cached.get(), "/doc/items/item[" + std::to_string(round % kItems + 1) + "]");
            Variant mark("w");
            if (item->setAttribute(B("w"), mark.v) != S_OK) return "setAttribute on the cached document failed";
            if (item->removeAttribute(B("w")) != S_OK) return "removeAttribute on the cached document failed";
        }
        return {};
    };

    RunTogether(kThreads, copyWriter, cachedWriter, reader);
    EXPECT_EQ(Xml(cached.get()), Xml(Parse(CachedText()).get()));
}

// The elements of a name (getElementsByTagName, kept with a tree) on shared documents: readers find items by id
// among them in new copies of the cached document (which all share what was kept of its tree), one thread changes
// ids in its own copy and another changes the cached document itself, each finding its change at once and the
// others never seeing it.
TEST_F(SharedDocuments, ElementsOfANameOfSharedDocumentsAreUsedOnManyThreadsAtOnce)
{
    Ptr<IXMLDOMDocument2> cached = Parse(CachedText());
    constexpr int kThreads = 8;
    constexpr int kRounds = 300;
    const std::string items = "/doc/items/item";
    // The first item whose attribute is value.
    auto find = [&](IXMLDOMDocument2* doc, const std::string& attribute, const std::string& value) {
        Ptr<IXMLDOMNodeList> named;
        doc->getElementsByTagName(B("item"), named.out());
        for (;;) {
            Ptr<IXMLDOMNode> node;
            if (!named || named->nextNode(node.out()) != S_OK) return Ptr<IXMLDOMElement>();
            Ptr<IXMLDOMElement> element;
            node->QueryInterface(IXMLDOMElement::kIID, reinterpret_cast<void**>(element.out()));
            Variant text;
            if (element && element->getAttribute(B(attribute), &text.v) == S_OK && text.v.vt == VT_BSTR &&
                text.text() == value)
                return element;
        }
    };
    auto attributeOf = [](IXMLDOMElement* element, const char* name) {
        return element != nullptr ? Attribute(element, name) : std::string("<none>");
    };

    auto reader = [&](int seed) -> std::string {
        for (int round = 0; round < kRounds; ++round) {
            Ptr<IXMLDOMDocument2> copy = LoadFrom(cached.get());
            for (int k = 0; k < 4; ++k) {
                const int i = (seed * 31 + round * 7 + k) % kItems;
                Ptr<IXMLDOMElement> item = find(copy.get(), "id", std::to_string(i));
                if (attributeOf(item.get(), "v") != ItemValue(i)) return "item " + std::to_string(i) + ": " + attributeOf(item.get(), "v");
                Ptr<IXMLDOMElement> selected = Element(copy.get(), items + "[" + std::to_string(i + 1) + "]");
                if (static_cast<IXMLDOMElement*>(item.get()) != selected.get()) return "another object for item " + std::to_string(i);
            }
            if (find(copy.get(), "id", "moved")) return "a reader sees a moved id";
        }
        return {};
    };
    // Moves an id in its own copy, and finds the item under the new id and the next one with the same old id none.
    auto copyWriter = [&]() -> std::string {
        Ptr<IXMLDOMDocument2> copy = LoadFrom(cached.get());
        for (int round = 0; round < kRounds; ++round) {
            const int i = round % kItems;
            if (!find(copy.get(), "id", std::to_string(i))) return "writer: item " + std::to_string(i) + " not found";
            Ptr<IXMLDOMElement> item = Element(copy.get(), items + "[" + std::to_string(i + 1) + "]");
            Variant moved("moved");
            if (item->setAttribute(B("id"), moved.v) != S_OK) return "setAttribute failed";
            if (find(copy.get(), "id", std::to_string(i))) return "writer: the old id is still found";
            if (attributeOf(find(copy.get(), "id", "moved").get(), "v") != ItemValue(i)) return "writer: the moved item is not found";
            Variant back(std::to_string(i));
            if (item->setAttribute(B("id"), back.v) != S_OK) return "setAttribute failed";
            if (round % 10 == 9) copy = LoadFrom(cached.get());
        }
        return {};
    };
    // Marks items of the cached document with an attribute no reader looks for, and finds each mark at once.
    auto cachedWriter = [&]() -> std::string {
        for (int round = 0; round < kRounds; ++round) {
            const int i = round % kItems;
            Ptr<IXMLDOMElement> item = Element(cached.get(), items + "[" + std::to_string(i + 1) + "]");
            Variant mark("w");
            if (item->setAttribute(B("w"), mark.v) != S_OK) return "setAttribute on the cached document failed";
            if (attributeOf(find(cached.get(), "w", "w").get(), "id") != std::to_string(i)) return "the mark is not found";
            if (item->removeAttribute(B("w")) != S_OK) return "removeAttribute on the cached document failed";
            if (find(cached.get(), "w", "w")) return "a removed mark is found";
        }
        return {};
    };

    RunTogether(kThreads, copyWriter, cachedWriter, reader);
}

// Selections on many threads, each thread going from document to document and from a good expression to a bad
// one: a selection answers for its own document, context node and expression only, and a failed one leaves
// nothing to the next (each thread evaluates with an evaluation context it keeps).
TEST_F(SharedDocuments, SelectionsOnManyThreadsAnswerForTheirOwnDocumentAndExpression)
{
    Ptr<IXMLDOMDocument2> cached = Parse(CachedText());
    constexpr int kThreads = 8;
    constexpr int kRounds = 150;

    auto count = [](IXMLDOMNode* context, const std::string& expression, LONG& length) {
        Ptr<IXMLDOMNodeList> nodes;
        const HRESULT hr = context->selectNodes(B(expression), nodes.out());
        length = -1;
        if (hr == S_OK) nodes->get_length(&length);
        return hr;
    };
    auto failsWithADescription = [](HRESULT hr) {
        if (hr != E_FAIL) return false;
        Ptr<IErrorInfo> info;
        if (GetErrorInfo(0, info.out()) != S_OK || !info) return false;
        Bstr description;
        info->GetDescription(description.out());
        return !description.utf8().empty();
    };
    auto thread = [&](int seed) -> std::string {
        // A document of the thread's own, with seed + 1 items each holding seed + 1 subs.
        std::string xml = "<doc>";
        for (int i = 0; i <= seed; ++i) {
            xml += "<item n=\"" + std::to_string(i) + "\">";
            for (int k = 0; k <= seed; ++k) xml += "<sub/>";
            xml += "</item>";
        }
        Ptr<IXMLDOMDocument2> own = Parse(xml + "</doc>");
        if (!own) return "no document";
        for (int round = 0; round < kRounds; ++round) {
            Ptr<IXMLDOMDocument2> copy = LoadFrom(cached.get());
            LONG length = 0;
            if (count(own.get(), "/doc/item", length) != S_OK || length != seed + 1)
                return "own items: " + std::to_string(length);
            if (!failsWithADescription(count(own.get(), "/doc/item[@n=", length))) return "a bad expression passed";
            if (!failsWithADescription(count(own.get(), "count(/doc/item)", length))) return "a number passed";
            if (count(copy.get(), "/doc/items/item", length) != S_OK || length != kItems)
                return "cached items after a fault: " + std::to_string(length);
            const int i = (seed + round) % (seed + 1);
            Ptr<IXMLDOMElement> item = Element(own.get(), "/doc/item[@n='" + std::to_string(i) + "']");
            if (!item) return "item " + std::to_string(i) + " not found";
            if (count(item.get(), "sub", length) != S_OK || length != seed + 1) return "subs: " + std::to_string(length);
            if (count(item.get(), "following-sibling::item", length) != S_OK || length != seed - i)
                return "siblings of " + std::to_string(i) + ": " + std::to_string(length);
            if (count(copy.get(), "sub", length) != S_OK || length != 0)
                return "a relative path from the document: " + std::to_string(length);
        }
        return {};
    };

    std::vector<std::future<std::string>> running;
    for (int t = 0; t < kThreads; ++t) running.push_back(std::async(std::launch::async, thread, t));
    for (auto& done : running) EXPECT_EQ(done.get(), "");
}

// A transformation that fails names its fault alike on every thread: what libxml2 reports of an XPath expression
// that calls no function it knows reaches the failure's description on a thread that did not start the library,
// as on the one that did.
TEST_F(Dom, AFailedTransformationNamesItsFaultOnEveryThread)
{
    const auto description = [] {
        Ptr<IXMLDOMDocument2> source = Parse("<r/>");
        Ptr<IXMLDOMDocument2> style =
            Parse("<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                  "<xsl:template match=\"/\"><xsl:value-of select=\"nosuchfn()\"/></xsl:template></xsl:stylesheet>");
        Bstr out;
        if (source->transformNode(style.get(), out.out()) != E_FAIL) return std::string("transformed");
        Ptr<IErrorInfo> info;
        if (GetErrorInfo(0, info.out()) != S_OK || !info) return std::string("no error information");
        Bstr text;
        info->GetDescription(text.out());
        return text.utf8();
    };
    const std::string here = description();
    EXPECT_NE(here.find("function nosuchfn not found"), std::string::npos) << here;
    EXPECT_EQ(std::async(std::launch::async, description).get(), here);
}

}  // namespace
}  // namespace msxml_test
