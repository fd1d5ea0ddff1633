// Registration of the report server's type libraries, from this library's own TYPELIB resources.
#include "reportserver/typelibs.h"

#include "atl/atltypelib.h"
#include "win/loader.h"

namespace reportserver {
namespace {

// Asks Windows which module contains the address of RegisterTypeLibraries, so the handle is this
// library's own and needs no freeing; null on failure.
HMODULE OwnModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&RegisterTypeLibraries), &module);
    return module;
}

// Type library indexes for the ATL calls, in order; null selects the module's default type
// library.
constexpr const OLECHAR* kLibraries[] = {nullptr, u"2"};  // VantorDepotixLib, APPPLUGINMGRLib

}  // namespace

HRESULT RegisterTypeLibraries()
{
    HMODULE module = OwnModule();
    if (!module) return E_UNEXPECTED;
    for (const OLECHAR* index : kLibraries) {
        const HRESULT hr = ATL::AtlRegisterTypeLib(module, index);
        // The first failure stops the loop, and libraries already registered stay registered.
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT UnregisterTypeLibraries()
{
    HMODULE module = OwnModule();
    if (!module) return E_UNEXPECTED;
    for (const OLECHAR* index : kLibraries) {
        const HRESULT hr = ATL::AtlUnRegisterTypeLib(module, index);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

}  // namespace reportserver
