// A document's elements of a name (getElementsByTagName, kept with the document's tree) are those that a selection
// finds, in document order, on the document that changed and on a document that shares its content, after every
// kind of change of either.
#include <functional>
#include <string>
#include <vector>

#include "dom_fixture.h"

namespace msxml_test {
namespace {

// Returns the first node that path selects from context, as an element. The EXPECT accepts only
// S_OK, so a path that matches nothing logs a failure that names the path. A matched node without
// the element interface comes back as a null pointer, because the QueryInterface result is not
// checked.
Ptr<IXMLDOMElement> ElementAt(IXMLDOMNode* context, const std::string& path)
{
    Ptr<IXMLDOMNode> node;
    EXPECT_EQ(context->selectSingleNode(B(path), node.out()), S_OK) << path;
    Ptr<IXMLDOMElement> element;
    // Callers such as SetAttribute call through the result without a null check, so every path
    // handed to ElementAt must name an element.
    if (node) node->QueryInterface(IXMLDOMElement::kIID, reinterpret_cast<void**>(element.out()));
    return element;
}

// --- changes

const char* const kChanging =
    "<r><c Name='a' k='1'/><c Name='b' k='2'/><!--x--><c Name='a' k='3'/><d><c Name='n' k='4'/></d></r>";

// getElementsByTagName of the document against a selection of the same elements: the same objects in the same order.
std::string Disagreements(IXMLDOMDocument* doc)
{
    std::string seen;
    // "*" compares every element, so a change that adds, drops or reorders any element shows up
    // even when it is neither a c nor a d.
    for (const char* name : {"c", "d", "*"}) {
        Ptr<IXMLDOMNodeList> named, selected;
        doc->getElementsByTagName(B(name), named.out());
        doc->selectNodes(B(std::string("//") + name), selected.out());
        // The two lengths start at different values. If neither get_length call writes its length,
        // the pair still disagrees and is reported.
        LONG a = -1, b = -2;
        named->get_length(&a);
        selected->get_length(&b);
        if (a != b) {
            seen += std::string("elements named ") + name + ": " + std::to_string(a) + " against " + std::to_string(b);
            // Once the counts differ, comparing items by index says nothing, so this name is
            // reported once and the check moves on to the next name.
            continue;
        }
        for (LONG i = 0; i < a; ++i) {
            Ptr<IXMLDOMNode> x, y;
            named->get_item(i, x.out());
            selected->get_item(i, y.out());
            // Items are paired by position, so the two lists must agree on order and on which node
            // objects they hold, not just on how many there are.
            if (!SameObject(x.get(), y.get())) seen += std::string("element named ") + name + " " + std::to_string(i) + " differs";
        }
    }
    // An empty string means every name agreed. Otherwise the messages are joined with no
    // separator, which is enough for an EXPECT_EQ against "".
    return seen;
}

using DocumentChange = std::function<HRESULT(IXMLDOMDocument2* doc, IXMLDOMDocument2* other)>;

// Writes value as a BSTR attribute on the element at path. The HRESULT of setAttribute is what the
// change cases return and check.
HRESULT SetAttribute(IXMLDOMNode* context, const std::string& path, const std::string& name, const std::string& value)
{
    Variant text(value);
    return ElementAt(context, path)->setAttribute(B(name), text.v);
}

HRESULT AppendTo(IXMLDOMNode* context, const std::string& parentPath, IXMLDOMNode* child)
{
    Ptr<IXMLDOMNode> parent;
    // The HRESULT of selectSingleNode is not checked. The parent path must match, or appendChild
    // is called through a null pointer.
    context->selectSingleNode(B(parentPath), parent.out());
    // A null out pointer tells appendChild not to hand back the inserted node.
    return parent->appendChild(child, nullptr);
}

// Puts node before the first c of the document element.
HRESULT InsertFirst(IXMLDOMDocument2* doc, IXMLDOMNode* node)
{
    Ptr<IXMLDOMElement> root = ElementAt(doc, "/r");
    // In kChanging this is the c with Name 'a' and k '1'. InsertFirst therefore places node before
    // the first child element of r.
    Ptr<IXMLDOMElement> first = ElementAt(doc, "/r/c[1]");
    VARIANT before;
    VariantInit(&before);
    before.vt = VT_UNKNOWN;
    // The VARIANT borrows the pointer without AddRef and is never cleared, so the reference stays
    // owned by first, which lives until the return.
    before.punkVal = first.get();
    return root->insertBefore(node, before, nullptr);
}

// One named scenario. Its changes run in order on the same document, and the state after each one
// is checked before the next runs.
struct ChangeCase {
    const char* name;
    // Each change gets the document to change and a separate document, used only by the case that
    // pulls a node in from elsewhere.
    std::vector<DocumentChange> changes;
};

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
         // The attribute node is changed directly, not through its element, so the element's view
         // of the value must follow a node-level change.
         d->selectSingleNode(B("/r/c[2]/@Name"), attribute.out());
         return attribute->put_text(B("a"));
     }}},
    {"the first of a value is removed",
     {[](IXMLDOMDocument2* d, IXMLDOMDocument2*) {
         Ptr<IXMLDOMElement> first = ElementAt(d, "/r/c[1]");
         Ptr<IXMLDOMElement> root = ElementAt(d, "/r");
         // After this, //c finds 3 elements: Name b, the Name a with k 3, and the nested one.
         return root->removeChild(first.get(), nullptr);
     }}},
    {"a new element before the first of a value",
     {[](IXMLDOMDocument2* d, IXMLDOMDocument2*) {
         Ptr<IXMLDOMElement> fresh;
         d->createElement(B("c"), fresh.out());
         Variant name("a");
         // The new element is given a name value before it enters the tree, so it is already named
         // when it arrives.
         fresh->setAttribute(B("Name"), name.v);
         return InsertFirst(d, fresh.get());
     }}},
    {"a clone goes first, then a node moves",
     {[](IXMLDOMDocument2* d, IXMLDOMDocument2*) {
          Ptr<IXMLDOMNode> clone;
          // A deep clone of the third c, so the copy brings its attributes and the document gains
          // a fourth top-level c.
          ElementAt(d, "/r/c[3]")->cloneNode(VARIANT_TRUE, clone.out());
          return InsertFirst(d, clone.get());
      },
      [](IXMLDOMDocument2* d, IXMLDOMDocument2*) {
          Ptr<IXMLDOMElement> inner = ElementAt(d, "/r/d/c");
          // The nested c is already in the tree under d, so appending it to r moves it out of d
          // rather than adding a second one.
          return AppendTo(d, "/r", inner.get());
      }}},
    {"a node is replaced",
     {[](IXMLDOMDocument2* d, IXMLDOMDocument2*) {
         Ptr<IXMLDOMElement> inner = ElementAt(d, "/r/d/c");
         Ptr<IXMLDOMElement> old = ElementAt(d, "/r/c[1]");
         Ptr<IXMLDOMElement> root = ElementAt(d, "/r");
         // The replacing node already sits under d. After the call, d is empty and the first c's
         // place holds the former nested element.
         return root->replaceChild(inner.get(), old.get(), nullptr);
     }}},
    {"a node of the other document comes in",
     {[](IXMLDOMDocument2* d, IXMLDOMDocument2* other) {
         // The node comes from the stranger document. The shared document then gains a node while
         // the stranger's own tree stays as parsed.
         Ptr<IXMLDOMElement> theirs = ElementAt(other, "/r/c[2]");
         return AppendTo(d, "/r/d", theirs.get());
     }}},
    {"the text of the document element replaces its children",
     {[](IXMLDOMDocument2* d, IXMLDOMDocument2*) { return ElementAt(d, "/r")->put_text(B("plain")); }}},
    {"another document element",
     {[](IXMLDOMDocument2* d, IXMLDOMDocument2*) {
         Ptr<IXMLDOMElement> inner = ElementAt(d, "/r/d");
         // The new document element is d, which is inside the current one, so the elements around
         // it leave the document.
         return d->putref_documentElement(inner.get());
     }}},
    {"the document is loaded anew",
     {[](IXMLDOMDocument2* d, IXMLDOMDocument2*) {
         VARIANT_BOOL ok = VARIANT_FALSE;
         // The whole tree is replaced by new text. The unread ok flag is not checked; only the
         // HRESULT must succeed.
         return d->loadXML(B("<r><c Name='moved' k='5'/><c Name='a'/></r>"), &ok);
     }}},
};

