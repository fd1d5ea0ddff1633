// DOM documents that offer the code under test only what the platform's DOM
// publishes. While a PublishedDomDocuments lives, CLSID_DOMDocument40 makes
// such a document: it stands in front of a document of the DOM library and
// passes every call of IXMLDOMNode, IXMLDOMDocument and IXMLDOMDocument2 on to
// it. QueryInterface answers IUnknown, IDispatch and those three; any other
// interface that code outside the DOM library asks for gets E_NOINTERFACE and
// is recorded. The DOM library itself, which reaches a document handed to it
// (a load from a document, a stylesheet) through an interface of its own, gets
// the inner document's answer.
//
//   PublishedDomDocuments documents;     // registered in the class table
//   ... the plug-in at work ...
//   EXPECT_EQ(documents.Refused(), "");  // the interfaces asked for beyond those
#pragma once

#include <dlfcn.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "atl/atlcomcli.h"
#include "com/activation.h"
#include "msxml/msxml.h"

namespace published_dom {

// The start of the loaded module that holds an address.
inline const void* ModuleOf(const void* address)
{
    // dladdr returns nonzero when the address lies in a loaded module, and dli_fbase is that
    // module's load address; any other address gives null.
    Dl_info info{};
    return dladdr(address, &info) != 0 ? info.dli_fbase : nullptr;
}

// Turns an IID into its text form for the record by casting each OLECHAR to char; if
// StringFromCLSID fails, the result is an empty string.
inline std::string IidText(REFIID iid)
{
    LPOLESTR text = nullptr;
    std::string narrow;
    if (StringFromCLSID(iid, &text) == S_OK && text)
        for (const OLECHAR* c = text; *c; ++c) narrow += static_cast<char>(*c);
    CoTaskMemFree(text);
    return narrow;
}

// Collects the refused interfaces from every Document it is shared with; the mutex lets documents
// used on several threads append safely.
class Recorder {
public:
    void Refuse(REFIID iid)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Each refusal is appended, so an interface asked for three times appears three times.
        m_refused += IidText(iid) + " ";
    }
    std::string Refused() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_refused;
    }

private:
    mutable std::mutex m_mutex;
    std::string m_refused;
};

