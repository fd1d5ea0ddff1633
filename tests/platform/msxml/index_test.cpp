// A document's index of elements by an attribute's text (IXMLDOMElementIndex) answers what a walk over the nodes of
// the path, reading the attribute of each in document order, finds first; and it never answers from content that
// has changed since it was built, on the document that changed or on a document that shares its content.
#include <functional>
#include <string>
#include <vector>

#include "dom_fixture.h"

namespace msxml_test {
namespace {

// Selects the first node of path and returns it as an element; null when nothing is selected or
// the node is not an element. SetAttribute uses the result unchecked, so paths given there must
// select an element.
Ptr<IXMLDOMElement> ElementAt(IXMLDOMNode* context, const std::string& path)
{
    Ptr<IXMLDOMNode> node;
    EXPECT_EQ(context->selectSingleNode(B(path), node.out()), S_OK) << path;
    Ptr<IXMLDOMElement> element;
    // QueryInterface fails for text, comments, instructions and attributes, leaving element null.
    if (node) node->QueryInterface(IXMLDOMElement::kIID, reinterpret_cast<void**>(element.out()));
    return element;
}

// The index's answer: the element found (null for none) and the result.
struct Answer {
    // E_FAIL stands for an answer never given, as when the document lacks IXMLDOMElementIndex.
    HRESULT hr = E_FAIL;
    Ptr<IXMLDOMElement> element;
};

Answer Lookup(IXMLDOMDocument* doc, const std::string& path, const std::string& attribute, const std::string& value)
{
    Ptr<IXMLDOMElementIndex> index;
    EXPECT_EQ(doc->QueryInterface(IXMLDOMElementIndex::kIID, reinterpret_cast<void**>(index.out())), S_OK);
    Answer answer;
    if (index) answer.hr = index->selectElementByAttribute(B(path), B(attribute), B(value), answer.element.out());
    return answer;
}

// What a walk finds: the first node of the selection that is an element whose attribute reads as value.
Ptr<IXMLDOMElement> Walk(IXMLDOMDocument* doc, const std::string& path, const std::string& attribute,
                         const std::string& value)
{
    Ptr<IXMLDOMNodeList> nodes;
    EXPECT_EQ(doc->selectNodes(B(path), nodes.out()), S_OK) << path;
    for (;;) {
        Ptr<IXMLDOMNode> node;
        // A null list or the end of the list means no match, given as an empty pointer.
        if (!nodes || nodes->nextNode(node.out()) != S_OK) return {};
        Ptr<IXMLDOMElement> element;
        // Nodes that are not elements are skipped, never matched, even when their text looks like
        // the attribute.
        if (FAILED(node->QueryInterface(IXMLDOMElement::kIID, reinterpret_cast<void**>(element.out())))) continue;
        Variant text;
        // Only a string value can match; an absent attribute does not read as a BSTR, so it
        // matches no value, not even "".
        if (element->getAttribute(B(attribute), &text.v) == S_OK && text.v.vt == VT_BSTR && text.text() == value)
            return element;
    }
}

// The index agrees with the walk: the same element object (or none, with S_FALSE).
std::string Disagreement(IXMLDOMDocument* doc, const std::string& path, const std::string& attribute,
                         const std::string& value)
{
    const Answer found = Lookup(doc, path, attribute, value);
    const Ptr<IXMLDOMElement> walked = Walk(doc, path, attribute, value);
    const std::string what = path + " @" + attribute + "='" + value + "': ";
    // The results must agree first: S_OK when the walk finds an element and S_FALSE when it finds
    // none. For example, "c" in the first case gives S_FALSE from both.
    if (found.hr != (walked ? S_OK : S_FALSE)) return what + "result " + std::to_string(found.hr);
    // Then identity rather than equal text: the index must hand back the very node object that the
    // walk reached.
    if (!SameObject(found.element.get(), walked.get()))
        return what + "found " + (found.element ? XmlOf(found.element.get()) : "nothing") + ", the walk " +
               (walked ? XmlOf(walked.get()) : "nothing");
    // An empty string means agreement, so callers compare with "" and can concatenate several
    // reports.
    return {};
}

// One document with a path, an attribute and the values to look up in it.
struct Lookups {
    const char* name;
    std::string xml;
    std::string path;
    std::string attribute;
    std::vector<std::string> values;
};

TEST_F(Dom, TheIndexFindsTheFirstElementAWalkFinds)
{
    // In the first case "a" must give the c with k='1', "b" the second c, which has no k, and both
    // "c" and "" nothing; in the second, "" finds c Name='' and "Other" finds nothing.
    const Lookups cases[] = {
        {"duplicate values: the first wins",
         "<r><c Name='a' k='1'/><c Name='b'/><c Name='a' k='2'/><c Name='b' k='3'/></r>", "/r/c", "Name",
         {"a", "b", "c", ""}},
        {"elements without the attribute and an empty value",
         "<r><c/><c Name=''/><c Other='a'/><c Name='a'/></r>", "/r/*", "Name", {"", "a", "Other"}},
        {"comments, text and instructions among the candidates",
         "<r><!--<c Name='x'/>-->text<c Name='x' k='1'/><?pi Name='y'?><c Name='y'/></r>", "/r/node()", "Name",
         {"x", "y", "pi"}},
        {"exact text: case and white space count",
         "<r><c Name='A'/><c Name=' a'/><c Name='a '/><c Name='a'/></r>", "/r/c", "Name", {"a", "A", " a", "a ", "b"}},
        {"an entity in the value, characters beyond ASCII",
         "<!DOCTYPE r [<!ENTITY e 'gr\xC3\xB6\xC3\x9F'>]><r><c Name='&e;e'/><c Name='\xE6\x97\xA5\xE6\x9C\xAC'/></r>",
         "/r/c", "Name", {"gr\xC3\xB6\xC3\x9F" "e", "&e;e", "\xE6\x97\xA5\xE6\x9C\xAC"}},
        {"a prefixed attribute is another attribute",
         "<r xmlns:p='urn:p'><c p:Name='a' k='1'/><c Name='a' k='2'/></r>", "/r/c", "Name", {"a"}},
        {"a prefixed attribute by its qualified name",
         "<r xmlns:p='urn:p'><c p:Name='a' k='1'/><c Name='a' k='2'/></r>", "/r/c", "p:Name", {"a"}},
        {"a namespace declaration read as getAttribute reads it",
         "<r><c xmlns:q='urn:q'/><c xmlns:q='urn:other'/></r>", "/r/c", "xmlns:q", {"urn:q", "urn:other"}},
        {"a default namespace: the path selects nothing", "<r xmlns='urn:d'><c Name='a'/></r>", "/r/c", "Name", {"a"}},
        {"a default namespace: a path by position", "<r xmlns='urn:d'><c Name='a'/></r>", "/*/*", "Name", {"a"}},
        {"nested candidates in document order",
         "<r><c Name='a' k='outer'><c Name='a' k='inner'/><c Name='b'/></c><c Name='b' k='late'/></r>", "//c",
         "Name", {"a", "b"}},
        {"attributes selected are no elements", "<r><c Name='a'/></r>", "//@Name", "Name", {"a"}},
        {"a report's lookups", kReport, "/OLAPApplication/Components/*", "Name", {"Cube1", "L1", "L2"}},
        {"a report's pages", kReport, "OLAPApplication/Pages/Page", "Position", {"1", "2", "02", "3"}},
        {"a report's titles", kReport, "OLAPApplication/Pages/*", "Title", {"Second", "second"}},
    };
    for (const Lookups& c : cases) {
        SCOPED_TRACE(c.name);
        Ptr<IXMLDOMDocument2> doc = Parse(c.xml);
        // Twice: built, then kept.
        for (int round = 0; round < 2; ++round)
            for (const std::string& value : c.values) EXPECT_EQ(Disagreement(doc.get(), c.path, c.attribute, value), "");
        // A copy shares the index and finds its own objects.
        Ptr<IXMLDOMDocument2> copy = LoadFrom(doc.get());
        // The copy is checked against walks of its own nodes, not of the document it was loaded
        // from.
        for (const std::string& value : c.values) {
            EXPECT_EQ(Disagreement(copy.get(), c.path, c.attribute, value), "");
            const Answer inCopy = Lookup(copy.get(), c.path, c.attribute, value);
            // A value with no match has no element whose owner could be compared.
            if (!inCopy.element) continue;
            Ptr<IXMLDOMDocument> owner;
            inCopy.element->get_ownerDocument(owner.out());
            EXPECT_TRUE(SameObject(owner.get(), copy.get())) << value;
            EXPECT_FALSE(SameObject(inCopy.element.get(), Lookup(doc.get(), c.path, c.attribute, value).element.get()));
        }
    }
}

TEST_F(Dom, AnIndexLookupWithABadPathOrNoOutputFails)
{
    Ptr<IXMLDOMDocument2> doc = Parse("<r><c Name='a'/></r>");
    // selectNodes refuses all three: a syntax error, an expression that yields a number rather
    // than nodes, and an empty path. The lookup must fail the same way and return no element.
    for (const char* path : {"/r/[", "count(/r/c)", ""}) {
        SCOPED_TRACE(path);
        Ptr<IXMLDOMNodeList> nodes;
        EXPECT_TRUE(FAILED(doc->selectNodes(B(path), nodes.out())));
        const Answer answer = Lookup(doc.get(), path, "Name", "a");
        EXPECT_TRUE(FAILED(answer.hr));
        EXPECT_FALSE(answer.element);
    }
    // A failed path keeps nothing: the document still answers a good one.
    EXPECT_EQ(Disagreement(doc.get(), "/r/c", "Name", "a"), "");
    Ptr<IXMLDOMElementIndex> index;
    ASSERT_EQ(doc->QueryInterface(IXMLDOMElementIndex::kIID, reinterpret_cast<void**>(index.out())), S_OK);
    // A null output pointer gives E_POINTER rather than a result.
    EXPECT_EQ(index->selectElementByAttribute(B("/r/c"), B("Name"), B("a"), nullptr), E_POINTER);
    // An empty document finds nothing.
    Ptr<IXMLDOMDocument2> empty = NewDocument();
    // A document with no content is no error: S_FALSE, as for a value that matches nothing.
    EXPECT_EQ(Lookup(empty.get(), "/r/c", "Name", "a").hr, S_FALSE);
}

// --- changes

const char* const kChanging =
    "<r><c Name='a' k='1'/><c Name='b' k='2'/><!--x--><c Name='a' k='3'/><d><c Name='n' k='4'/></d></r>";
// "new" and "moved" match nothing until a change in kChanges brings them in, and "" never matches
// at the start, since kChanging has no empty Name.
const char* const kValues[] = {"a", "b", "n", "new", "moved", ""};
// The lookups checked: the index of /r/c and of every c, by Name and by k.
const std::pair<const char*, const char*> kIndexes[] = {{"/r/c", "Name"}, {"//c", "Name"}, {"//c", "k"}};

// Gathers every disagreement of the three lookups over all the values and k 1 to 5, so that one
// check after a change covers values it added, removed or moved; "" when everything agrees.
std::string Disagreements(IXMLDOMDocument* doc)
{
    std::string seen;
    for (const auto& [path, attribute] : kIndexes) {
        for (const char* value : kValues) seen += Disagreement(doc, path, attribute, value);
        // These run for the Name lookups too, where the digits are expected to find nothing.
        for (const char* k : {"1", "2", "3", "4", "5"}) seen += Disagreement(doc, path, attribute, k);
    }
    // The elements of a name too: getElementsByTagName of the document against a selection of them.
    Ptr<IXMLDOMNodeList> named, selected;
    doc->getElementsByTagName(B("c"), named.out());
    doc->selectNodes(B("//c"), selected.out());
    // The starting values differ, so a length that is never filled in cannot read as equal.
    LONG a = -1, b = -2;
    named->get_length(&a);
    selected->get_length(&b);
    // Lengths that differ end the check here and keep the reports gathered so far.
    if (a != b) return seen + "elements named c: " + std::to_string(a) + " against " + std::to_string(b);
    for (LONG i = 0; i < a; ++i) {
        Ptr<IXMLDOMNode> x, y;
        named->get_item(i, x.out());
        selected->get_item(i, y.out());
        // Compared by position: both lists must hold the same objects in document order.
        if (!SameObject(x.get(), y.get())) seen += "element named c " + std::to_string(i) + " differs";
    }
    return seen;
}

using Change = std::function<HRESULT(IXMLDOMDocument2* doc, IXMLDOMDocument2* other)>;

// Sets name on the element that path selects; the HRESULT tells the change whether it was
// accepted.
HRESULT SetAttribute(IXMLDOMNode* context, const std::string& path, const std::string& name, const std::string& value)
{
    Variant text(value);
    return ElementAt(context, path)->setAttribute(B(name), text.v);
}

// parent is used unchecked, so parentPath must select a node.
HRESULT AppendTo(IXMLDOMNode* context, const std::string& parentPath, IXMLDOMNode* child)
{
    Ptr<IXMLDOMNode> parent;
    context->selectSingleNode(B(parentPath), parent.out());
    return parent->appendChild(child, nullptr);
}

// Puts node before the first c of the document element.
HRESULT InsertFirst(IXMLDOMDocument2* doc, IXMLDOMNode* node)
{
    Ptr<IXMLDOMElement> root = ElementAt(doc, "/r");
    Ptr<IXMLDOMElement> first = ElementAt(doc, "/r/c[1]");
    // The reference node goes in as VT_UNKNOWN without its own reference: first keeps it alive
    // until insertBefore returns, and before is never cleared.
    VARIANT before;
    VariantInit(&before);
    before.vt = VT_UNKNOWN;
    before.punkVal = first.get();
    return root->insertBefore(node, before, nullptr);
}

// A named sequence of changes, each applied to the changing document with a stranger document at
// hand.
struct ChangeCase {
    const char* name;
    std::vector<Change> changes;
};

// Each case changes kChanging in a way a kept index could miss: a value is set, removed or changed
// through its attribute node; elements are removed, inserted, cloned, moved, replaced or brought
// in from another document; children give way to text; the document element is replaced; or
// everything is loaded anew.
const ChangeCase kChanges[] = {
    {"a value changes", {[](IXMLDOMDocument2* d, IXMLDOMDocument2*) { return SetAttribute(d, "/r/c[3]", "Name", "b"); }}},
    {"a value goes",
     {[](IXMLDOMDocument2* d, IXMLDOMDocument2*) { return ElementAt(d, "/r/c[1]")->removeAttribute(B("Name")); }}},
    {"a value comes, then changes again",
     {[](IXMLDOMDocument2* d, IXMLDOMDocument2*) { return SetAttribute(d, "/r/d", "Name", "new"); },
      [](IXMLDOMDocument2* d, IXMLDOMDocument2*) { return SetAttribute(d, "/r/c[2]", "Name", "new"); },
      [](IXMLDOMDocument2* d, IXMLDOMDocument2*) { return SetAttribute(d, "/r/c[2]", "k", "5"); }}},
    {"an attribute node's text changes",
     {[](IXMLDOMDocument2* d, IXMLDOMDocument2*) {
         Ptr<IXMLDOMNode> attribute;
         d->selectSingleNode(B("/r/c[2]/@Name"), attribute.out());
         return attribute->put_text(B("a"));
     }}},
    {"the first of a value is removed",
     {[](IXMLDOMDocument2* d, IXMLDOMDocument2*) {
         // With c k='1' gone, /r/c @Name='a' must give the c with k='3', and @k='1' nothing.
         Ptr<IXMLDOMElement> first = ElementAt(d, "/r/c[1]");
         Ptr<IXMLDOMElement> root = ElementAt(d, "/r");
         return root->removeChild(first.get(), nullptr);
     }}},
    {"a new element before the first of a value",
     {[](IXMLDOMDocument2* d, IXMLDOMDocument2*) {
         // The new c has Name 'a' and no k, so it becomes the first answer for 'a' in both /r/c
         // and //c.
         Ptr<IXMLDOMElement> fresh;
         d->createElement(B("c"), fresh.out());
         Variant name("a");
         fresh->setAttribute(B("Name"), name.v);
         return InsertFirst(d, fresh.get());
     }}},
    {"a clone goes first, then a node moves",
     {[](IXMLDOMDocument2* d, IXMLDOMDocument2*) {
          Ptr<IXMLDOMNode> clone;
          // The deep clone of c[3] (Name 'a', k '3') goes first, so @k='3' has two candidates and
          // must answer the clone; next the nested c (Name 'n', k '4') moves from d to the end of
          // r, into /r/c.
          ElementAt(d, "/r/c[3]")->cloneNode(VARIANT_TRUE, clone.out());
          return InsertFirst(d, clone.get());
      },
      [](IXMLDOMDocument2* d, IXMLDOMDocument2*) {
          Ptr<IXMLDOMElement> inner = ElementAt(d, "/r/d/c");
          return AppendTo(d, "/r", inner.get());
      }}},
    {"a node is replaced",
     {[](IXMLDOMDocument2* d, IXMLDOMDocument2*) {
         // replaceChild moves the nested c out of d into c[1]'s place: k '1' disappears and 'n'
         // joins /r/c.
         Ptr<IXMLDOMElement> inner = ElementAt(d, "/r/d/c");
         Ptr<IXMLDOMElement> old = ElementAt(d, "/r/c[1]");
         Ptr<IXMLDOMElement> root = ElementAt(d, "/r");
         return root->replaceChild(inner.get(), old.get(), nullptr);
     }}},
    {"a node of the other document comes in",
     {[](IXMLDOMDocument2* d, IXMLDOMDocument2* other) {
         // theirs belongs to stranger; the step must succeed, and afterwards the indexes must
         // agree with walks over whatever d then holds.
         Ptr<IXMLDOMElement> theirs = ElementAt(other, "/r/c[2]");
         return AppendTo(d, "/r/d", theirs.get());
     }}},
    {"the text of the document element replaces its children",
     {[](IXMLDOMDocument2* d, IXMLDOMDocument2*) { return ElementAt(d, "/r")->put_text(B("plain")); }}},
    {"another document element",
     {[](IXMLDOMDocument2* d, IXMLDOMDocument2*) {
         // With d as document element, only the c with Name 'n' remains, and /r/c selects nothing.
         Ptr<IXMLDOMElement> inner = ElementAt(d, "/r/d");
         return d->putref_documentElement(inner.get());
     }}},
    {"the document is loaded anew",
     {[](IXMLDOMDocument2* d, IXMLDOMDocument2*) {
         // The new content puts 'moved' and k '5' on the first c and 'a' on the second, none of
         // which the old index knew.
         VARIANT_BOOL ok = VARIANT_FALSE;
         return d->loadXML(B("<r><c Name='moved' k='5'/><c Name='a'/></r>"), &ok);
     }}},
};

TEST_F(Dom, AChangeOfEitherSideIsNeverAnsweredFromAStaleIndex)
{
    // Who changes: a document of its own, the source a copy was loaded from, or that copy.
    enum class Side { Alone, Source, Copy };
    // Each case runs on fresh documents for every side, so a stale index shows on the side that
    // changed and on its partner.
    for (const ChangeCase& c : kChanges) {
        for (const Side side : {Side::Alone, Side::Source, Side::Copy}) {
            SCOPED_TRACE(std::string(c.name) + (side == Side::Alone ? ", alone" : side == Side::Source ? ", source" : ", copy"));
            Ptr<IXMLDOMDocument2> source = Parse(kChanging);
            Ptr<IXMLDOMDocument2> copy;
            if (side != Side::Alone) copy = LoadFrom(source.get());
            // The indexes are built before the change (on the shared content for a pair).
            EXPECT_EQ(Disagreements(source.get()), "");
            if (copy) {
                EXPECT_EQ(Disagreements(copy.get()), "");
            }
            // The partner's serialization is taken before any change, for the check below; it
            // stays empty when the document is alone.
            const std::string unchanged = copy ? Xml(side == Side::Source ? copy.get() : source.get()) : "";
            // Copy changes the copy; Source and Alone change source.
            IXMLDOMDocument2* changing = side == Side::Copy ? copy.get() : source.get();
            // A separate parse, so the node brought in from it belongs to neither document under
            // test.
            Ptr<IXMLDOMDocument2> stranger = Parse(kChanging);
            for (size_t step = 0; step < c.changes.size(); ++step) {
                // ASSERT ends the case at the first refused change, because later steps assume the
                // earlier ones took effect.
                ASSERT_TRUE(SUCCEEDED(c.changes[step](changing, stranger.get()))) << "change " << step;
                // The check follows every step, not only the last, so a stale answer in the middle
                // of a sequence shows as well.
                EXPECT_EQ(Disagreements(source.get()), "") << "after change " << step;
                if (!copy) continue;
                EXPECT_EQ(Disagreements(copy.get()), "") << "after change " << step;
                // The side that did not change still reads as it was loaded.
                EXPECT_EQ(Xml(side == Side::Source ? copy.get() : source.get()), unchanged);
            }
        }
    }
}

}  // namespace
}  // namespace msxml_test