TEST_F(Dom, AChangeOfEitherSideIsNeverAnsweredFromStaleElementsOfAName)
{
    // Who changes: a document of its own, the source a copy was loaded from, or that copy.
    enum class Side { Alone, Source, Copy };
    for (const ChangeCase& c : kChanges) {
        for (const Side side : {Side::Alone, Side::Source, Side::Copy}) {
            // Labels each failure with the case name and the side that changed, for example "a
            // node is replaced, copy".
            SCOPED_TRACE(std::string(c.name) + (side == Side::Alone ? ", alone" : side == Side::Source ? ", source" : ", copy"));
            // A fresh parse for every case and side, so no case sees the changes of an earlier
            // one.
            Ptr<IXMLDOMDocument2> source = Parse(kChanging);
            Ptr<IXMLDOMDocument2> copy;
            // LoadFrom builds the copy from source. For a lone document, copy stays null, and that
            // also switches off every copy check below.
            if (side != Side::Alone) copy = LoadFrom(source.get());
            // The elements are found before the change (on the shared content for a pair).
            EXPECT_EQ(Disagreements(source.get()), "");
            if (copy) {
                EXPECT_EQ(Disagreements(copy.get()), "");
            }
            // Serialisation of the side that will not change, taken before any change. It is left
            // empty and unused for a lone document.
            const std::string unchanged = copy ? Xml(side == Side::Source ? copy.get() : source.get()) : "";
            // The copy changes only for Side::Copy. Both the lone case and the source case change
            // source.
            IXMLDOMDocument2* changing = side == Side::Copy ? copy.get() : source.get();
            // The stranger is parsed from the same text but shares nothing with source or copy. It
            // is the other document passed to each change.
            Ptr<IXMLDOMDocument2> stranger = Parse(kChanging);
            for (size_t step = 0; step < c.changes.size(); ++step) {
                // An ASSERT in the test body returns from the whole test, so one failing change
                // also ends every later case and side.
                ASSERT_TRUE(SUCCEEDED(c.changes[step](changing, stranger.get()))) << "change " << step;
                // The check runs after every step, not only the last, so a stale answer left by an
                // intermediate change is reported with its step number.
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