// Holds one inner DOM document and answers only the published interfaces itself, so every pointer
// it hands out is this object, not the inner one.
class Document final : public IXMLDOMDocument2 {
public:
    Document(IXMLDOMDocument2* inner, std::shared_ptr<Recorder> recorder)
        : m_inner(inner), m_recorder(std::move(recorder))
    {
    }

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IXMLDOMNode || iid == IID_IXMLDOMDocument ||
            iid == IID_IXMLDOMDocument2) {
            *out = static_cast<IXMLDOMDocument2*>(this);
            AddRef();
            return S_OK;
        }
        // The DOM library reaches its own document behind this one.
        static const void* const library = ModuleOf(reinterpret_cast<const void*>(&msxml::CreateDocument));
        // The return address is where this call goes back to, so it tells which module asked; the
        // library's module is found once, from msxml::CreateDocument, and a caller inside it gets
        // whatever the inner document answers.
        if (ModuleOf(__builtin_return_address(0)) == library) return m_inner->QueryInterface(iid, out);
        // Only callers outside the DOM library reach here, so only their requests end up in the
        // record.
        m_recorder->Refuse(iid);
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    // Reads the decremented value once, so it never reads the count again after delete this.
    ULONG Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

    // IDispatch
    HRESULT GetTypeInfoCount(UINT* count) override { return m_inner->GetTypeInfoCount(count); }
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override
    {
        return m_inner->GetTypeInfo(index, lcid, info);
    }
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override
    {
        return m_inner->GetIDsOfNames(iid, names, count, lcid, ids);
    }
    HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* parameters, VARIANT* result,
                   EXCEPINFO* exception, UINT* argument) override
    {
        return m_inner->Invoke(id, iid, lcid, flags, parameters, result, exception, argument);
    }

    // IXMLDOMNode
    HRESULT get_nodeName(BSTR* name) override { return m_inner->get_nodeName(name); }
    HRESULT get_baseName(BSTR* name) override { return m_inner->get_baseName(name); }
    HRESULT get_nodeType(DOMNodeType* type) override { return m_inner->get_nodeType(type); }
    HRESULT get_nodeValue(VARIANT* value) override { return m_inner->get_nodeValue(value); }
    HRESULT get_text(BSTR* text) override { return m_inner->get_text(text); }
    HRESULT put_text(BSTR text) override { return m_inner->put_text(text); }
    HRESULT get_xml(BSTR* xml) override { return m_inner->get_xml(xml); }
    HRESULT get_parentNode(IXMLDOMNode** parent) override { return m_inner->get_parentNode(parent); }
    HRESULT get_childNodes(IXMLDOMNodeList** children) override { return m_inner->get_childNodes(children); }
    HRESULT get_firstChild(IXMLDOMNode** child) override { return m_inner->get_firstChild(child); }
    HRESULT get_previousSibling(IXMLDOMNode** sibling) override { return m_inner->get_previousSibling(sibling); }
    HRESULT get_nextSibling(IXMLDOMNode** sibling) override { return m_inner->get_nextSibling(sibling); }
    HRESULT get_attributes(IXMLDOMNamedNodeMap** attributes) override { return m_inner->get_attributes(attributes); }
    HRESULT get_ownerDocument(IXMLDOMDocument** document) override { return m_inner->get_ownerDocument(document); }
    HRESULT appendChild(IXMLDOMNode* child, IXMLDOMNode** out) override { return m_inner->appendChild(child, out); }
    HRESULT insertBefore(IXMLDOMNode* child, VARIANT before, IXMLDOMNode** out) override
    {
        return m_inner->insertBefore(child, before, out);
    }
    HRESULT removeChild(IXMLDOMNode* child, IXMLDOMNode** out) override { return m_inner->removeChild(child, out); }
    HRESULT replaceChild(IXMLDOMNode* child, IXMLDOMNode* old, IXMLDOMNode** out) override
    {
        return m_inner->replaceChild(child, old, out);
    }
    HRESULT cloneNode(VARIANT_BOOL deep, IXMLDOMNode** clone) override { return m_inner->cloneNode(deep, clone); }
    HRESULT selectNodes(BSTR expression, IXMLDOMNodeList** nodes) override
    {
        return m_inner->selectNodes(expression, nodes);
    }
    HRESULT selectSingleNode(BSTR expression, IXMLDOMNode** node) override
    {
        return m_inner->selectSingleNode(expression, node);
    }
    HRESULT transformNode(IXMLDOMNode* stylesheet, BSTR* output) override
    {
        return m_inner->transformNode(stylesheet, output);
    }

    // IXMLDOMDocument
    HRESULT get_documentElement(IXMLDOMElement** element) override { return m_inner->get_documentElement(element); }
    HRESULT putref_documentElement(IXMLDOMElement* element) override
    {
        return m_inner->putref_documentElement(element);
    }
    HRESULT createElement(BSTR name, IXMLDOMElement** element) override { return m_inner->createElement(name, element); }
    HRESULT getElementsByTagName(BSTR name, IXMLDOMNodeList** elements) override
    {
        return m_inner->getElementsByTagName(name, elements);
    }
    HRESULT load(VARIANT source, VARIANT_BOOL* success) override { return m_inner->load(source, success); }
    HRESULT loadXML(BSTR xml, VARIANT_BOOL* success) override { return m_inner->loadXML(xml, success); }
    HRESULT save(VARIANT destination) override { return m_inner->save(destination); }
    HRESULT get_parseError(IXMLDOMParseError** error) override { return m_inner->get_parseError(error); }
    HRESULT put_async(VARIANT_BOOL async) override { return m_inner->put_async(async); }
    HRESULT put_validateOnParse(VARIANT_BOOL validate) override { return m_inner->put_validateOnParse(validate); }
    HRESULT put_resolveExternals(VARIANT_BOOL resolve) override { return m_inner->put_resolveExternals(resolve); }

    // IXMLDOMDocument2
    HRESULT setProperty(BSTR name, VARIANT value) override { return m_inner->setProperty(name, value); }
    HRESULT getProperty(BSTR name, VARIANT* value) override { return m_inner->getProperty(name, value); }

