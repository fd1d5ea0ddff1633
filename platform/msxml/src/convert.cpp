/*
 * Converts between the UTF-8 strings the DOM code works in and COM's BSTR and VARIANT types, and
 * reports failures through the calling thread's COM error object while passing the HRESULT back.
 */
#include "convert.h"

#include "atl/atlcomcli.h"
#include "com/errorinfo.h"
#include "win/codepage.h"

namespace msxml::detail {

using ATL::CComPtr;

// SysStringLen, not a terminator, bounds the view, so text with embedded null characters keeps
// them.
std::string Utf8(BSTR text) { return text == nullptr ? std::string() : win::ToUtf8(std::u16string_view(text, SysStringLen(text))); }

std::string Utf8(const xmlChar* text) { return text == nullptr ? std::string() : reinterpret_cast<const char*>(text); }

HRESULT OutBstr(const std::string& utf8, BSTR* out)
{
    if (out == nullptr) return E_POINTER;
    std::u16string wide = win::FromUtf8(utf8);
    *out = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT OutVariantText(const std::string& utf8, VARIANT* out)
{
    if (out == nullptr) return E_POINTER;
    VariantInit(out);
    BSTR text = nullptr;
    HRESULT hr = OutBstr(utf8, &text);
    if (FAILED(hr)) return hr;
    out->vt = VT_BSTR;
    out->bstrVal = text;
    return S_OK;
}

HRESULT VariantText(const VARIANT& value, std::string& out)
{
    if (value.vt == VT_BSTR) {
        out = Utf8(value.bstrVal);
        return S_OK;
    }
    VARIANT converted;
    VariantInit(&converted);
    // Flags 0 apply the standard coercion: VT_I4 42 becomes "42". A value with no text form fails
    // here, and out is left as it was.
    HRESULT hr = VariantChangeType(&converted, &value, 0, VT_BSTR);
    if (FAILED(hr)) return hr;
    out = Utf8(converted.bstrVal);
    // converted owns a new BSTR, freed here once its text has been copied.
    VariantClear(&converted);
    return S_OK;
}

HRESULT Fail(HRESULT hr, const std::string& reason)
{
    CComPtr<ICreateErrorInfo> create;
    // The error object is set only when creating, describing and querying it all succeed; hr comes
    // back either way.
    if (SUCCEEDED(CreateErrorInfo(&create)) && create) {
        std::u16string description = win::FromUtf8(reason);
        std::u16string source = u"msxml";
        create->SetDescription(description.data());
        create->SetSource(source.data());
        CComPtr<IErrorInfo> info;
        if (SUCCEEDED(create.QueryInterface(&info)) && info) SetErrorInfo(0, info);
    }
    return hr;
}

}  // namespace msxml::detail
