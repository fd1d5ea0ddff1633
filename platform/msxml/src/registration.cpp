// DOMDocument40 made directly, and the library's entry point for class activation:
// CoCreateInstance of DOMDocument40 finds this library through the registry (an
// installed system class, win/registry.h) and asks its DllGetClassObject.
#include <new>

#include "com/serverclass.h"
#include "document.h"

namespace msxml {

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

namespace {

constexpr com::ServerClass kClasses[] = {
    {&CLSID_DOMDocument40, &msxml::CreateDocument},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv)
{
    return com::GetServerClassObject(kClasses, rclsid, riid, ppv);
}