private:
    // The private destructor forces instances onto the heap and makes Release the only way to
    // destroy one; m_inner then releases the inner document.
    ~Document() = default;

    ATL::CComPtr<IXMLDOMDocument2> m_inner;
    // Shared: a document may outlive the registration (a session or a cache of the process may keep it).
    std::shared_ptr<Recorder> m_recorder;
    // Starts at zero: the creator's CComPtr takes the first reference, as in
    // Factory::CreateInstance.
    std::atomic<ULONG> m_refs{0};
};

// Makes a fresh inner document per request and wraps it in a Document that shares the owner's
// Recorder.
class Factory final : public IClassFactory {
public:
    explicit Factory(std::shared_ptr<Recorder> recorder) : m_recorder(std::move(recorder)) {}

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IClassFactory::kIID) return E_NOINTERFACE;
        *out = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    // The factory is a member of PublishedDomDocuments and lives exactly as long as it, so no
    // count is kept and these values carry no meaning.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        // A Document cannot be aggregated, since its IUnknown is its own.
        if (outer) return CLASS_E_NOAGGREGATION;
        ATL::CComPtr<IXMLDOMDocument2> inner;
        const HRESULT created = msxml::CreateDocument(IID_IXMLDOMDocument2, reinterpret_cast<void**>(&inner));
        if (FAILED(created)) return created;
        // Traced counts: the new Document starts at 0, this CComPtr raises it to 1, a successful
        // QueryInterface to 2, and leaving scope drops it to 1, owned by the caller. If the IID is
        // refused, the count returns to 0 and the Document is deleted, having already recorded the
        // IID.
        ATL::CComPtr<IXMLDOMDocument2> document(new Document(inner, m_recorder));
        // The requested IID goes through Document::QueryInterface, so a creation asking for an
        // unpublished interface fails and is recorded like any other request.
        return document->QueryInterface(iid, out);
    }
    // Nothing to keep alive here, so locking is accepted and ignored.
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    std::shared_ptr<Recorder> m_recorder;
};

}  // namespace published_dom

class PublishedDomDocuments {
public:
    PublishedDomDocuments()
    {
        // REGCLS_MULTIPLEUSE keeps the factory serving every creation of CLSID_DOMDocument40 until
        // revoked; if registration fails, m_registered stays false and documents come from
        // wherever that class would otherwise resolve.
        m_registered = SUCCEEDED(CoRegisterClassObject(CLSID_DOMDocument40, &m_factory, CLSCTX_INPROC_SERVER,
                                                       REGCLS_MULTIPLEUSE, &m_cookie));
    }
    ~PublishedDomDocuments()
    {
        // Revokes only a registration that succeeded; documents already made keep working because
        // each holds its own reference to the Recorder.
        if (m_registered) CoRevokeClassObject(m_cookie);
    }
    // Copying would duplicate the cookie and register a factory at a different address, so a
    // copy's destructor would revoke the original's registration.
    PublishedDomDocuments(const PublishedDomDocuments&) = delete;
    PublishedDomDocuments& operator=(const PublishedDomDocuments&) = delete;

    // Lets a test tell an empty Refused() caused by a failed registration from one where nothing
    // was refused.
    bool Registered() const { return m_registered; }
    // The interfaces refused so far, each followed by a blank.
    std::string Refused() const { return m_recorder->Refused(); }

private:
    // Declared before m_factory so it is constructed first; the factory's initializer copies it.
    std::shared_ptr<published_dom::Recorder> m_recorder = std::make_shared<published_dom::Recorder>();
    published_dom::Factory m_factory{m_recorder};
    // Meaningful only when m_registered is true.
    DWORD m_cookie = 0;
    bool m_registered = false;
};
