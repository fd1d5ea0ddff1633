// The text form of a type library: what a library embeds as its resource of type "TYPELIB" (id 1 unless an
// index names another), in UTF-8, one statement a line. Blank lines and lines starting with # are skipped.
//
//     library AnalysisLib                                   the library's name (required)
//     libid {FDBF74B3-F2AA-4BA5-B5E1-E9DC371149BE}          (required)
//     version 1.0                                           major.minor, decimal (required)
//     lcid 0x409                                            locale id, decimal or 0x hexadecimal (default 0)
//     helpstring Vantor Analysis PlugIn 1.0 11.5            the rest of the line
//     importlib depotix.tlb {B29391CA-B4FA-4F82-A617-228AE1113825} 1.0
//     interface IYQPProducer {EA4C1A7D-E170-413D-9BA2-1F46ACD03558} dual oleautomation : IDispatch
//         [id(1), helpstring("method PublishToYQP")] HRESULT PublishToYQP([in] IUnknown* xmlDoc, [in] BSTR url, [in] BSTR filePath)
//         [id(2), propget] HRESULT Count([out, retval] long* count)
//     coclass AnalysisPlugin {C912FADD-813D-4E12-BFC6-BD63FEAC062B} helpstring AnalysisPlugin Class 11.5
//         [default] interface ISDesktopPlugin
//         interface ISInfoObject
//
// An interface line may carry the flags "dual" and "oleautomation" and ": BASE", its base interface: IUnknown,
// IDispatch, or an interface described before it in the same library (default: IDispatch for a dual interface,
// IUnknown otherwise). The method lines below it are its methods in the order of its method table, which
// follows the base's methods: they are IDL declarations with the attributes id(N) (required), propget, propput,
// propputref, restricted, hidden and helpstring("…"), and the parameter attributes in, out, retval, optional
// and lcid. Types are long, int, short, char, unsigned long/int/short/char, BYTE, ULONG, USHORT, DWORD, LCID,
// hyper, float, double, DATE, BSTR, VARIANT_BOOL, VARIANT, SCODE, HRESULT, IUnknown, IDispatch and interface
// names, each followed by any number of '*'. A method returns HRESULT; [out] and [retval] parameters are
// pointers, and a [retval] parameter comes last.
//
// An interface named as a type is described in this library or in one it imports (looked up when a caller
// needs it). A coclass lists the interfaces it implements the same way, by name, the default one marked.
// Anything else (an unknown statement, a repeated library/libid/version, a malformed GUID, number or
// declaration, a missing required statement) makes the description malformed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "com/dispatch.h"
#include "com/guid.h"
#include "win/winerror.h"

namespace com {

// A type: the VARTYPE of its base (VT_USERDEFINED with the interface's name), then `pointers` levels of '*'.
struct TypeDescription {
    VARTYPE vt = VT_EMPTY;
    std::u16string name;
    int pointers = 0;
};

struct ParamDescription {
    std::u16string name;
    TypeDescription type;
    USHORT flags = 0;  // PARAMFLAG_*
};

struct MethodDescription {
    std::u16string name;
    DISPID id = 0;
    WORD invokeKind = 1;  // INVOKEKIND
    WORD flags = 0;       // FUNCFLAG_*
    std::u16string helpString;
    TypeDescription result;
    std::vector<ParamDescription> params;
};

struct InterfaceDescription {
    std::u16string name;
    IID iid{};
    bool dual = false;
    bool oleautomation = false;
    std::u16string base;  // IUnknown, IDispatch, or an interface described before this one
    std::vector<MethodDescription> methods;
};

struct CoClassInterface {
    std::u16string name;
    bool isDefault = false;
};

struct CoClassDescription {
    std::u16string name;
    CLSID clsid{};
    std::u16string helpString;
    std::vector<CoClassInterface> interfaces;
};

struct ImportDescription {
    std::u16string file;
    GUID libid{};
    WORD major = 0;
    WORD minor = 0;
};

struct TypeLibDescription {
    std::u16string name;
    GUID libid{};
    WORD major = 0;
    WORD minor = 0;
    LCID lcid = 0;
    std::u16string helpString;
    std::vector<ImportDescription> imports;
    std::vector<InterfaceDescription> interfaces;
    std::vector<CoClassDescription> coclasses;
};

// Reads a description; TYPE_E_CANTLOADLIBRARY (out unchanged) when it is malformed.
HRESULT ParseTypeLibDescription(std::u16string_view text, TypeLibDescription& out);

// The first method slot of an interface of the description (3 after IUnknown, 7 after IDispatch, after the
// base's own methods for a described base).
UINT FirstMethodSlot(const TypeLibDescription& library, const InterfaceDescription& itf);

}  // namespace com
