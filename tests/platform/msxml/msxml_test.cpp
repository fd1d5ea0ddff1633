// DOMDocument40 on libxml2/libxslt: activation, selection, editing, loading,
// transformation, and the refusals of hostile input.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <future>
#include <chrono>
#include <atomic>

#include "com/activation.h"
#include "com/errorinfo.h"
#include "msxml/msxml.h"
#include "win/codepage.h"
#include "win/paths.h"

namespace {

// Minimal owning pointer for the tests.
template <class T>
class Ptr {
public:
    Ptr() = default;
    Ptr(const Ptr&) = delete;
    Ptr& operator=(const Ptr&) = delete;
    // Moving leaves the source empty, so only one Ptr ever releases the pointer.
    Ptr(Ptr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    // The swap hands this object's old pointer to o, so it is released when o is destroyed, not
    // here.
    Ptr& operator=(Ptr&& o) noexcept
    {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Ptr() { reset(); }
    void reset()
    {
        if (p_) p_->Release();
        p_ = nullptr;
    }
    // Releases what is held before handing out the slot. A Ptr can then be reused as an out
    // parameter, as in the nextNode loops, without leaking the previous object. The callee's
    // reference becomes owned here.
    T** out()
    {
        reset();
        return &p_;
    }
    // Lends the raw pointer. The reference count is unchanged and ownership stays with the Ptr.
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// Owns one BSTR and frees it on destruction. Copying is deleted, so the string is never freed
// twice.
class Bstr {
public:
    Bstr() = default;
    // Allocated with an explicit length, so the BSTR keeps its length even if the text holds zero
    // characters.
    explicit Bstr(std::u16string_view s) : b_(SysAllocStringLen(s.data(), static_cast<UINT>(s.size()))) {}
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { SysFreeString(b_); }
    // Lends the BSTR to calls that take one. The callee must not free it.
    operator BSTR() const { return b_; }
    // Frees any earlier string so that a callee can write a new one it allocated.
    BSTR* out()
    {
        SysFreeString(b_);
        b_ = nullptr;
        return &b_;
    }
    // A null BSTR reads as "". The length comes from SysStringLen, not from a terminator.
    std::string utf8() const { return win::ToUtf8(std::u16string_view(b_ ? b_ : u"", b_ ? SysStringLen(b_) : 0)); }

private:
    BSTR b_ = nullptr;
};

// The temporary Bstr lives until the end of the full expression. B(text) passed straight into a
// call therefore stays valid for that call and is freed after it.
Bstr B(const std::string& utf8) { return Bstr(win::FromUtf8(utf8)); }

// Owns one VARIANT, cleared on destruction. Whatever it holds, including a BSTR or an added
// interface reference, is released then.
struct Variant {
    VARIANT v;
    Variant() { VariantInit(&v); }
    explicit Variant(const std::string& text) : Variant()
    {
        std::u16string wide = win::FromUtf8(text);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    }
    // Copying is deleted because two copies would clear the same contents twice.
    Variant(const Variant&) = delete;
    ~Variant() { VariantClear(&v); }
    std::string text() const
    {
        // Any type other than VT_BSTR reads as a marker, so an expected text never matches a
        // VARIANT of another type by accident.
        return v.vt == VT_BSTR ? win::ToUtf8(std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal))) : "<not a text>";
    }
};

// Wraps bytes in a VT_UI1 SAFEARRAY, which is the form load takes for raw bytes. The caller owns
// the returned VARIANT and must VariantClear it.
VARIANT Bytes(const std::string& bytes)
{
    VARIANT v;
    VariantInit(&v);
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    // Skipped for empty input, so the empty case in the load tests passes a zero-length array.
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    SafeArrayUnaccessData(array);
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = array;
    return v;
}

class Dom : public ::testing::Test {
protected:
    // COM is initialised for each test and uninitialised after it, so every test starts with the
    // class table that CoInitializeEx sets up.
    void SetUp() override { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    void TearDown() override { CoUninitialize(); }

    // Creates a DOMDocument40 through CoCreateInstance. A failure is logged, and an empty Ptr is
    // returned instead of aborting.
    static Ptr<IXMLDOMDocument2> NewDocument()
    {
        Ptr<IXMLDOMDocument2> doc;
        HRESULT hr = CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_INPROC_SERVER, IXMLDOMDocument2::kIID,
                                      reinterpret_cast<void**>(doc.out()));
        EXPECT_EQ(hr, S_OK);
        return doc;
    }
    // Returns the document even when loadXML fails, after logging the failure together with the
    // text.
    static Ptr<IXMLDOMDocument2> Parse(const std::string& xml)
    {
        Ptr<IXMLDOMDocument2> doc = NewDocument();
        VARIANT_BOOL ok = VARIANT_FALSE;
        EXPECT_EQ(doc->loadXML(B(xml), &ok), S_OK) << xml;
        EXPECT_EQ(ok, VARIANT_TRUE);
        return doc;
    }
    // Serialisation as UTF-8. For whole documents the tests expect a trailing "\r\n" after the
    // root element.
    static std::string Xml(IXMLDOMNode* node)
    {
        Bstr xml;
        EXPECT_EQ(node->get_xml(xml.out()), S_OK);
        return xml.utf8();
    }
    static std::string Text(IXMLDOMNode* node)
    {
        Bstr text;
        EXPECT_EQ(node->get_text(text.out()), S_OK);
        return text.utf8();
    }
    // As ElementAt in the other test file, except that it also checks that the matched node
    // answers the element interface.
    static Ptr<IXMLDOMElement> Element(IXMLDOMNode* context, const std::string& path)
    {
        Ptr<IXMLDOMNode> node;
        EXPECT_EQ(context->selectSingleNode(B(path), node.out()), S_OK) << path;
        Ptr<IXMLDOMElement> element;
        if (node) {
            EXPECT_EQ(node->QueryInterface(IXMLDOMElement::kIID, reinterpret_cast<void**>(element.out())), S_OK);
        }
        return element;
    }
    static std::string Attribute(IXMLDOMElement* element, const std::string& name)
    {
        Variant value;
        element->getAttribute(B(name), &value.v);
        // A missing attribute comes back as VT_NULL, shown as "<null>", so missing and empty
        // values stay distinct.
        return value.v.vt == VT_NULL ? "<null>" : value.text();
    }
    // With hr given, a failure is handed back instead of checked, and the output may then be
    // empty. Without it, the transform must succeed.
    static std::string Transform(IXMLDOMNode* source, const std::string& stylesheet, HRESULT* hr = nullptr)
    {
        Ptr<IXMLDOMDocument2> style = Parse(stylesheet);
        Bstr out;
        HRESULT result = source->transformNode(style.get(), out.out());
        if (hr != nullptr) *hr = result;
        else {
            EXPECT_EQ(result, S_OK);
        }
        return out.utf8();
    }
};

class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/msxml-test-XXXXXX";
        // mkdtemp fills in the XXXXXX of pattern in place and returns a pointer into it. The name
        // is copied into path_ before pattern goes out of scope.
        path_ = mkdtemp(pattern);
    }
    // Removes the directory and everything written into it, symlinks included.
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string Write(const std::string& name, const std::string& content) const
    {
        std::string file = path_ + "/" + name;
        // The unnamed stream is flushed and closed at the end of the statement, so the file is
        // complete when Write returns.
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Shared fixture text. Tests rely on CubeWrapper carrying EncryptedURI "abc", on Label L1 carrying
// BorderStyle "1", and on the two Page elements.
const char* const kReport = R"(<OLAPApplication ActivePage="2">
  <Pages><Page Position="1" Title="First"/><Page Position="2" Title="Second" DefaultViewpoint="v2"/></Pages>
  <Components>
    <CubeWrapper Name="Cube1" EncryptedURI="abc"/>
    <Label Name="L1" BorderStyle="1"/>
  </Components>
  <Style WebGenerated="True"/>
</OLAPApplication>)";

// ---------------------------------------------------------------- activation and selection

TEST_F(Dom, CreatedThroughTheClassTableAnswersItsInterfaces)
{
    Ptr<IXMLDOMDocument2> doc = NewDocument();
    ASSERT_TRUE(doc);
    Ptr<IXMLDOMDocument> plain;
    EXPECT_EQ(doc->QueryInterface(IXMLDOMDocument::kIID, reinterpret_cast<void**>(plain.out())), S_OK);
    Ptr<IXMLDOMElement> notElement;
    // A document does not answer the element interface, though both are DOM nodes.
    EXPECT_EQ(doc->QueryInterface(IXMLDOMElement::kIID, reinterpret_cast<void**>(notElement.out())), E_NOINTERFACE);
    // Registration is idempotent, and aggregation is refused.
    EXPECT_EQ(msxml::RegisterClasses(), S_OK);
    Ptr<IUnknown> aggregated;
    // A non-null outer unknown asks for aggregation, and the class refuses it with
    // CLASS_E_NOAGGREGATION.
    EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument40, doc.get(), CLSCTX_INPROC_SERVER, IUnknown::kIID,
                               reinterpret_cast<void**>(aggregated.out())),
              CLASS_E_NOAGGREGATION);
}

