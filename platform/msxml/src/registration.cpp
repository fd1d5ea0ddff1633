// DOMDocument40 in the process class table, and documents made without it.
#include <new>

#include "com/processclass.h"
#include "document.h"
#include "libraries.h"

namespace msxml {
namespace {

com::ProcessClass& TheClass()
{
    static com::ProcessClass processClass(CLSID_DOMDocument40, &CreateDocument, CLSCTX_INPROC_SERVER);
    return processClass;
}

// Registers the class when the library is loaded.
const bool g_registeredAtLoad = [] {
    detail::InitLibraries();
    return SUCCEEDED(TheClass().Register());
}();

}  // namespace

HRESULT RegisterClasses() { return TheClass().Register(); }

HRESULT CreateDocument(REFIID riid, void** ppv)
{
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    try {
        ATL::CComPtr<detail::Document> document;
        document.Attach(new detail::Document());
        return document->QueryInterface(riid, ppv);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace msxml
