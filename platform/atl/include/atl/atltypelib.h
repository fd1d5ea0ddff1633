// Type-library registration. A library's type library is its resource of type
// "TYPELIB" (id 1 unless an index names another), holding a description in
// this UTF-8 text form, one statement a line:
//
//     # comment                      (blank lines and lines starting with # are skipped)
//     library AnalysisLib            the library's name (required)
//     libid {FDBF74B3-F2AA-4BA5-B5E1-E9DC371149BE}   (required)
//     version 1.0                    major.minor, decimal (required)
//     lcid 0x409                     locale id, decimal or 0x hexadecimal (default 0)
//     helpstring Vantor Analysis PlugIn 1.0 11.5    the rest of the line
//     interface IYQPProducer {EA4C1A7D-E170-413D-9BA2-1F46ACD03558} dual oleautomation
//     coclass AnalysisPlugin {C912FADD-813D-4E12-BFC6-BD63FEAC062B}
//     importlib stdole2.tlb {00020430-0000-0000-C000-000000000046} 2.0
//
// An interface line ends in any of the flags "dual" and "oleautomation"; coclass and importlib lines are
// descriptive only. Any other statement, a repeated library/libid/version, a malformed GUID or number, or a
// missing required statement makes the description malformed.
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

#include <string>
#include <string_view>
#include <vector>

#include "com/guid.h"
#include "win/winerror.h"

namespace ATL {

struct TypeLibInterface {
    std::u16string name;
    IID iid{};
    bool dual = false;
    bool oleautomation = false;
};

struct TypeLibDescription {
    std::u16string name;
    GUID libid{};
    WORD major = 0;
    WORD minor = 0;
    LCID lcid = 0;
    std::u16string helpString;
    std::vector<TypeLibInterface> interfaces;
};

// Reads a description; TYPE_E_CANTLOADLIBRARY when it is malformed.
HRESULT AtlParseTypeLibDescription(std::u16string_view text, TypeLibDescription& out);

// Registers the type library of module hInstTypeLib; lpszIndex null for resource 1, else its number
// (optionally after a backslash, as in "\\2"). TYPE_E_CANTLOADLIBRARY for a missing or malformed description.
HRESULT AtlRegisterTypeLib(HINSTANCE hInstTypeLib, LPCOLESTR lpszIndex);
HRESULT AtlUnRegisterTypeLib(HINSTANCE hInstTypeLib, LPCOLESTR lpszIndex);

}  // namespace ATL
