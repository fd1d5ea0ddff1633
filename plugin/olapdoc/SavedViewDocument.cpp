/*
 * Turns a saved view's XML into a report document that carries its report's connections.
 * ConvertSavedViewToApplication uses HasSavedViewCubeWrapper once to decide whether the view
 * already has a connection. Without one, it appends copies of the report's CubeWrapper elements.
 * With one, it hands each to RefreshConnection, which finds the view's same-named component
 * through ComponentIndex and copies the encrypted URI over. Afterwards the root is marked
 * SaveDisabled and replaced by a CopyXmlElement copy named OLAPApplication. Failures are thrown as
 * `long` HRESULTs and caught only at the exported functions.
 */
#include "olapdoc/SavedViewDocument.h"

#include <new>
#include <string>
#include <string_view>
#include <unordered_map>

#include "atl/atlcomcli.h"
#include "olapdoc/ThrowHResult.h"

namespace {

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using olapdoc::Check;
using olapdoc::Throw;

// The attribute's value; VT_NULL when the element has none.
CComVariant Attribute(IXMLDOMElement* element, const OLECHAR* name)
{
    CComVariant value;
    // getAttribute answers S_FALSE for a missing attribute, which Check lets through, so absence
    // shows only in the returned VT_NULL.
    Check(element->getAttribute(CComBSTR(name), &value));
    return value;
}

bool IsPresentText(const VARIANT& value)
{
    return value.vt == VT_BSTR && value.bstrVal != nullptr && SysStringLen(value.bstrVal) > 0;
}

std::u16string_view TextOf(const VARIANT& value)
{
    return value.vt == VT_BSTR && value.bstrVal ? std::u16string_view(value.bstrVal, SysStringLen(value.bstrVal))
                                                : std::u16string_view();
}

// The element children of /OLAPSavedView/Components by their Name, the first
// of each name in document order, read once when the first is looked for.
// Names are compared here, never put into an expression; a refresh changes no
// Name, so the index stays true while the connections are refreshed.
class ComponentIndex {
public:
    // The document is held as a raw pointer without a reference of its own. It must outlive the
    // index, which ConvertSavedViewToApplication keeps on its stack.
    explicit ComponentIndex(IXMLDOMDocument* savedView) : savedView_(savedView) {}

    // The component named exactly name; E_FAIL is thrown when there is none.
    CComPtr<IXMLDOMElement> Find(std::u16string_view name)
    {
        // The component list is selected only on the first Find, so it is never read for a view
        // handled in the append branch.
        if (!read_) Read();
        const auto found = byName_.find(std::u16string(name));
        if (found == byName_.end()) Throw(E_FAIL);
        return found->second;
    }

private:
    void Read()
    {
        CComPtr<IXMLDOMNodeList> components;
        Check(savedView_->selectNodes(CComBSTR(u"/OLAPSavedView/Components/*"), &components));
        if (!components) Throw(E_FAIL);
        for (;;) {
            CComPtr<IXMLDOMNode> node;
            const HRESULT next = components->nextNode(&node);
            Check(next);
            if (next != S_OK || !node) break;
            CComPtr<IXMLDOMElement> element;
            if (FAILED(node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&element))) || !element)
                continue;
            const CComVariant componentName = Attribute(element, u"Name");
            // emplace leaves an existing entry alone, so of two components with the same Name the
            // earlier one is found. A component without a text Name is never indexed.
            if (componentName.vt == VT_BSTR) byName_.emplace(std::u16string(TextOf(componentName)), element);
        }
        // Set only after the whole list is read. If a step throws, the map keeps what was indexed
        // and the next Find reads again.
        read_ = true;
    }

    IXMLDOMDocument* savedView_;
    bool read_ = false;
    std::unordered_map<std::u16string, CComPtr<IXMLDOMElement>> byName_;
};

void RefreshConnection(ComponentIndex& components, IXMLDOMElement* reportWrapper)
{
    const CComVariant name = Attribute(reportWrapper, u"Name");
    const CComVariant credentials = Attribute(reportWrapper, u"UriIncludesCredentials");
    const CComVariant uri = Attribute(reportWrapper, u"EncryptedURI");
    // All three attributes are read before this check. A Name that is missing or not text is
    // E_FAIL before any component is touched.
    if (name.vt != VT_BSTR) Throw(E_FAIL);  // no component can be its match

    // Find throws E_FAIL for an unmatched name. That ends the whole conversion, and components
    // refreshed before it stay changed.
    CComPtr<IXMLDOMElement> component = components.Find(TextOf(name));
    Check(component->setAttribute(CComBSTR(u"EncryptedURI"), uri));
    // When the report's UriIncludesCredentials is missing or empty, the component keeps its own
    // value.
    if (IsPresentText(credentials)) Check(component->setAttribute(CComBSTR(u"UriIncludesCredentials"), credentials));
}

}  // namespace

bool HasSavedViewCubeWrapper(IXMLDOMNode* node) noexcept
{
    if (!node) return false;
    try {
        CComPtr<IXMLDOMNodeList> wrappers;
        // The path is relative, so from a document node it matches the OLAPSavedView root. A
        // selection answering S_FALSE counts as none.
        const HRESULT hr = node->selectNodes(CComBSTR(u"OLAPSavedView/Components/CubeWrapper"), &wrappers);
        if (hr != S_OK || !wrappers) return false;
        LONG length = 0;
        if (FAILED(wrappers->get_length(&length))) return false;
        return length > 0;
    } catch (...) {
        return false;
    }
}