TEST_F(Dom, SelectsRelativeAndAbsolutePathsFromDocumentAndElement)
{
    Ptr<IXMLDOMDocument2> doc = Parse(kReport);

    // A relative path from the document node starts at its children, so it begins with the root
    // element's name.
    Ptr<IXMLDOMElement> page = Element(doc.get(), "OLAPApplication/Pages/Page[@Position=\"2\"]");
    ASSERT_TRUE(page);
    EXPECT_EQ(Attribute(page.get(), "Title"), "Second");

    Ptr<IXMLDOMElement> components = Element(doc.get(), "/OLAPApplication/Components");
    ASSERT_TRUE(components);
    // Relative to the element, and absolute from it.
    Ptr<IXMLDOMElement> label = Element(components.get(), "*[@Name =\"L1\"]");
    ASSERT_TRUE(label);
    Bstr base;
    label->get_baseName(base.out());
    EXPECT_EQ(base.utf8(), "Label");
    // A path beginning with // searches the whole document even when the context is an element.
    Ptr<IXMLDOMElement> again = Element(components.get(), "//Components/CubeWrapper");
    ASSERT_TRUE(again);
    EXPECT_EQ(Attribute(again.get(), "EncryptedURI"), "abc");

    // The same node gives the same object.
    Ptr<IXMLDOMElement> cube = Element(doc.get(), "//CubeWrapper");
    // Pointer equality: finding the same node twice gives the same COM object, not two wrappers.
    EXPECT_EQ(cube.get(), again.get());

    // No match: S_FALSE and null; an attribute node is a node without the element interface.
    Ptr<IXMLDOMNode> none;
    // No match gives S_FALSE and a null node, not an error.
    EXPECT_EQ(doc->selectSingleNode(B("OLAPApplication/Pages/Page[@Position=\"9\"]"), none.out()), S_FALSE);
    EXPECT_FALSE(none);
    Ptr<IXMLDOMNode> web;
    ASSERT_EQ(doc->selectSingleNode(B("/OLAPApplication/Style/@WebGenerated"), web.out()), S_OK);
    Variant value;
    EXPECT_EQ(web->get_nodeValue(&value.v), S_OK);
    EXPECT_EQ(value.text(), "True");
    Ptr<IXMLDOMElement> notElement;
    EXPECT_EQ(web->QueryInterface(IXMLDOMElement::kIID, reinterpret_cast<void**>(notElement.out())), E_NOINTERFACE);

    // A bad expression fails with an HRESULT and an error description.
    Ptr<IXMLDOMNode> bad;
    EXPECT_EQ(doc->selectSingleNode(B("//Page[@Position="), bad.out()), E_FAIL);
    Ptr<IErrorInfo> info;
    // Error 0 takes the error info that the failing call left on this thread, so it is read
    // straight after that call.
    ASSERT_EQ(GetErrorInfo(0, info.out()), S_OK);
    Bstr description;
    info->GetDescription(description.out());
    EXPECT_FALSE(description.utf8().empty());
}

