// What the DOM tests share: small owning holders for interfaces, BSTRs and VARIANTs, the fixture that makes
// documents through the class table, and a temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "com/activation.h"
#include "com/errorinfo.h"
#include "msxml/msxml.h"
#include "win/codepage.h"

namespace msxml_test {

// Ptr holds one COM reference and releases it on reset or destruction. It is move-only, so each
// reference is released exactly once. Move assignment swaps, so the moved-from holder releases the
// old pointer when it dies.
template <class T>
class Ptr {
public:
    Ptr() = default;
    Ptr(const Ptr&) = delete;
    Ptr& operator=(const Ptr&) = delete;
    Ptr(Ptr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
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
    // out() releases any current reference first, so a call that fills the slot cannot leak the
    // previous one. The reference the callee returns is then owned here.
    T** out()
    {
        reset();
        return &p_;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// Bstr owns a BSTR and frees it with SysFreeString. SysAllocStringLen copies by length, so empty
// strings and embedded nulls are kept.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(std::u16string_view s) : b_(SysAllocStringLen(s.data(), static_cast<UINT>(s.size()))) {}
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { SysFreeString(b_); }
    operator BSTR() const { return b_; }
    BSTR* out()
    {
        SysFreeString(b_);
        b_ = nullptr;
        return &b_;
    }
    // A null BSTR, which is what an unfilled out() slot holds, reads as empty text.
    std::string utf8() const { return win::ToUtf8(std::u16string_view(b_ ? b_ : u"", b_ ? SysStringLen(b_) : 0)); }

private:
    BSTR b_ = nullptr;
};

// The returned temporary lives until the end of the full expression, so B(...) can be passed
// straight into a call.
inline Bstr B(const std::string& utf8) { return Bstr(win::FromUtf8(utf8)); }

// VariantClear on destruction frees a held BSTR. Copying is deleted so that clearing happens once.
struct Variant {
    VARIANT v;
    Variant() { VariantInit(&v); }
    explicit Variant(const std::string& text) : Variant()
    {
        std::u16string wide = win::FromUtf8(text);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    }
    Variant(const Variant&) = delete;
    ~Variant() { VariantClear(&v); }
    std::string text() const
    {
        // Any variant type other than a BSTR gives a marker text instead of a conversion.
        return v.vt == VT_BSTR ? win::ToUtf8(std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal))) : "<not a text>";
    }
};

// The markup of a node.
inline std::string XmlOf(IXMLDOMNode* node)
{
    Bstr xml;
    EXPECT_EQ(node->get_xml(xml.out()), S_OK);
    return xml.utf8();
}

// Whether two interfaces are of one object (both null counts as the same).
inline bool SameObject(IUnknown* a, IUnknown* b)
{
    // Identity is compared through IUnknown, since pointers to two interfaces of one object can
    // differ. Only the addresses are compared, and both references are released on return.
    if (a == nullptr || b == nullptr) return a == b;
    Ptr<IUnknown> ia, ib;
    a->QueryInterface(IUnknown::kIID, reinterpret_cast<void**>(ia.out()));
    b->QueryInterface(IUnknown::kIID, reinterpret_cast<void**>(ib.out()));
    return ia.get() == ib.get();
}

// The result holds a one-dimensional byte array copied from the string. The caller owns it and
// must clear it. For an empty string a zero-length array is made and the copy is skipped.
inline VARIANT Bytes(const std::string& bytes)
{
    VARIANT v;
    VariantInit(&v);
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    SafeArrayUnaccessData(array);
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = array;
    return v;
}

// Documents are made through CoCreateInstance as in-process objects. The helpers report problems
// with EXPECT, so a test keeps going and gets an empty or partial result instead of stopping.
class Dom : public ::testing::Test {
protected:
    static Ptr<IXMLDOMDocument2> NewDocument()
    {
        Ptr<IXMLDOMDocument2> doc;
        HRESULT hr = CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_INPROC_SERVER, IXMLDOMDocument2::kIID,
                                      reinterpret_cast<void**>(doc.out()));
        EXPECT_EQ(hr, S_OK);
        return doc;
    }
    // A new document loaded from another (a copy of it).
    static Ptr<IXMLDOMDocument2> LoadFrom(IXMLDOMDocument2* source)
    {
        Ptr<IXMLDOMDocument2> copy = NewDocument();
        VARIANT from;
        VariantInit(&from);
        // The source is wrapped as VT_DISPATCH without AddRef, and the VARIANT is never cleared,
        // so the source must stay alive for the call.
        from.vt = VT_DISPATCH;
        from.pdispVal = source;
        VARIANT_BOOL ok = VARIANT_FALSE;
        EXPECT_EQ(copy->load(from, &ok), S_OK);
        EXPECT_EQ(ok, VARIANT_TRUE);
        return copy;
    }
    static Ptr<IXMLDOMDocument2> Parse(const std::string& xml)
    {
        Ptr<IXMLDOMDocument2> doc = NewDocument();
        VARIANT_BOOL ok = VARIANT_FALSE;
        EXPECT_EQ(doc->loadXML(B(xml), &ok), S_OK) << xml;
        EXPECT_EQ(ok, VARIANT_TRUE);
        return doc;
    }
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
    static Ptr<IXMLDOMElement> Element(IXMLDOMNode* context, const std::string& path)
    {
        Ptr<IXMLDOMNode> node;
        EXPECT_EQ(context->selectSingleNode(B(path), node.out()), S_OK) << path;
        Ptr<IXMLDOMElement> element;
        // A path that matches nothing gives an empty Ptr. A match that is not an element records a
        // failure and also gives an empty Ptr.
        if (node) {
            EXPECT_EQ(node->QueryInterface(IXMLDOMElement::kIID, reinterpret_cast<void**>(element.out())), S_OK);
        }
        return element;
    }
    static std::string Attribute(IXMLDOMElement* element, const std::string& name)
    {
        Variant value;
        element->getAttribute(B(name), &value.v);
        // A missing attribute leaves VT_NULL, which is reported as "<null>" so that it differs
        // from an empty value.
        return value.v.vt == VT_NULL ? "<null>" : value.text();
    }
    static std::string Transform(IXMLDOMNode* source, const std::string& stylesheet, HRESULT* hr = nullptr)
    {
        Ptr<IXMLDOMDocument2> style = Parse(stylesheet);
        Bstr out;
        HRESULT result = source->transformNode(style.get(), out.out());
        // When hr is given, the result goes back to the caller unchecked, so tests can expect a
        // failing transform.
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
        // mkdtemp fills in the six X's in place and returns the array. path_ copies it before the
        // array goes out of scope. The destructor removes the whole tree.
        char pattern[] = "/tmp/msxml-test-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string Write(const std::string& name, const std::string& content) const
    {
        std::string file = path_ + "/" + name;
        // The temporary stream is flushed and closed at the end of the statement, so the file is
        // complete before its path is returned. Binary mode leaves the bytes unchanged.
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// kReport is a small report that several tests select CubeWrapper, Label and Components from.
inline const char* const kReport = R"(<OLAPApplication ActivePage="2">
  <Pages><Page Position="1" Title="First"/><Page Position="2" Title="Second" DefaultViewpoint="v2"/></Pages>
  <Components>
    <CubeWrapper Name="Cube1" EncryptedURI="abc"/>
    <Label Name="L1" BorderStyle="1"/>
  </Components>
  <Style WebGenerated="True"/>
</OLAPApplication>)";

}  // namespace msxml_test
