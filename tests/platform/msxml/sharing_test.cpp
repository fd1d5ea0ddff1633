// A document loaded from another document is a copy: whatever either side does afterwards, every result is that of
// a deep copy. Each case runs its changes twice, on a copy loaded from its source and on a reference pair of two
// documents parsed from the same text, and compares every result of the two runs.
#include <functional>
#include <string>
#include <vector>

#include "dom_fixture.h"

namespace msxml_test {
namespace {

// A document with a bit of everything a copy must keep: a declaration, an internal entity and its reference,
// a comment, CDATA, a processing instruction and a namespace declaration.
const char* const kSource =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE r [<!ENTITY who \"world\">]>\n"
    "<r a=\"1\"><!--note--><e id=\"1\" b=\"x\">hello &who;</e><e id=\"2\"><f/>text<![CDATA[raw]]></e>"
    "<?pi data?><g xmlns:p=\"urn:p\" p:q=\"v\"/></r>";

// Nodes that a caller holds from before the changes, by the paths that found them ("path#k": the child k of the
// node at path, for what XPath does not reach, such as the entity reference).
const char* const kHeldPaths[] = {"/r", "/r/e[1]", "/r/e[2]/f", "/r/@a", "/r/e[1]/@b", "/r/e[2]/text()",
                                  "/r/comment()", "/r/g/@*", "/r/e[1]#1", "/r/processing-instruction()"};

Ptr<IXMLDOMNode> Select(IXMLDOMNode* context, const std::string& path)
{
    Ptr<IXMLDOMNode> node;
    const auto mark = path.find('#');
    context->selectSingleNode(B(path.substr(0, mark)), node.out());
    if (mark == std::string::npos || !node) return node;
    Ptr<IXMLDOMNodeList> children;
    node->get_childNodes(children.out());
    Ptr<IXMLDOMNode> child;
    children->get_item(std::stol(path.substr(mark + 1)), child.out());
    return child;
}

// What a change reports: its result, and whether the node it handed out is the object it was given.
std::string Outcome(HRESULT hr, IUnknown* handedOut, IUnknown* given)
{
    return std::to_string(hr) + (SameObject(handedOut, given) ? " same" : " other");
}

// The two documents of one run: the source and what was loaded from it.
struct Pair {
    Ptr<IXMLDOMDocument2> source;
    Ptr<IXMLDOMDocument2> copy;
    IXMLDOMDocument2* Side(bool ofCopy) const { return ofCopy ? copy.get() : source.get(); }
};

// One change, made the same way in both runs; it says what it saw, for the comparison.
using Change = std::function<std::string(const Pair&)>;

Change SetAttribute(bool onCopy, const std::string& path, const std::string& name, const std::string& value)
{
    return [=](const Pair& p) {
        Ptr<IXMLDOMNode> node = Select(p.Side(onCopy), path);
        Ptr<IXMLDOMElement> element;
        node->QueryInterface(IXMLDOMElement::kIID, reinterpret_cast<void**>(element.out()));
        Variant text(value);
        return std::to_string(element->setAttribute(B(name), text.v));
    };
}

Change RemoveAttribute(bool onCopy, const std::string& path, const std::string& name)
{
    return [=](const Pair& p) {
        Ptr<IXMLDOMNode> node = Select(p.Side(onCopy), path);
        Ptr<IXMLDOMElement> element;
        node->QueryInterface(IXMLDOMElement::kIID, reinterpret_cast<void**>(element.out()));
        return std::to_string(element->removeAttribute(B(name)));
    };
}

Change AppendNew(bool onCopy, const std::string& parentPath, const std::string& tag)
{
    return [=](const Pair& p) {
        Ptr<IXMLDOMElement> element;
        p.Side(onCopy)->createElement(B(tag), element.out());
        Ptr<IXMLDOMNode> parent = Select(p.Side(onCopy), parentPath);
        Ptr<IXMLDOMNode> appended;
        HRESULT hr = parent->appendChild(element.get(), appended.out());
        return Outcome(hr, appended.get(), element.get());
    };
}

Change Remove(bool onCopy, const std::string& path)
{
    return [=](const Pair& p) {
        Ptr<IXMLDOMNode> node = Select(p.Side(onCopy), path);
        Ptr<IXMLDOMNode> parent;
        node->get_parentNode(parent.out());
        Ptr<IXMLDOMNode> removed;
        HRESULT hr = parent->removeChild(node.get(), removed.out());
        return Outcome(hr, removed.get(), node.get());
    };
}

// Puts the node at `from` in the place of the node at `to`, both of one side.
Change Replace(bool onCopy, const std::string& from, const std::string& to)
{
    return [=](const Pair& p) {
        Ptr<IXMLDOMNode> fresh = Select(p.Side(onCopy), from);
        Ptr<IXMLDOMNode> old = Select(p.Side(onCopy), to);
        Ptr<IXMLDOMNode> parent;
        old->get_parentNode(parent.out());
        Ptr<IXMLDOMNode> out;
        HRESULT hr = parent->replaceChild(fresh.get(), old.get(), out.out());
        return Outcome(hr, out.get(), old.get());
    };
}

// Inserts a deep clone of the node at `what` before the node at `before`, both of one side.
Change InsertCloneBefore(bool onCopy, const std::string& what, const std::string& before)
{
    return [=](const Pair& p) {
        Ptr<IXMLDOMNode> node = Select(p.Side(onCopy), what);
        Ptr<IXMLDOMNode> clone;
        node->cloneNode(VARIANT_TRUE, clone.out());
        Ptr<IXMLDOMNode> ref = Select(p.Side(onCopy), before);
        Ptr<IXMLDOMNode> parent;
        ref->get_parentNode(parent.out());
        VARIANT at;
        VariantInit(&at);
        at.vt = VT_UNKNOWN;
        at.punkVal = ref.get();
        Ptr<IXMLDOMNode> inserted;
        HRESULT hr = parent->insertBefore(clone.get(), at, inserted.out());
        return Outcome(hr, inserted.get(), clone.get());
    };
}

Change PutText(bool onCopy, const std::string& path, const std::string& text)
{
    return [=](const Pair& p) { return std::to_string(Select(p.Side(onCopy), path)->put_text(B(text))); };
}

Change LoadXml(bool onCopy, const std::string& xml)
{
    return [=](const Pair& p) {
        VARIANT_BOOL ok = VARIANT_FALSE;
        return std::to_string(p.Side(onCopy)->loadXML(B(xml), &ok)) + std::to_string(ok);
    };
}

// The node at path of one side goes under the node at parentPath of one side: a move within a side, a copy from
// the other.
Change Append(bool intoCopy, const std::string& parentPath, bool fromCopy, const std::string& path)
{
    return [=](const Pair& p) {
        Ptr<IXMLDOMNode> node = Select(p.Side(fromCopy), path);
        Ptr<IXMLDOMNode> parent = Select(p.Side(intoCopy), parentPath);
        Ptr<IXMLDOMNode> appended;
        HRESULT hr = parent->appendChild(node.get(), appended.out());
        return Outcome(hr, appended.get(), node.get());
    };
}

// A new document element for one side: the element at path, or a new one.
Change PutDocumentElement(bool onCopy, const std::string& path)
{
    return [=](const Pair& p) {
        Ptr<IXMLDOMElement> element;
        if (path.empty()) {
            p.Side(onCopy)->createElement(B("fresh"), element.out());
        } else {
            Select(p.Side(onCopy), path)->QueryInterface(IXMLDOMElement::kIID, reinterpret_cast<void**>(element.out()));
        }
        return std::to_string(p.Side(onCopy)->putref_documentElement(element.get()));
    };
}

// Everything a caller can see of one side and of the nodes it held: the markup of the documents and of the held
// nodes, the held nodes' owners, whether finding their paths again gives the very objects held, their parents'
// markup, and what a live list of children taken before says now.
struct Held {
    std::vector<Ptr<IXMLDOMNode>> nodes;
    Ptr<IXMLDOMNodeList> children;
};

Held Hold(IXMLDOMDocument2* doc)
{
    Held held;
    for (const char* path : kHeldPaths) {
        held.nodes.push_back(Select(doc, path));
        EXPECT_TRUE(held.nodes.back()) << path;
    }
    held.nodes[0]->get_childNodes(held.children.out());
    return held;
}

std::string Describe(IXMLDOMDocument2* doc, const Held& held)
{
    std::string seen = "document: " + XmlOf(doc) + "\n";
    for (size_t i = 0; i < held.nodes.size(); ++i) {
        IXMLDOMNode* node = held.nodes[i].get();
        seen += std::string(kHeldPaths[i]) + ": " + XmlOf(node);
        Ptr<IXMLDOMDocument> owner;
        node->get_ownerDocument(owner.out());
        seen += SameObject(owner.get(), doc) ? " | owner" : " | other owner";
        seen += SameObject(Select(doc, kHeldPaths[i]).get(), node) ? " | found again" : " | not found again";
        Ptr<IXMLDOMNode> parent;
        if (node->get_parentNode(parent.out()) == S_OK) seen += " | parent " + XmlOf(parent.get());
        seen += "\n";
    }
    LONG length = -1;
    held.children->get_length(&length);
    seen += "children of /r: " + std::to_string(length) + "\n";
    return seen;
}

struct Case {
    const char* name;
    std::vector<Change> changes;
};

TEST_F(Dom, ALoadFromADocumentIsACopyWhateverEitherSideDoes)
{
    constexpr bool kSourceSide = false;
    constexpr bool kCopySide = true;
    const Case cases[] = {
        {"nothing changes", {}},
        {"the source changes after the load", {SetAttribute(kSourceSide, "/r/e[1]", "b", "y")}},
        {"the copy changes", {SetAttribute(kCopySide, "/r/e[1]", "b", "y")}},
        {"the copy gets a new attribute and loses one",
         {SetAttribute(kCopySide, "/r/e[2]/f", "n", "1"), RemoveAttribute(kCopySide, "/r/e[1]", "id")}},
        {"both change",
         {SetAttribute(kSourceSide, "/r", "a", "2"), Remove(kCopySide, "/r/e[2]/f"), AppendNew(kSourceSide, "/r", "s"),
          PutText(kCopySide, "/r/e[1]", "plain")}},
        {"the copy loses a node it held", {Remove(kCopySide, "/r/e[2]")}},
        {"the copy replaces and inserts",
         {Replace(kCopySide, "/r/g", "/r/e[1]"), InsertCloneBefore(kCopySide, "/r/e[1]", "/r/comment()")}},
        {"the copy moves a node within itself", {Append(kCopySide, "/r/g", kCopySide, "/r/e[2]/f"), Append(kCopySide, "/r", kCopySide, "/r/e[1]")}},
        {"the copy takes a node of its source", {Append(kCopySide, "/r/g", kSourceSide, "/r/e[2]")}},
        {"the source takes a node of its copy", {Append(kSourceSide, "/r", kCopySide, "/r/e[1]/@b/..")}},
        {"the source is reloaded, then the copy changes",
         {LoadXml(kSourceSide, "<other/>"), SetAttribute(kCopySide, "/r", "a", "3")}},
        {"the copy is reloaded", {LoadXml(kCopySide, "<other x='1'/>"), SetAttribute(kSourceSide, "/r", "a", "4")}},
        {"the copy gets a new document element", {PutDocumentElement(kCopySide, "")}},
        {"the copy makes a child its document element", {PutDocumentElement(kCopySide, "/r/g")}},
        {"a text node changes", {PutText(kCopySide, "/r/e[2]/text()", "new text"), PutText(kSourceSide, "/r/comment()", "c")}},
        {"an attribute node changes", {PutText(kCopySide, "/r/@a", "9")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair shared;
        shared.source = Parse(kSource);
        shared.copy = LoadFrom(shared.source.get());
        Pair reference;
        reference.source = Parse(kSource);
        reference.copy = Parse(kSource);
        Held sharedCopy = Hold(shared.copy.get()), sharedSource = Hold(shared.source.get());
        Held referenceCopy = Hold(reference.copy.get()), referenceSource = Hold(reference.source.get());
        // The two sides have objects of their own.
        EXPECT_FALSE(SameObject(sharedCopy.nodes[1].get(), sharedSource.nodes[1].get()));
        for (size_t step = 0; step < c.changes.size(); ++step) {
            EXPECT_EQ(c.changes[step](shared), c.changes[step](reference)) << "change " << step;
            EXPECT_EQ(Describe(shared.source.get(), sharedSource), Describe(reference.source.get(), referenceSource))
                << "after change " << step;
            EXPECT_EQ(Describe(shared.copy.get(), sharedCopy), Describe(reference.copy.get(), referenceCopy))
                << "after change " << step;
        }
        EXPECT_EQ(Describe(shared.source.get(), sharedSource), Describe(reference.source.get(), referenceSource));
        EXPECT_EQ(Describe(shared.copy.get(), sharedCopy), Describe(reference.copy.get(), referenceCopy));
    }
}

TEST_F(Dom, CopiesOfCopiesClonesAndSavesAreCopiesToo)
{
    Ptr<IXMLDOMDocument2> source = Parse(kSource);
    Ptr<IXMLDOMDocument2> first = LoadFrom(source.get());
    Ptr<IXMLDOMDocument2> second = LoadFrom(first.get());
    Ptr<IXMLDOMNode> clone;
    ASSERT_EQ(second->cloneNode(VARIANT_TRUE, clone.out()), S_OK);
    Ptr<IXMLDOMDocument2> saved = NewDocument();
    VARIANT into;
    VariantInit(&into);
    into.vt = VT_UNKNOWN;
    into.punkVal = saved.get();
    ASSERT_EQ(first->save(into), S_OK);
    const std::string original = Xml(source.get());
    // Each changes in its own way; none sees another's change.
    const std::pair<IXMLDOMNode*, const char*> documents[] = {
        {source.get(), "s"}, {first.get(), "1"}, {second.get(), "2"}, {clone.get(), "c"}, {saved.get(), "v"}};
    for (const auto& [doc, mark] : documents) {
        Ptr<IXMLDOMElement> root = Element(doc, "/r");
        Variant value(mark);
        ASSERT_EQ(root->setAttribute(B("a"), value.v), S_OK);
    }
    for (const auto& [doc, mark] : documents) {
        std::string expected = original;
        expected.replace(expected.find("a=\"1\""), 5, std::string("a=\"") + mark + "\"");
        EXPECT_EQ(Xml(doc), expected) << mark;
    }
    // A shallow clone of a document has no document element.
    Ptr<IXMLDOMNode> shallow;
    ASSERT_EQ(source->cloneNode(VARIANT_FALSE, shallow.out()), S_OK);
    EXPECT_FALSE(Select(shallow.get(), "/*"));
}

// Each document is loaded from the one before and changed (names that no document before it had), and the one
// before is let go at once: the last still holds every name and value, and changes again, after all the documents
// its content came through are gone; so does a document that held on to nothing but a copy of a copy's first tree.
TEST_F(Dom, ACopyOutlivesTheDocumentsItsContentCameThrough)
{
    const std::string original = "<r xml:lang=\"en\" xmlns:p=\"urn:p\"><p:e a=\"1\">text</p:e><!--c--></r>";
    Ptr<IXMLDOMDocument2> doc = Parse(original);
    Ptr<IXMLDOMDocument2> reference = Parse(original);
    Ptr<IXMLDOMDocument2> early;
    auto change = [](IXMLDOMDocument2* d, int generation) {
        const std::string g = std::to_string(generation);
        Ptr<IXMLDOMElement> root = Element(d, "/r");
        ASSERT_TRUE(root);
        Variant value("v" + g);
        ASSERT_EQ(root->setAttribute(B("a" + g), value.v), S_OK);
        Ptr<IXMLDOMElement> added;
        ASSERT_EQ(d->createElement(B("n" + g), added.out()), S_OK);
        ASSERT_EQ(added->setAttribute(B("b" + g), value.v), S_OK);
        ASSERT_EQ(root->appendChild(added.get(), nullptr), S_OK);
    };
    for (int generation = 1; generation <= 4; ++generation) {
        Ptr<IXMLDOMDocument2> next = LoadFrom(doc.get());
        if (generation == 2) early = LoadFrom(doc.get());
        doc = std::move(next);
        change(doc.get(), generation);
        change(reference.get(), generation);
        ASSERT_EQ(Xml(doc.get()), Xml(reference.get())) << generation;
    }
    change(doc.get(), 5);
    change(reference.get(), 5);
    EXPECT_EQ(Xml(doc.get()), Xml(reference.get()));
    // The early copy holds the tree of the first change alone now.
    Ptr<IXMLDOMDocument2> before = Parse(original);
    change(before.get(), 1);
    change(before.get(), 6);
    change(early.get(), 6);
    EXPECT_EQ(Xml(early.get()), Xml(before.get()));
}

TEST_F(Dom, ADocumentLoadedFromItselfKeepsTheObjectsItHadApart)
{
    Ptr<IXMLDOMDocument2> doc = Parse(kSource);
    Ptr<IXMLDOMElement> before = Element(doc.get(), "/r/e[1]");
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_DISPATCH;
    self.pdispVal = doc.get();
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(doc->load(self, &ok), S_OK);
    // The held element belongs to the tree the document had; the document's own element is a new one.
    Ptr<IXMLDOMElement> after = Element(doc.get(), "/r/e[1]");
    EXPECT_FALSE(SameObject(before.get(), after.get()));
    Variant value("old");
    ASSERT_EQ(before->setAttribute(B("b"), value.v), S_OK);
    EXPECT_EQ(Attribute(after.get(), "b"), "x");
    EXPECT_EQ(Attribute(before.get(), "b"), "old");
}

TEST_F(Dom, ACopyOfADocumentHoldingADetachedNodeHasNoneOfIt)
{
    // A node made for the source and never inserted is the source's alone.
    Ptr<IXMLDOMDocument2> source = Parse(kSource);
    Ptr<IXMLDOMElement> loose;
    ASSERT_EQ(source->createElement(B("loose"), loose.out()), S_OK);
    Ptr<IXMLDOMDocument2> copy = LoadFrom(source.get());
    Variant value("2");
    ASSERT_EQ(Element(copy.get(), "/r")->setAttribute(B("a"), value.v), S_OK);
    ASSERT_EQ(Element(source.get(), "/r")->appendChild(loose.get(), nullptr), S_OK);
    EXPECT_EQ(Select(copy.get(), "//loose").get(), nullptr);
    EXPECT_EQ(Attribute(Element(source.get(), "/r").get(), "a"), "1");
    EXPECT_TRUE(Select(source.get(), "/r/loose"));
}

}  // namespace
}  // namespace msxml_test
