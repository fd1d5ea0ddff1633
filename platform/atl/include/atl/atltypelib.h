// Type-library registration. A library's type library is its resource of type "TYPELIB" (id 1 unless an index
// names another), in the text form that com/typelibdesc.h describes.
//
// Registration writes, as Windows does for a library's automation interfaces:
//     HKCR\TypeLib\{LIBID}\<major.minor in hex>            default: the help string (the name when it has none)
//         \<lcid in hex>\win32                             default: the module's full path
//         \FLAGS                                           default: "0"
//         \HELPDIR                                         default: the module's folder
//     HKCR\Interface\{IID}   (each dual or oleautomation interface)   default: its name
//         \ProxyStubClsid32, \ProxyStubClsid               default: "{00020424-0000-0000-C000-000000000046}"
//         \TypeLib                                         default: "{LIBID}", value Version = "<major.minor>"
// Unregistration removes that version key, the TypeLib\{LIBID} key when no other version is left, and each
// such interface key whose TypeLib names this library.
#pragma once

#include <string_view>

#include "com/typelibdesc.h"

namespace ATL {

using TypeLibInterface = com::InterfaceDescription;
using TypeLibDescription = com::TypeLibDescription;

// Reads a description; TYPE_E_CANTLOADLIBRARY when it is malformed.
inline HRESULT AtlParseTypeLibDescription(std::u16string_view text, TypeLibDescription& out)
{
    return com::ParseTypeLibDescription(text, out);
}

// Registers the type library of module hInstTypeLib; lpszIndex null for resource 1, else its number
// (optionally after a backslash, as in "\\2"). TYPE_E_CANTLOADLIBRARY for a missing or malformed description.
HRESULT AtlRegisterTypeLib(HINSTANCE hInstTypeLib, LPCOLESTR lpszIndex);
HRESULT AtlUnRegisterTypeLib(HINSTANCE hInstTypeLib, LPCOLESTR lpszIndex);

}  // namespace ATL