TEST_F(Dom, NodeListsIterateAndIndex)
{
    // Three language elements, with x between them and the last without a code.
    // getElementsByTagName must skip x and keep document order.
    Ptr<IXMLDOMDocument2> doc = Parse("<r><language code='en'/><x/><language code='de'/><language/></r>");
    Ptr<IXMLDOMNodeList> list;
    ASSERT_EQ(doc->getElementsByTagName(B("language"), list.out()), S_OK);
    LONG length = 0;
    list->get_length(&length);
    EXPECT_EQ(length, 3);
    std::string codes;
    Ptr<IXMLDOMNode> node;
    // Ends on the first result that is not S_OK. out() releases the previous node on each round.
    while (list->nextNode(node.out()) == S_OK) {
        Ptr<IXMLDOMElement> element;
        node->QueryInterface(IXMLDOMElement::kIID, reinterpret_cast<void**>(element.out()));
        codes += Attribute(element.get(), "code") + ";";
    }
    // The third language has no code attribute, so Attribute gives its "<null>" marker.
    EXPECT_EQ(codes, "en;de;<null>;");
    Ptr<IXMLDOMNode> past;
    // Index 3 equals the length, so it is one past the end. Both that and -1 give S_FALSE.
    EXPECT_EQ(list->get_item(3, past.out()), S_FALSE);
    EXPECT_EQ(list->get_item(-1, past.out()), S_FALSE);

    // selectNodes and the attribute map.
    Ptr<IXMLDOMNodeList> selected;
    // None of these names exist in this document. Unlike selectSingleNode, selectNodes returns
    // S_OK with an empty list when nothing matches.
    ASSERT_EQ(doc->selectNodes(B("OLAPApplication/Components/CubeWrapper"), selected.out()), S_OK);
    selected->get_length(&length);
    EXPECT_EQ(length, 0);
    Ptr<IXMLDOMElement> root;
    doc->get_documentElement(root.out());
    Ptr<IXMLDOMNodeList> children;
    root->get_childNodes(children.out());
    children->get_length(&length);
    // The four children are the three language elements and x.
    EXPECT_EQ(length, 4);
    Ptr<IXMLDOMNode> first;
    children->get_item(0, first.out());
    Ptr<IXMLDOMNamedNodeMap> attributes;
    ASSERT_EQ(first->get_attributes(attributes.out()), S_OK);
    attributes->get_length(&length);
    EXPECT_EQ(length, 1);
    Ptr<IXMLDOMNode> code;
    attributes->get_item(0, code.out());
    Bstr name;
    code->get_nodeName(name.out());
    EXPECT_EQ(name.utf8(), "code");
    Ptr<IXMLDOMNamedNodeMap> noAttributes;
    // The document node has no attribute map and answers S_FALSE.
    EXPECT_EQ(doc->get_attributes(noAttributes.out()), S_FALSE);
}

TEST_F(Dom, ChildNodesAndAttributesAreLiveAndWalkable)
{
    Ptr<IXMLDOMDocument2> doc = Parse("<r><a/><b/></r>");
    Ptr<IXMLDOMElement> root;
    ASSERT_EQ(doc->get_documentElement(root.out()), S_OK);
    Ptr<IXMLDOMNodeList> children;
    ASSERT_EQ(root->get_childNodes(children.out()), S_OK);
    Ptr<IXMLDOMNamedNodeMap> attributes;
    ASSERT_EQ(root->get_attributes(attributes.out()), S_OK);

    // Both are read again on every call: what is added afterwards shows.
    Variant one("1"), two("2");
    ASSERT_EQ(root->setAttribute(B("x"), one.v), S_OK);
    ASSERT_EQ(root->setAttribute(B("y"), two.v), S_OK);
    Ptr<IXMLDOMElement> c;
    ASSERT_EQ(doc->createElement(B("c"), c.out()), S_OK);
    Ptr<IXMLDOMNode> appended;
    ASSERT_EQ(root->appendChild(c.get(), appended.out()), S_OK);

    // Generic over the list type, so one walker serves both the child list and the attribute map,
    // which both have nextNode.
    auto names = [](auto* list) {
        std::string seen;
        Ptr<IXMLDOMNode> node;
        while (list->nextNode(node.out()) == S_OK) {
            Bstr name;
            node->get_nodeName(name.out());
            seen += name.utf8() + ";";
        }
        // After the last nextNode, out() has released the final node and the callee wrote nothing,
        // so the slot is null.
        EXPECT_FALSE(node);
        return seen;
    };
    LONG length = 0;
    EXPECT_EQ(children->get_length(&length), S_OK);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(names(children.get()), "a;b;c;");
    // A second walk without reset yields nothing, because the cursor stays past the end.
    EXPECT_EQ(names(children.get()), "");  // the cursor stays at the end
    EXPECT_EQ(children->reset(), S_OK);
    EXPECT_EQ(names(children.get()), "a;b;c;");

    EXPECT_EQ(attributes->get_length(&length), S_OK);
    EXPECT_EQ(length, 2);

    Ptr<IXMLDOMNode> none;
    EXPECT_EQ(children->get_item(3, none.out()), S_FALSE);
    EXPECT_FALSE(none);
    EXPECT_EQ(children->get_item(-1, none.out()), S_FALSE);
    // Index 2 is past the two attributes, and -1 is before them. Both give S_FALSE and leave none
    // null.
    EXPECT_EQ(attributes->get_item(2, none.out()), S_FALSE);
    EXPECT_EQ(attributes->get_item(-1, none.out()), S_FALSE);
    EXPECT_FALSE(none);
    Ptr<IXMLDOMNode> y;
    // Index 1 is y, so the map keeps attributes in the order they were set: x, then y.
    ASSERT_EQ(attributes->get_item(1, y.out()), S_OK);
    Bstr yName;
    y->get_nodeName(yName.out());
    EXPECT_EQ(yName.utf8(), "y");

    // A text node has no children of its own.
    Ptr<IXMLDOMNode> text;
    // The parsed document's Ptr is a temporary released at the end of this statement. The text
    // node is used after that.
    ASSERT_EQ(Parse("<t>words</t>")->selectSingleNode(B("/t/text()"), text.out()), S_OK);
    ASSERT_TRUE(text);
    Ptr<IXMLDOMNodeList> noChildren;
    ASSERT_EQ(text->get_childNodes(noChildren.out()), S_OK);
    EXPECT_EQ(noChildren->get_length(&length), S_OK);
    EXPECT_EQ(length, 0);
    // An empty child list answers S_FALSE at once from nextNode.
    EXPECT_EQ(noChildren->nextNode(none.out()), S_FALSE);
}

TEST_F(Dom, MissingAttributeIsNullAndRemovalWorks)
{
    Ptr<IXMLDOMDocument2> doc = Parse("<Item paramName='USER' value=''/>");
    Ptr<IXMLDOMElement> item;
    doc->get_documentElement(item.out());
    Variant missing;
    // A missing attribute gives S_FALSE and VT_NULL. An empty one gives S_OK and an empty BSTR.
    EXPECT_EQ(item->getAttribute(B("nothere"), &missing.v), S_FALSE);
    EXPECT_EQ(missing.v.vt, VT_NULL);
    Variant empty;
    EXPECT_EQ(item->getAttribute(B("value"), &empty.v), S_OK);
    EXPECT_EQ(empty.v.vt, VT_BSTR);
    EXPECT_EQ(empty.text(), "");
    EXPECT_EQ(item->removeAttribute(B("value")), S_OK);
    // Removing it again answers S_FALSE, not an error.
    EXPECT_EQ(item->removeAttribute(B("value")), S_FALSE);
    EXPECT_EQ(Attribute(item.get(), "value"), "<null>");
    EXPECT_EQ(Xml(doc.get()), "<Item paramName=\"USER\"/>\r\n");
}

// ---------------------------------------------------------------- loading

