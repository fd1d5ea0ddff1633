// Small pieces that every kind of page shares: the facets of a request, wide
// texts of BSTRs and whole numbers. Failures are thrown as an HRESULT in a
// `long`, as the pages throw them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "atl/atlcomcli.h"
#include "com/oleauto.h"

namespace server {

[[noreturn]] inline void Throw(HRESULT hr) { throw static_cast<long>(hr); }

// The interface I of a request object (or of any other COM object) into
// facet: S_OK, or the failure, with facet null: E_POINTER for no object, the
// QueryInterface failure, E_NOINTERFACE when QueryInterface succeeded without
// giving a pointer.
template <class I>
HRESULT QueryFacet(IUnknown* object, ATL::CComPtr<I>& facet)
{
    facet.Release();
    if (!object) return E_POINTER;
    HRESULT hr = object->QueryInterface(I::kIID, reinterpret_cast<void**>(&facet));
    if (SUCCEEDED(hr) && !facet) hr = E_NOINTERFACE;
    if (FAILED(hr)) facet.Release();
    return hr;
}

// The interface I of the object, or null when QueryFacet fails.
template <class I>
ATL::CComPtr<I> AskFacet(IUnknown* object)
{
    ATL::CComPtr<I> facet;
    QueryFacet(object, facet);
    return facet;
}

// The interface I of the object; QueryFacet's failure is thrown.
template <class I>
ATL::CComPtr<I> RequireFacet(IUnknown* object)
{
    ATL::CComPtr<I> facet;
    const HRESULT hr = QueryFacet(object, facet);
    if (FAILED(hr)) Throw(hr);
    return facet;
}

inline std::u16string_view View(BSTR text)
{
    return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
}
inline std::u16string Text(BSTR text) { return std::u16string(View(text)); }
// The text of a BSTR that the caller owned; the BSTR is freed.
std::u16string Take(BSTR text);
// A new BSTR of the text; E_OUTOFMEMORY is thrown.
BSTR Allocate(std::u16string_view text);

std::u16string Decimal(std::int64_t number);
// The value of a text that is a whole number in decimal: an optional "-" and
// one or more digits, within 32 bits; nothing else (no blanks, no "+", no
// fraction or exponent) counts.
std::optional<LONG> ParseWholeNumber(std::u16string_view text);
// The same for a text that must be one: DISP_E_TYPEMISMATCH is thrown for
// another text, DISP_E_OVERFLOW for a number beyond 32 bits.
LONG RequireWholeNumber(std::u16string_view text);

}  // namespace server