HRESULT CopyXmlElement(IXMLDOMElement* source, const OLECHAR* newName, IXMLDOMNode** copy) noexcept
{
    // *copy is nulled before the other argument checks, so every failing return after this leaves
    // it null.
    if (!copy) return E_POINTER;
    *copy = nullptr;
    if (!source || !newName) return E_POINTER;
    try {
        CComPtr<IXMLDOMDocument> document;
        Check(source->get_ownerDocument(&document));
        if (!document) Throw(E_POINTER);
        CComPtr<IXMLDOMElement> element;
        Check(document->createElement(CComBSTR(newName), &element));
        if (!element) Throw(E_POINTER);

        // The attributes in their order, each read once: a selection of them,
        // not the live list of attributes walked from its first for each.
        CComPtr<IXMLDOMNodeList> attributes;
        // A null selection is treated as no attributes. Each attribute is copied by name and value
        // through setAttribute.
        Check(source->selectNodes(CComBSTR(u"@*"), &attributes));
        for (;;) {
            CComPtr<IXMLDOMNode> attribute;
            const HRESULT next = attributes ? attributes->nextNode(&attribute) : S_FALSE;
            Check(next);
            if (next != S_OK) break;
            if (!attribute) Throw(E_POINTER);
            CComBSTR name;
            CComVariant value;
            Check(attribute->get_nodeName(&name));
            Check(attribute->get_nodeValue(&value));
            Check(element->setAttribute(name, value));
        }
        // Every child, entity references included, from the first to the last.
        CComPtr<IXMLDOMNode> child;
        Check(source->get_firstChild(&child));
        while (child) {
            CComPtr<IXMLDOMNode> clone;
            // Each child is deep-cloned and the source is left as it was. The next sibling is
            // taken from the original child, not from the clone.
            Check(child->cloneNode(VARIANT_TRUE, &clone));
            CComPtr<IXMLDOMNode> appended;
            Check(element->appendChild(clone, &appended));
            CComPtr<IXMLDOMNode> next;
            Check(child->get_nextSibling(&next));
            child = next;
        }
        // The new element leaves through *copy with the reference this query adds.
        Check(element->QueryInterface(IID_IXMLDOMNode, reinterpret_cast<void**>(copy)));
        return S_OK;
    } catch (long hr) {
        if (*copy) {
            (*copy)->Release();
            *copy = nullptr;
        }
        return static_cast<HRESULT>(hr);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT ConvertSavedViewToApplication(IXMLDOMDocument* report, IXMLDOMDocument* savedView) noexcept
{
    if (!report || !savedView) return E_POINTER;
    try {
        CComPtr<IXMLDOMNode> target;
        Check(savedView->selectSingleNode(CComBSTR(u"OLAPSavedView/Components"), &target));
        if (!target) Throw(E_FAIL);

        CComPtr<IXMLDOMNodeList> wrappers;
        Check(report->selectNodes(CComBSTR(u"OLAPApplication/Components/CubeWrapper"), &wrappers));
        if (!wrappers) Throw(E_FAIL);
        LONG count = 0;
        Check(wrappers->get_length(&count));

        // Decided once before the loop, so copies appended in the first branch cannot switch later
        // report wrappers to the refresh branch.
        const bool viewHasConnection = HasSavedViewCubeWrapper(savedView);
        ComponentIndex components(savedView);
        for (LONG i = 0; i < count; ++i) {
            CComPtr<IXMLDOMNode> node;
            // get_item is 0-based over the count read above. A missing item, or one that is no
            // element, is E_POINTER.
            Check(wrappers->get_item(i, &node));
            if (!node) Throw(E_POINTER);
            CComPtr<IXMLDOMElement> wrapper;
            if (FAILED(node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&wrapper))) || !wrapper)
                Throw(E_POINTER);
            if (!viewHasConnection) {
                CComPtr<IXMLDOMNode> clone;
                Check(wrapper->cloneNode(VARIANT_TRUE, &clone));
                CComPtr<IXMLDOMNode> appended;
                Check(target->appendChild(clone, &appended));
            } else {
                RefreshConnection(components, wrapper);
            }
        }

        CComPtr<IXMLDOMElement> root;
        Check(savedView->get_documentElement(&root));
        if (!root) Throw(E_FAIL);
        // Set on the old root before copying, so the renamed element carries it.
        Check(root->setAttribute(CComBSTR(u"SaveDisabled"), CComVariant(u"True")));

        CComPtr<IXMLDOMNode> application;
        Check(CopyXmlElement(root, u"OLAPApplication", &application));
        if (application) {
            CComPtr<IXMLDOMNode> old;
            // The renamed copy takes the root's place. old receives the replaced OLAPSavedView
            // element and is released when it goes out of scope.
            Check(savedView->replaceChild(application, root, &old));
        }
        return S_OK;
    } catch (long hr) {
        return static_cast<HRESULT>(hr);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}