TEST_F(Dom, LoadsBytesAndReportsBadDocuments)
{
    Ptr<IXMLDOMDocument2> doc = NewDocument();
    EXPECT_EQ(doc->put_async(VARIANT_FALSE), S_OK);
    // Encoding taken from the bytes.
    VARIANT latin = Bytes(std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a n=\"Z\xFCrich\">\xE9t\xE9</a>"));
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(doc->load(latin, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    VariantClear(&latin);
    // Text converts back through Bstr::utf8, so the Latin-1 bytes are expected in their UTF-8
    // form.
    EXPECT_EQ(Text(doc.get()), "\xC3\xA9t\xC3\xA9");
    // The declaration stays but names no encoding: the text is UTF-16 now.
    EXPECT_EQ(Xml(doc.get()), "<?xml version=\"1.0\"?>\r\n<a n=\"Z\xC3\xBCrich\">\xC3\xA9t\xC3\xA9</a>\r\n");
    Ptr<IXMLDOMParseError> error;
    doc->get_parseError(error.out());
    LONG code = -1;
    error->get_errorCode(&code);
    EXPECT_EQ(code, 0);

    struct Case {
        const char* bytes;
        LONG line;
    };
    // A line of 0 means the line is not checked. The empty input has no line to report.
    for (const Case& c : {Case{"<a><b></a>", 1}, Case{"", 0}, Case{"<a>\n<b x='1' x='2'/></a>", 2}, Case{"text", 1}}) {
        VARIANT bad = Bytes(c.bytes);
        // ok starts as VARIANT_TRUE so the check below sees that load itself wrote VARIANT_FALSE.
        ok = VARIANT_TRUE;
        EXPECT_EQ(doc->load(bad, &ok), S_FALSE) << c.bytes;
        EXPECT_EQ(ok, VARIANT_FALSE);
        VariantClear(&bad);
        error.reset();
        doc->get_parseError(error.out());
        error->get_errorCode(&code);
        EXPECT_LT(code, 0) << c.bytes;
        Bstr reason;
        error->get_reason(reason.out());
        EXPECT_FALSE(reason.utf8().empty());
        LONG line = -1;
        error->get_line(&line);
        if (c.line > 0) {
            EXPECT_EQ(line, c.line) << c.bytes;
        }
        // A failed load leaves the document empty.
        Ptr<IXMLDOMElement> root;
        // Even after the first load of this test succeeded, each failed load leaves no document
        // element behind.
        EXPECT_EQ(doc->get_documentElement(root.out()), S_FALSE);
    }
    // A VARIANT of another type is an argument error, not a parse error.
    Variant number;
    number.v.vt = VT_I4;
    number.v.lVal = 5;
    // An integer VARIANT is neither bytes, nor a path, nor a document.
    EXPECT_EQ(doc->load(number.v, &ok), E_INVALIDARG);
    // loadXML of text that does not parse.
    EXPECT_EQ(doc->loadXML(B("<open>"), &ok), S_FALSE);
    EXPECT_EQ(ok, VARIANT_FALSE);
}

TEST_F(Dom, LoadsWindowsPathsAndCopiesOfDocuments)
{
    TempDir dir;
    dir.Write("languageconfig.xml", "<languages><language code=\"en\"/><language code=\"fr\"/></languages>");
    // Maps drive Q: onto the temporary directory so the Windows-style path below reaches the file.
    // The mapping is cleared at 1066, after the failing paths have been tried.
    win::paths::SetDriveRoot('Q', dir.path());
    Ptr<IXMLDOMDocument2> doc = NewDocument();
    VARIANT_BOOL ok = VARIANT_FALSE;
    Variant path("Q:\\languageconfig.xml");
    EXPECT_EQ(doc->load(path.v, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    Ptr<IXMLDOMNodeList> languages;
    doc->getElementsByTagName(B("language"), languages.out());
    LONG length = 0;
    languages->get_length(&length);
    EXPECT_EQ(length, 2);

    // Missing files, unmapped drives and network URLs all report failure through parseError.
    for (const char* bad : {"Q:\\missing.xml", "http://example.invalid/a.xml", "\\\\server\\share\\a.xml"}) {
        Variant badPath(bad);
        EXPECT_EQ(doc->load(badPath.v, &ok), S_FALSE) << bad;
        Ptr<IXMLDOMParseError> error;
        doc->get_parseError(error.out());
        LONG code = 0;
        error->get_errorCode(&code);
        EXPECT_LT(code, 0) << bad;
    }
    win::paths::ClearDriveRoot('Q');

    // A load from another document copies it: later changes of one leave the other alone.
    Ptr<IXMLDOMDocument2> source = Parse(kReport);
    Variant cached;
    cached.v.vt = VT_DISPATCH;
    cached.v.pdispVal = source.get();
    // The Variant's destructor clears it, which releases pdispVal. This AddRef gives the Variant
    // its own reference and leaves source's intact.
    source->AddRef();
    Ptr<IXMLDOMDocument2> copy = NewDocument();
    EXPECT_EQ(copy->load(cached.v, &ok), S_OK);
    Ptr<IXMLDOMElement> cube = Element(copy.get(), "//CubeWrapper");
    Variant changed("changed");
    cube->setAttribute(B("EncryptedURI"), changed.v);
    // The change made in the copy does not show in the source, so load from a document copies the
    // tree.
    EXPECT_EQ(Attribute(Element(source.get(), "//CubeWrapper").get(), "EncryptedURI"), "abc");
}

TEST_F(Dom, SavesUtf8ThatLoadsBack)
{
    TempDir dir;
    Ptr<IXMLDOMDocument2> doc = Parse("<OLAPSavedView Name=\"\xE2\x82\xAC &amp; co\"><x>1 &lt; 2</x></OLAPSavedView>");
    std::string file = dir.path() + "/view.zqt";
    Variant destination("file://" + file);
    ASSERT_EQ(doc->save(destination.v), S_OK);
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // rfind with position 0 only matches at the start, so this is a starts-with check on the
    // declaration.
    EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
    Ptr<IXMLDOMDocument2> back = NewDocument();
    VARIANT_BOOL ok = VARIANT_FALSE;
    VARIANT raw = Bytes(bytes);
    EXPECT_EQ(back->load(raw, &ok), S_OK);
    VariantClear(&raw);
    // The euro sign and the escaped ampersand in the attribute come back unchanged after the save
    // and reload.
    EXPECT_EQ(Attribute(Element(back.get(), "/*").get(), "Name"), "\xE2\x82\xAC & co");
    EXPECT_EQ(Text(back.get()), "1 < 2");
}

// ---------------------------------------------------------------- editing

TEST_F(Dom, EditingChangesTheSerialisation)
{
    Ptr<IXMLDOMDocument2> doc = NewDocument();
    Ptr<IXMLDOMElement> root;
    ASSERT_EQ(doc->createElement(B("SavedViews"), root.out()), S_OK);
    Ptr<IXMLDOMNode> appended;
    // An empty document takes its first element as the document element.
    ASSERT_EQ(doc->appendChild(root.get(), appended.out()), S_OK);
    // The second value holds a double quote, '<', '>' and '&', so the serialisation must escape
    // all four inside an attribute.
    Variant id("42"), quote("a\"b<c>&d");
    root->setAttribute(B("ID"), id.v);
    root->setAttribute(B("Lang"), quote.v);
    for (const char* name : {"Strings", "OLAPView", "OLAPView"}) {
        Ptr<IXMLDOMElement> child;
        doc->createElement(B(name), child.out());
        root->appendChild(child.get(), nullptr);
    }
    EXPECT_EQ(Xml(doc.get()),
              "<SavedViews ID=\"42\" Lang=\"a&quot;b&lt;c&gt;&amp;d\"><Strings/><OLAPView/><OLAPView/></SavedViews>\r\n");

    // A second document element is refused, and so is a cycle.
    Ptr<IXMLDOMElement> second;
    doc->createElement(B("Other"), second.out());
    // A document keeps a single document element, so a second one is refused with E_FAIL.
    EXPECT_EQ(doc->appendChild(second.get(), nullptr), E_FAIL);
    Ptr<IXMLDOMElement> strings = Element(doc.get(), "SavedViews/Strings");
    // root is an ancestor of strings, so putting it inside strings would make a cycle.
    EXPECT_EQ(strings->appendChild(root.get(), nullptr), E_FAIL);
    // A name with spaces is refused with E_INVALIDARG.
    EXPECT_EQ(doc->createElement(B("not a name"), second.out()), E_INVALIDARG);

    // removeChild, replaceChild, cloneNode, insertBefore, text.
    Ptr<IXMLDOMNode> removed;
    ASSERT_EQ(root->removeChild(strings.get(), removed.out()), S_OK);
    // removeChild hands back the very object that was removed.
    EXPECT_EQ(removed.get(), static_cast<IXMLDOMNode*>(strings.get()));
    // The first of the two OLAPView children, the only one given a name.
    Ptr<IXMLDOMElement> view = Element(doc.get(), "SavedViews/OLAPView");
    Variant name("Q1");
    view->setAttribute(B("Name"), name.v);
    Ptr<IXMLDOMNode> clone;
    // The deep clone is taken before the replacement, so it keeps Name Q1.
    ASSERT_EQ(view->cloneNode(VARIANT_TRUE, clone.out()), S_OK);
    Ptr<IXMLDOMNode> old;
    // The children were OLAPView Q1, then OLAPView. Strings, detached at 1131, takes the first
    // one's place, giving Strings, OLAPView. The clone then goes before Strings and Error goes
    // last, which is the order at 1149.
    ASSERT_EQ(root->replaceChild(strings.get(), view.get(), old.out()), S_OK);
    VARIANT before;
    VariantInit(&before);
    before.vt = VT_UNKNOWN;
    // Borrowed without AddRef and never cleared. strings keeps the reference.
    before.punkVal = strings.get();
    ASSERT_EQ(root->insertBefore(clone.get(), before, nullptr), S_OK);
    Ptr<IXMLDOMElement> error;
    doc->createElement(B("Error"), error.out());
    // The serialisation escapes '<' and '&' in element text but leaves double quotes as they are.
    error->put_text(B("x < y & \"z\""));
    root->appendChild(error.get(), nullptr);
    EXPECT_EQ(Xml(root.get()),
              "<SavedViews ID=\"42\" Lang=\"a&quot;b&lt;c&gt;&amp;d\"><OLAPView Name=\"Q1\"/><Strings/><OLAPView/>"
              "<Error>x &lt; y &amp; \"z\"</Error></SavedViews>");
    // The replaced node lives on outside the tree.
    EXPECT_EQ(Xml(old.get()), "<OLAPView Name=\"Q1\"/>");
    Ptr<IXMLDOMNode> parent;
    // The replaced node has no parent, and get_parentNode answers S_FALSE.
    EXPECT_EQ(old->get_parentNode(parent.out()), S_FALSE);

    // Replacing the document element, as the saved-view conversion does.
    Ptr<IXMLDOMElement> application;
    doc->createElement(B("OLAPApplication"), application.out());
    // replaceChild on the document swaps the document element. old.out() releases the earlier
    // replaced node first.
    ASSERT_EQ(doc->replaceChild(application.get(), root.get(), old.out()), S_OK);
    EXPECT_EQ(Xml(doc.get()), "<OLAPApplication/>\r\n");
}

TEST_F(Dom, NodesOfAnotherDocumentAreInsertedAsCopies)
{
    Ptr<IXMLDOMDocument2> report = Parse(kReport);
    Ptr<IXMLDOMDocument2> view = Parse("<OLAPSavedView><Components/></OLAPSavedView>");
    Ptr<IXMLDOMElement> cube = Element(report.get(), "OLAPApplication/Components/CubeWrapper");
    Ptr<IXMLDOMElement> target = Element(view.get(), "OLAPSavedView/Components");
    Ptr<IXMLDOMNode> inserted;
    ASSERT_EQ(target->appendChild(cube.get(), inserted.out()), S_OK);
    // The node from the other document is inserted as a new object, so the returned node is not
    // cube.
    EXPECT_NE(inserted.get(), static_cast<IXMLDOMNode*>(cube.get()));
    EXPECT_EQ(Xml(view.get()),
              "<OLAPSavedView><Components><CubeWrapper Name=\"Cube1\" EncryptedURI=\"abc\"/></Components>"
              "</OLAPSavedView>\r\n");
    Ptr<IXMLDOMNode> stillThere;
    // The original stays in its own document, so appendChild copied it instead of moving it.
    EXPECT_EQ(report->selectSingleNode(B("//CubeWrapper"), stillThere.out()), S_OK);
}

TEST_F(Dom, TextConcatenatesDescendantText)
{
    struct Case {
        const char* xml;
        const char* text;
    };
    // Cases cover whitespace collapsing, as in "  x  <b> y </b>  " becoming "x y"; CDATA kept
    // while comments and instructions are dropped; and an internal entity expanded.
    for (const Case& c : {Case{"<a>foo<b>bar</b></a>", "foobar"}, Case{"<a>  x  <b> y </b>  </a>", "x y"},
                          Case{"<a><![CDATA[<raw>]]> &amp; <!-- no --><?pi no?>end</a>", "<raw> & end"},
                          Case{"<!DOCTYPE a [<!ENTITY e \"entity text\">]><a>[&e;]</a>", "[entity text]"},
                          Case{"<a/>", ""}}) {
        Ptr<IXMLDOMDocument2> doc = Parse(c.xml);
        EXPECT_EQ(Text(doc.get()), c.text) << c.xml;
    }
    Ptr<IXMLDOMDocument2> doc = Parse("<Errors><Error>one</Error><Warning>two</Warning></Errors>");
    Ptr<IXMLDOMElement> warning = Element(doc.get(), "//Warning");
    // put_text on an element replaces its contents, and Text reads the new value back.
    warning->put_text(B("changed"));
    EXPECT_EQ(Text(warning.get()), "changed");
}

TEST_F(Dom, NodesOutliveTheirDocumentsLastDirectReference)
{
    Ptr<IXMLDOMElement> element;
    Ptr<IXMLDOMNode> removed;
    {
        Ptr<IXMLDOMDocument2> doc = Parse(kReport);
        element = Element(doc.get(), "//Label");
        Ptr<IXMLDOMElement> components = Element(doc.get(), "//Components");
        // removed holds the Label after it leaves the tree, alongside element, so two references
        // to it outlive the document's own Ptr.
        components->removeChild(element.get(), removed.out());
        // The document is reloaded: its earlier tree stays alive for the nodes taken from it.
        VARIANT_BOOL ok;
        // ok is written by the call and never read. Only the replacement of the tree matters here.
        doc->loadXML(B("<other/>"), &ok);
    }
    // The document Ptr has gone, yet the detached element can still be read and changed.
    EXPECT_EQ(Attribute(element.get(), "BorderStyle"), "1");
    Variant value("2");
    EXPECT_EQ(element->setAttribute(B("BorderStyle"), value.v), S_OK);
    EXPECT_EQ(Xml(element.get()), "<Label Name=\"L1\" BorderStyle=\"2\"/>");
    Ptr<IXMLDOMDocument> owner;
    // The owner is still the reloaded document, whose root is now "other".
    ASSERT_EQ(element->get_ownerDocument(owner.out()), S_OK);
    Ptr<IXMLDOMElement> root;
    owner->get_documentElement(root.out());
    Bstr name;
    root->get_nodeName(name.out());
    EXPECT_EQ(name.utf8(), "other");

    // An attribute removed from its element stays readable while it is referenced.
    Ptr<IXMLDOMNamedNodeMap> attributes;
    ASSERT_EQ(element->get_attributes(attributes.out()), S_OK);
    Ptr<IXMLDOMNode> item;
    ASSERT_EQ(attributes->get_item(0, item.out()), S_OK);
    Ptr<IXMLDOMAttribute> attribute;
    ASSERT_EQ(item->QueryInterface(IXMLDOMAttribute::kIID, reinterpret_cast<void**>(attribute.out())), S_OK);
    Bstr attributeName;
    ASSERT_EQ(attribute->get_name(attributeName.out()), S_OK);
    EXPECT_EQ(attributeName.utf8(), "Name");
    element->removeAttribute(B("Name"));
    // Every other reference into that tree is dropped, so only attribute still reaches the removed
    // attribute.
    attributes.reset();
    item.reset();
    element.reset();
    removed.reset();
    owner.reset();
    root.reset();
    Variant attributeValue;
    attribute->get_value(&attributeValue.v);
    // The removed attribute keeps its value while it is referenced.
    EXPECT_EQ(attributeValue.text(), "L1");
}

TEST_F(Dom, ParseErrorReportsTheFirstFaultWithItsPlace)
{
    struct Case {
        const char* xml;
        const char* reason;
        LONG line;
        LONG linepos;  // column just after what the parser read when it met the fault
        LONG filepos;  // the same place counted from the start of the text
        const char* srcText;
    };
    // libxml2 reads on after each of these and would end with "premature end of data" or the like.
    const Case cases[] = {
        {"<a>\n  <b></a>", "Opening and ending tag mismatch: b line 2 and a", 2, 10, 13, "  <b></a>"},
        {"<r>\n<b x='1' x='2'/>\n</r>", "Attribute x redefined", 2, 15, 18, "<b x='1' x='2'/>"},
        {"<r>&nope;</r>", "Entity 'nope' not defined", 1, 10, 9, "<r>&nope;</r>"},
    };
    for (const Case& c : cases) {
        Ptr<IXMLDOMDocument2> doc = NewDocument();
        VARIANT_BOOL ok = VARIANT_TRUE;
        ASSERT_EQ(doc->loadXML(B(c.xml), &ok), S_FALSE) << c.xml;
        Ptr<IXMLDOMParseError> error;
        ASSERT_EQ(doc->get_parseError(error.out()), S_OK);
        Bstr reason, src;
        LONG line = 0, linepos = 0, filepos = 0;
        error->get_reason(reason.out());
        error->get_line(&line);
        error->get_linepos(&linepos);
        error->get_filepos(&filepos);
        error->get_srcText(src.out());
        EXPECT_NE(reason.utf8().find(c.reason), std::string::npos) << c.xml << " -> " << reason.utf8();
        EXPECT_EQ(line, c.line) << c.xml;
        EXPECT_EQ(linepos, c.linepos) << c.xml;
        EXPECT_EQ(filepos, c.filepos) << c.xml;
        // srcText is the whole line on which the fault was met.
        EXPECT_EQ(src.utf8(), c.srcText) << c.xml;
    }
}

TEST_F(Dom, MovingNodesBetweenTwoDocumentsBothWaysAtOnceFinishes)
{
    Ptr<IXMLDOMDocument2> first = Parse("<a><x/></a>");
    Ptr<IXMLDOMDocument2> second = Parse("<b><y/></b>");
    // Each thread copies the other document's node into its own document before its first child, then
    // replaces that copy with another and removes it, so that the trees keep their size.
    auto mover = [](IXMLDOMDocument2* into, IXMLDOMDocument2* from) {
        Ptr<IXMLDOMElement> root, foreignRoot;
        into->get_documentElement(root.out());
        from->get_documentElement(foreignRoot.out());
        Ptr<IXMLDOMNode> foreign;
        foreignRoot->get_firstChild(foreign.out());
        for (int i = 0; i < 3000; ++i) {
            Ptr<IXMLDOMNode> firstChild, inserted, replaced, removed;
            root->get_firstChild(firstChild.out());
            VARIANT before;
            VariantInit(&before);
            before.vt = VT_UNKNOWN;
            before.punkVal = firstChild.get();
            // The node belongs to the other document, so what is inserted is a copy. inserted
            // receives that copy.
            if (root->insertBefore(foreign.get(), before, inserted.out()) != S_OK) return false;
            // A second copy of the same foreign node replaces the first, so the child count is
            // unchanged by this step.
            if (root->replaceChild(foreign.get(), inserted.get(), replaced.out()) != S_OK) return false;
            Ptr<IXMLDOMNode> copy;
            root->get_firstChild(copy.out());
            // Removing the new first child returns the tree to its original shape, so after 3000
            // rounds it must serialise as parsed.
            if (root->removeChild(copy.get(), removed.out()) != S_OK) return false;
        }
        return true;
    };
    auto one = std::async(std::launch::async, mover, first.get(), second.get());
    auto other = std::async(std::launch::async, mover, second.get(), first.get());
    // A deadlock cannot be undone from here: report it and end the program rather than hang.
    for (auto* result : {&one, &other}) {
        // Each thread gets up to 60 seconds to finish.
        if (result->wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            std::fprintf(stderr, "the two movers deadlocked\n");
            // The future of a std::async thread waits for that thread in its destructor, so a
            // stuck thread would hang the run. _Exit ends the process without running destructors.
            std::_Exit(1);
        }
    }
    EXPECT_TRUE(one.get());
    EXPECT_TRUE(other.get());
    EXPECT_EQ(Xml(first.get()), "<a><x/></a>\r\n");
    EXPECT_EQ(Xml(second.get()), "<b><y/></b>\r\n");
}

TEST_F(Dom, ObjectsOfTheSameNodesTakenAndDroppedOnManyThreadsStayValid)
{
    // Each thread finds the same nodes and lets their objects go at once, so that the last reference of an object
    // often goes on one thread while another finds the node: it must get a live object, never the dying one.
    Ptr<IXMLDOMDocument2> doc = Parse(kReport);
    auto finder = [&doc] {
        for (int i = 0; i < 2000; ++i) {
            Ptr<IXMLDOMNode> node;
            // Even rounds find the Label element and odd rounds find its Name attribute, so both
            // kinds of node object are created and dropped.
            if (doc->selectSingleNode(B(i % 2 == 0 ? "//Label" : "//Label/@Name"), node.out()) != S_OK) return false;
            Bstr name;
            if (node->get_nodeName(name.out()) != S_OK) return false;
        }
        return true;
    };
    std::vector<std::future<bool>> finders;
    // 8 threads run 2000 finds each against the same document.
    for (int t = 0; t < 8; ++t) finders.push_back(std::async(std::launch::async, finder));
    for (auto& f : finders) EXPECT_TRUE(f.get());
}

// ---------------------------------------------------------------- XSLT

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
    // The HTML writer fills the attribute value template with the Name that holds a double quote,
    // '<', '&' and '>'.
    std::string html = Transform(params.get(), kParamsStylesheet);
    // The HTML writer quotes a value that holds double quotes with single quotes.
    EXPECT_NE(html.find("<input name=\"newName\" value='Sales \"Q1\" &lt;&amp;&gt;'>"), std::string::npos) << html;
    EXPECT_NE(html.find("<span>en</span>"), std::string::npos) << html;

    // XML output: the declaration names no encoding, whatever xsl:output says.
    std::string xml = Transform(params.get(), R"~(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="xml" encoding="ISO-8859-1"/>
<xsl:template match="/"><r><xsl:value-of select="concat(ObjectParams/@Lang, '&#xE9;')"/></r></xsl:template>
</xsl:stylesheet>)~");
    // Unlike Xml on a document, the transform output ends its lines with "\n".
    EXPECT_EQ(xml, "<?xml version=\"1.0\"?>\n<r>en\xC3\xA9</r>\n");

    // A stylesheet that is not XSLT fails with an HRESULT.
    HRESULT hr = S_OK;
    // A document that is not a stylesheet fails the transform with an HRESULT instead of producing
    // output.
    Transform(params.get(), "<notxslt/>", &hr);
    EXPECT_TRUE(FAILED(hr));
}

TEST_F(Dom, StylesheetsMayNotWriteFilesOrReachTheNetwork)
{
    TempDir dir;
    Ptr<IXMLDOMDocument2> source = Parse("<a/>");
    std::string target = dir.path() + "/written.txt";
    // Two write a file, through xsl:document and exsl:document, and two reach a local port,
    // through document() and through xsl:import.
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
        // The target must not exist even after a refused transform, so nothing is written before
        // the failure.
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
        // Builds the layout described above: styles/ with lookup.xml, part.xslt and link.xml, and
        // secret.xml and outside.xslt in the parent.
        std::filesystem::create_directory(dir_.path() + "/styles");
        lookup_ = dir_.Write("styles/lookup.xml", "<t><v>inside</v></t>");
        secret_ = dir_.Write("secret.xml", "<t><v>SECRET</v></t>");
        // The symlink sits inside styles/ but points at secret.xml one level up.
        std::filesystem::create_symlink(secret_, dir_.path() + "/styles/link.xml");
        dir_.Write("styles/part.xslt", R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:template match="/">imported</xsl:template></xsl:stylesheet>)");
        dir_.Write("outside.xslt", R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:template match="/">SECRET</xsl:template></xsl:stylesheet>)");
        // With Q: mapped to the temporary root, FromFile loads each stylesheet from Q:\styles\,
        // which gives it a directory.
        win::paths::SetDriveRoot('Q', dir_.path());
    }
    void TearDown() override
    {
        // The mapping is cleared before the base fixture uninitialises COM.
        win::paths::ClearDriveRoot('Q');
        Dom::TearDown();
    }

    static std::string Reader(const std::string& href)
    {
        // A text-output stylesheet that prints /t/v of the document at href. The read can succeed
        // only if document() fetches that file.
        return R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="text"/><xsl:template match="/"><xsl:value-of select="document(')" + href +
               R"(')/t/v"/></xsl:template></xsl:stylesheet>)";
    }
    static std::string Importer(const std::string& href)
    {
        // Has no template of its own, so any output comes from the imported stylesheet.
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
        // When allow is unset the property is left alone, so the default is what gets tested.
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
        // Any failing HRESULT is shown as "refused", so the cases compare one string.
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
        // Each case gets its own file name, so an earlier stylesheet is never overwritten while in
        // use.
        Ptr<IXMLDOMDocument2> style = FromFile("reader" + std::to_string(n++) + ".xslt", Reader(c.href), c.allow);
        EXPECT_EQ(Run(style.get()), c.result) << c.href;
    }
    // A stylesheet that was not read from a file has no directory to read from.
    Ptr<IXMLDOMDocument2> fromText = Parse(Reader(lookup_));
    Allow(fromText.get(), true);
    EXPECT_EQ(Run(fromText.get()), "refused");
}

