#include "DesktopRequest.h"

#include "ExtendedComError.h"
#include "StringUtils.h"
#include "com/activation.h"
#include "msxml/msxml.h"

namespace desktop {

std::u16string Take(BSTR text)
{
    std::u16string result = Text(text);
    SysFreeString(text);
    return result;
}

BSTR Allocate(std::u16string_view text)
{
    BSTR result = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!result) Throw(E_OUTOFMEMORY);
    return result;
}

std::u16string HtmlEncoded(const std::u16string& text) { return Take(EncodeForHTML(ATL::CComBSTR(text.c_str()))); }
std::u16string ScriptEncoded(const std::u16string& text)
{
    return Take(EncodeForJavaScript(ATL::CComBSTR(text.c_str())));
}
std::u16string UrlEncoded(const std::u16string& text) { return Take(EncodeForURL(ATL::CComBSTR(text.c_str()))); }

std::u16string Decimal(std::int64_t number)
{
    const std::string digits = std::to_string(number);
    return std::u16string(digits.begin(), digits.end());
}

std::optional<LONG> ParseWholeNumber(std::u16string_view text)
{
    std::size_t at = 0;
    const bool negative = !text.empty() && text[0] == u'-';
    if (negative) at = 1;
    if (at == text.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; at < text.size(); ++at) {
        const char16_t c = text[at];
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c - u'0');
        if (value > 2147483648LL) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > 2147483647LL) return std::nullopt;
    return static_cast<LONG>(value);
}

ATL::CComPtr<IXMLDOMDocument> NewDocument()
{
    ATL::CComPtr<IXMLDOMDocument> document;
    ThrowIfFailed(CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                   reinterpret_cast<void**>(&document)));
    if (!document) Throw(E_UNEXPECTED);
    return document;
}

}  // namespace desktop
