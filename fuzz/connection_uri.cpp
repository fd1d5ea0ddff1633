// Connection URIs come from report files and from posted admin forms, which
// anyone who can upload a report or edit its connection writes. Every two input
// bytes are one UTF-16 code unit (low byte first), so that lone surrogates,
// control characters and NULs all reach the parser; an odd last byte is dropped.
//
// Checked besides memory safety:
// - a URI either parses or fails with OLAPCLIENT_E_BADURI and a "position" text;
// - the canonical text of a parsed URI parses back to the same items, and is its
//   own canonical text;
// - the parameter XML of a parsed URI loads into the DOM, and every item's name
//   and value read back exactly from its Item element;
// - the connection object gives back the canonical text after SetUri.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "msxml/msxml.h"
#include "olapclient/connection.h"

namespace {

void Check(bool condition)
{
    if (!condition) std::abort();
}

template <class T>
struct Ref {
    T* p = nullptr;
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref()
    {
        if (p) p->Release();
    }
};

struct Bstr {
    BSTR b = nullptr;
    Bstr() = default;
    explicit Bstr(std::u16string_view text) : b(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { SysFreeString(b); }
    std::u16string str() const { return std::u16string(b, SysStringLen(b)); }
};

struct Var {
    VARIANT v;
    Var() { VariantInit(&v); }
    Var(const Var&) = delete;
    Var& operator=(const Var&) = delete;
    ~Var() { VariantClear(&v); }
};

std::u16string Attribute(IXMLDOMElement* element, const char16_t* name, bool& present)
{
    Bstr attribute(name);
    Var value;
    element->getAttribute(attribute.b, &value.v);
    present = value.v.vt == VT_BSTR;
    return present ? std::u16string(value.v.bstrVal, SysStringLen(value.v.bstrVal)) : std::u16string();
}

void CheckXml(const olapclient::ConnectionUri& uri)
{
    Ref<IXMLDOMDocument> document;
    Check(SUCCEEDED(msxml::CreateDocument(IID_IXMLDOMDocument, reinterpret_cast<void**>(&document.p))));
    Bstr xml(olapclient::WriteParametersXml(uri));
    VARIANT_BOOL loaded = VARIANT_FALSE;
    Check(document.p->loadXML(xml.b, &loaded) == S_OK && loaded == VARIANT_TRUE);
    Ref<IXMLDOMNodeList> items;
    Bstr tag(u"Item");
    Check(document.p->getElementsByTagName(tag.b, &items.p) == S_OK);
    LONG count = 0;
    items.p->get_length(&count);
    Check(count == static_cast<LONG>(uri.items.size()) + 1);
    for (LONG i = 1; i < count; ++i) {
        Ref<IXMLDOMNode> node;
        Check(items.p->get_item(i, &node.p) == S_OK);
        Ref<IXMLDOMElement> element;
        Check(SUCCEEDED(node.p->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element.p))));
        const olapclient::UriItem& expected = uri.items[static_cast<std::size_t>(i - 1)];
        bool present = false;
        Check(Attribute(element.p, u"paramName", present) == expected.name && present);
        const std::u16string value = Attribute(element.p, u"value", present);
        Check(present == expected.value.has_value());
        if (present) Check(value == *expected.value);
    }
}

void CheckObject(std::u16string_view text, const std::u16string& canonical)
{
    Ref<IConnectionUriHelper> helper;
    Check(SUCCEEDED(olapclient::CreateConnectionUriHelper(IID_IConnectionUriHelper, reinterpret_cast<void**>(&helper.p))));
    Bstr uri(text);
    Check(helper.p->SetUri(uri.b) == S_OK);
    Bstr rebuilt;
    Check(helper.p->GetUri(&rebuilt.b) == S_OK);
    Check(rebuilt.str() == canonical);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::u16string text;
    text.reserve(size / 2);
    for (std::size_t i = 0; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | (static_cast<unsigned>(data[i + 1]) << 8)));

    olapclient::ConnectionUri parsed;
    std::u16string error;
    const HRESULT hr = olapclient::ParseConnectionUri(text, &parsed, &error);
    if (FAILED(hr)) {
        Check(hr == OLAPCLIENT_E_BADURI);
        Check(error.starts_with(u"position "));
        return 0;
    }
    const std::u16string canonical = olapclient::WriteConnectionUri(parsed);
    olapclient::ConnectionUri again;
    Check(olapclient::ParseConnectionUri(canonical, &again) == S_OK);
    Check(again == parsed);
    Check(olapclient::WriteConnectionUri(again) == canonical);
    CheckXml(parsed);
    CheckObject(text, canonical);
    return 0;
}