TEST_F(StylesheetReads, ImportsComeFromTheStylesheetDirectoryOnly)
{
    EXPECT_EQ(Run(FromFile("in.xslt", Importer("part.xslt"), std::nullopt).get()), "imported");
    EXPECT_EQ(Run(FromFile("up.xslt", Importer("../outside.xslt"), std::nullopt).get()), "refused");
    EXPECT_EQ(Run(FromFile("abs.xslt", Importer(dir_.path() + "/outside.xslt"), std::nullopt).get()), "refused");
    // The stylesheet here is parsed from text, so even an import of part.xslt by its absolute path
    // is refused.
    EXPECT_EQ(Run(Parse(Importer(dir_.path() + "/styles/part.xslt")).get()), "refused");
}

// ---------------------------------------------------------------- hostile input

TEST_F(Dom, ExternalEntitiesAndDtdsAreNeverLoaded)
{
    TempDir dir;
    std::string secret = dir.Write("secret.txt", "SECRET-CONTENT");
    std::string dtd = dir.Write("evil.dtd", "<!ENTITY leak SYSTEM \"file://" + secret + "\"><!ATTLIST a d CDATA \"DTD-DEFAULT\">");
    const std::string documents[] = {
        "<!DOCTYPE a [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]><a>&xxe;</a>",
        "<!DOCTYPE a [<!ENTITY xxe SYSTEM \"file://" + secret + "\">]><a>&xxe;</a>",
        "<!DOCTYPE a SYSTEM \"file://" + dtd + "\"><a>&leak;</a>",
        "<!DOCTYPE a [<!ENTITY % p SYSTEM \"file://" + dtd + "\"> %p;]><a>&leak;</a>",
        "<!DOCTYPE a SYSTEM \"http://127.0.0.1:9/x.dtd\"><a/>",
    };
    for (const std::string& xml : documents) {
        Ptr<IXMLDOMDocument2> doc = NewDocument();
        // External resolution and validation are both asked for, so the refusals must hold even
        // when the document requests them.
        doc->put_resolveExternals(VARIANT_TRUE);
        doc->put_validateOnParse(VARIANT_TRUE);
        VARIANT_BOOL ok = VARIANT_FALSE;
        HRESULT hr = doc->loadXML(B(xml), &ok);
        // The load may succeed or fail. Only a successful load's text, attributes and transform
        // output are checked.
        EXPECT_TRUE(hr == S_OK || hr == S_FALSE) << xml;
        if (ok == VARIANT_TRUE) {
            std::string text = Text(doc.get());
            EXPECT_EQ(text.find("root:"), std::string::npos) << xml;
            EXPECT_EQ(text.find("SECRET"), std::string::npos) << xml;
            Ptr<IXMLDOMElement> root;
            doc->get_documentElement(root.out());
            // The default for d would come only from the external DTD, so it must stay absent.
            EXPECT_EQ(Attribute(root.get(), "d"), "<null>") << xml;
            // Nor does a transformation of it reach the file.
            std::string out = Transform(doc.get(), R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="text"/><xsl:template match="/"><xsl:value-of select="."/></xsl:template></xsl:stylesheet>)");
            EXPECT_EQ(out.find("SECRET"), std::string::npos) << xml;
            EXPECT_EQ(out.find("root:"), std::string::npos) << xml;
        }
    }
}

