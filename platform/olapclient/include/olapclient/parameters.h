// The OLAP client's report parameters: the parameter set that reads a report's
// parameters from its OLAPApplication element, the parameter objects, their
// value collections, the collection items and the member objects.
//
// The markup the set reads is described in platform/olapclient/PARAMETERS.md.
//
// Activation: OlapParameterSet is an installed system class (win/registry.h):
// CoCreateInstance(CLSID_OlapParameterSet, ...) finds this library through the
// registry, loads it when the process has not loaded it yet and asks its
// DllGetClassObject, in every program, whatever it is linked with.
//
// Every object is an IDispatch whose type information and Invoke answer
// E_NOTIMPL; callers use the interfaces below. Objects are immutable once the
// set has read them, so they may be used from any thread; a set serialises its
// own initialisation against readers.
//
// Positions (1-based) that lie outside a list or collection answer
// DISP_E_BADINDEX with a null item; a null out pointer answers E_POINTER.
#pragma once

#include "com/dispatch.h"

struct IXMLDOMElement;

// The kinds of parameter that the markup names. Any other 32-bit number may
// stand in the markup too and is kept as it is.
enum OlapParameterKind : LONG {
    OLAPPARAM_TEXT = 1,       // one text value
    OLAPPARAM_LIST = 2,       // a list of text values
    OLAPPARAM_CONDITION = 7,  // comparisons and ranges
    OLAPPARAM_PAGE = 10,      // the page a report opens on
    OLAPPARAM_MEMBER = 11,    // a member of a dimension
    OLAPPARAM_FILTER = 12,    // comparisons and ranges on members
};

// A dimension member chosen as a value.
struct IOlapParameterMember : IDispatch {
    static constexpr IID kIID = MakeGuid("A462288C-0D6F-4CEF-84B3-133545C38D37");
    virtual HRESULT get_Text(BSTR* text) = 0;  // the member's caption

protected:
    ~IOlapParameterMember() = default;
};

// One item of a value collection.
struct IOlapParameterValue : IDispatch {
    static constexpr IID kIID = MakeGuid("A43B470A-BC8E-4F46-8BED-3AF3F7A38A34");
    // A text, a number, a boolean, a member (VT_DISPATCH holding an IOlapParameterMember) or VT_EMPTY.
    virtual HRESULT get_Value(VARIANT* value) = 0;
    // The comparison code as VT_BSTR, or VT_EMPTY when the item is not a comparison.
    virtual HRESULT get_Code(VARIANT* code) = 0;
    // 0 for a plain item; 3 negates the item (OLAPVALUE_NEGATED).
    virtual HRESULT get_Flag(LONG* flag) = 0;

protected:
    ~IOlapParameterValue() = default;
};

inline constexpr LONG OLAPVALUE_NEGATED = 3;

// The items of an object-valued parameter value.
struct IOlapParameterValues : IDispatch {
    static constexpr IID kIID = MakeGuid("F39ECFB0-E57D-48EB-B22F-7A63043DF185");
    virtual HRESULT get_Count(LONG* count) = 0;
    // index: a whole number (VT_I4 or anything VariantChangeType turns into one), 1-based.
    // Not a number: DISP_E_TYPEMISMATCH; outside 1..count: DISP_E_BADINDEX.
    virtual HRESULT get_Item(VARIANT index, IOlapParameterValue** item) = 0;

protected:
    ~IOlapParameterValues() = default;
};

// One parameter of a report.
struct IOlapParameter : IDispatch {
    static constexpr IID kIID = MakeGuid("5ED7CF45-2035-434C-A8DA-2C5CA6105CEF");
    virtual HRESULT get_Name(BSTR* name) = 0;
    // The second name, under which a prompt may also answer ("" when the markup gives none).
    virtual HRESULT get_PromptName(BSTR* name) = 0;
    // The values are copies: VT_EMPTY, a scalar, or VT_DISPATCH holding an IOlapParameterValues.
    virtual HRESULT get_AltValue(VARIANT* value) = 0;
    virtual HRESULT get_Kind(LONG* kind) = 0;
    // The parameter-info XML text ("" when the markup gives none).
    virtual HRESULT get_ParameterInfo(BSTR* xml) = 0;
    virtual HRESULT get_Value(VARIANT* value) = 0;

protected:
    ~IOlapParameter() = default;
};

// The parameters of a set, in document order.
struct IOlapParameterList : IDispatch {
    static constexpr IID kIID = MakeGuid("851C40B0-4DAA-41AB-90E3-37814BAF3C92");
    virtual HRESULT get_Count(LONG* count) = 0;
    virtual HRESULT get_Item(LONG position, IOlapParameter** parameter) = 0;  // 1-based

protected:
    ~IOlapParameterList() = default;
};

// The parameter set of a report.
struct IOlapParameterSet : IDispatch {
    static constexpr IID kIID = MakeGuid("C5D2F8D6-E637-4572-9545-082A2EAEF6D9");
    // A snapshot of the parameters read last (empty before the first successful initialisation).
    virtual HRESULT get_Parameters(IOlapParameterList** list) = 0;

protected:
    ~IOlapParameterSet() = default;
};

// How a set is initialised.
struct IOlapParameterSetInit : IUnknown {
    static constexpr IID kIID = MakeGuid("F5A84C20-95EE-11D4-8A35-00C0DF24307F");
    // Reads the parameters from a report's OLAPApplication element. flags must be 0.
    // E_POINTER for a null element, E_INVALIDARG for other flags or an element of another
    // name, OLAPPARAM_E_MARKUP for markup that breaks the rules (the error information
    // says where); a failure keeps the parameters read before.
    virtual HRESULT InitFromXml(IXMLDOMElement* element, LONG flags) = 0;

protected:
    ~IOlapParameterSetInit() = default;
};

// Markup that breaks the rules of PARAMETERS.md (FACILITY_ITF).
inline constexpr HRESULT OLAPPARAM_E_MARKUP = static_cast<HRESULT>(0x80040301u);

inline constexpr CLSID CLSID_OlapParameterSet = MakeGuid("69E8095D-67A1-4894-BE87-7AFE47F924ED");
inline constexpr const IID& IID_IOlapParameterSet = IOlapParameterSet::kIID;
inline constexpr const IID& IID_IOlapParameterSetInit = IOlapParameterSetInit::kIID;
inline constexpr const IID& IID_IOlapParameterList = IOlapParameterList::kIID;
inline constexpr const IID& IID_IOlapParameter = IOlapParameter::kIID;
inline constexpr const IID& IID_IOlapParameterValues = IOlapParameterValues::kIID;
inline constexpr const IID& IID_IOlapParameterValue = IOlapParameterValue::kIID;
inline constexpr const IID& IID_IOlapParameterMember = IOlapParameterMember::kIID;

namespace olapclient {
// A new OlapParameterSet without going through class activation.
HRESULT CreateParameterSet(REFIID riid, void** ppv);
}  // namespace olapclient
