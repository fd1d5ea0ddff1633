// IXMLDOMElement: the attributes of an element.
#include "convert.h"
#include "msxml/faults.h"
#include "nodeobject.h"

namespace msxml::detail {

// Looks the name up as an attribute first, then as a namespace declaration, whose value is its
// URI; when neither is found, the value is VT_NULL and the result is S_FALSE rather than an error.
HRESULT NodeObject::getAttribute(BSTR name, VARIANT* value)
{
    if (value == nullptr) return E_POINTER;
    VariantInit(value);
    std::string qname = Utf8(name);
    auto lock = doc_->Lock();
    if (xmlAttrPtr a = FindAttr(node_, qname)) return OutVariantText(AttrValue(a), value);
    if (xmlNsPtr ns = FindNamespaceDeclaration(node_, qname)) return OutVariantText(Utf8(ns->href), value);
    value->vt = VT_NULL;
    return S_FALSE;
}

HRESULT NodeObject::setAttribute(BSTR name, VARIANT value)
{
    if (HRESULT hr = testing::Faults().Enter("IXMLDOMElement", "setAttribute", name ? name : u""); FAILED(hr))
        return hr;
    std::string qname = Utf8(name);
    // An empty name or one that is not a valid qualified name is refused before any lock is taken.
    if (qname.empty() || xmlValidateQName(BAD_CAST qname.c_str(), 0) != 0)
        return Fail(E_INVALIDARG, "not a valid attribute name: " + qname);
    std::string text;
    HRESULT hr = VariantText(value, text);
    if (FAILED(hr)) return hr;
    Entered entered;
    if (hr = EnterToChange(this, entered); FAILED(hr)) return hr;
    // An existing attribute of that name only gets its value replaced; no new attribute is made.
    if (xmlAttrPtr a = FindAttr(node_, qname)) {
        SetAttrValue(a, text);
        return S_OK;
    }
    // Names "xmlns" or starting with "xmlns:" become namespace declarations rather than
    // attributes.
    if (qname == "xmlns" || qname.rfind("xmlns:", 0) == 0) {
        if (xmlNsPtr ns = FindNamespaceDeclaration(node_, qname)) {
            xmlFree(const_cast<xmlChar*>(ns->href));
            ns->href = xmlStrdup(BAD_CAST text.c_str());
        } else {
            // For "xmlns:a", substr(6) skips "xmlns:" and gives prefix "a"; "xmlns" gives an empty
            // prefix, passed as null for the default namespace.
            std::string prefix = qname == "xmlns" ? std::string() : qname.substr(6);
            xmlNewNs(node_, BAD_CAST text.c_str(), prefix.empty() ? nullptr : BAD_CAST prefix.c_str());
        }
        return S_OK;
    }
    xmlAttrPtr attr = nullptr;
    auto colon = qname.find(':');
    if (colon != std::string::npos) {
        xmlNsPtr ns = xmlSearchNs(tree_->doc, node_, BAD_CAST qname.substr(0, colon).c_str());
        if (ns != nullptr) attr = xmlNewNsProp(node_, ns, BAD_CAST qname.substr(colon + 1).c_str(), nullptr);
    }
    // When there is no colon, or the prefix has no declaration in scope, the whole name, such as
    // "p:x", becomes a plain attribute name.
    if (attr == nullptr) attr = xmlNewProp(node_, BAD_CAST qname.c_str(), nullptr);
    if (attr == nullptr) return E_OUTOFMEMORY;
    SetAttrValue(attr, text);
    return S_OK;
}

HRESULT NodeObject::removeAttribute(BSTR name)
{
    std::string qname = Utf8(name);
    Entered entered;
    if (HRESULT hr = EnterToChange(this, entered); FAILED(hr)) return hr;
    // Only attributes are searched here, so a namespace declaration that getAttribute finds is not
    // removed; a missing name gives S_FALSE.
    xmlAttrPtr a = FindAttr(node_, qname);
    if (a == nullptr) return S_FALSE;
    xmlNodePtr n = reinterpret_cast<xmlNodePtr>(a);
    tree_->Unlink(n);
    doc_->CollectDetached(tree_, n);
    return S_OK;
}

}  // namespace msxml::detail