TEST_F(Dom, EntityExpansionBombsAreRefused)
{
    // Each level repeats the one below ten times. lol9 would expand to 10^9 copies of "lol", which
    // is 3 × 10^9 characters.
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    laughs += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">";
    for (int i = 2; i <= 9; ++i) {
        std::string prev = "&lol" + std::to_string(i - 1) + ";";
        std::string body;
        for (int k = 0; k < 10; ++k) body += prev;
        laughs += "<!ENTITY lol" + std::to_string(i) + " \"" + body + "\">";
    }
    laughs += "]><lolz>&lol9;</lolz>";

    // Quadratic blow-up: one large entity referenced many times.
    std::string big(50000, 'x');
    // 5000 references to a 50000-character entity would expand to 250,000,000 characters.
    std::string quadratic = "<!DOCTYPE q [<!ENTITY big \"" + big + "\">]><q>";
    for (int i = 0; i < 5000; ++i) quadratic += "&big;";
    quadratic += "</q>";

    // Each text is tried through both loadXML and load of bytes, and both must refuse it.
    for (const std::string& xml : {laughs, quadratic}) {
        Ptr<IXMLDOMDocument2> doc = NewDocument();
        VARIANT_BOOL ok = VARIANT_TRUE;
        EXPECT_EQ(doc->loadXML(B(xml), &ok), S_FALSE);
        EXPECT_EQ(ok, VARIANT_FALSE);
        Ptr<IXMLDOMParseError> error;
        doc->get_parseError(error.out());
        LONG code = 0;
        error->get_errorCode(&code);
        EXPECT_LT(code, 0);
        VARIANT bytes = Bytes(xml);
        EXPECT_EQ(doc->load(bytes, &ok), S_FALSE);
        VariantClear(&bytes);
    }
}

TEST_F(Dom, BadArgumentsGiveErrorsAndLoseNothing)
{
    Ptr<IXMLDOMDocument2> doc = Parse(kReport);
    Ptr<IXMLDOMElement> root;
    doc->get_documentElement(root.out());
    EXPECT_EQ(root->appendChild(nullptr, nullptr), E_INVALIDARG);
    // root is not its own child, so removing it is an argument error.
    EXPECT_EQ(root->removeChild(root.get(), nullptr), E_INVALIDARG);
    Ptr<IXMLDOMElement> page = Element(doc.get(), "//Page");
    // The Page sits deep in the tree and is not a direct child of the document.
    EXPECT_EQ(doc->removeChild(page.get(), nullptr), E_INVALIDARG);
    Variant value("v");
    EXPECT_EQ(root->setAttribute(B(""), value.v), E_INVALIDARG);
    Variant unknown("x");
    EXPECT_EQ(doc->setProperty(B("NoSuchProperty"), unknown.v), E_INVALIDARG);
    Variant pattern("XSLPattern");
    // Only the XPath selection language is accepted.
    EXPECT_EQ(doc->setProperty(B("SelectionLanguage"), pattern.v), E_INVALIDARG);
    // A null out pointer gives E_POINTER instead of a write through null.
    EXPECT_EQ(doc->get_xml(nullptr), E_POINTER);
    Bstr out;
    EXPECT_EQ(doc->transformNode(nullptr, out.out()), E_INVALIDARG);
    // The document is unchanged by the refused calls.
    Ptr<IXMLDOMDocument2> fresh = Parse(kReport);
    // After every refused call the document serialises exactly as a fresh parse of kReport.
    EXPECT_EQ(Xml(doc.get()), Xml(fresh.get()));
}

}  // namespace
