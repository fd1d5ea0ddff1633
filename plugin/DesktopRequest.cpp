/*
 * Helpers shared by desktop request code: moving text into and out of BSTRs, HTML, script and URL
 * encoding, decimal formatting, parsing of 32-bit whole numbers, and creating MSXML documents and
 * loading stylesheets. Failures are handed to Throw or ThrowIfFailed rather than returned, except
 * in ParseWholeNumber, which gives an empty optional. Take frees the BSTR it reads, so its caller
 * must not use that string afterwards.
 */
#include "DesktopRequest.h"

#include "ExtendedComError.h"
#include "PageLanguage.h"
#include "com/activation.h"
#include "msxml/msxml.h"
#include "qorlib/SWebEncode.h"

namespace desktop {

using QorLib301::SWCharString;
using QorLib301::SWebEncode;

namespace {

// The whole number of the text: S_OK, DISP_E_TYPEMISMATCH for a text that is
// none, DISP_E_OVERFLOW for one beyond 32 bits (whichever the text shows first).
HRESULT ReadWholeNumber(std::u16string_view text, LONG& number)
{
    std::size_t at = 0;
    const bool negative = !text.empty() && text[0] == u'-';
    if (negative) at = 1;
    if (at == text.size()) return DISP_E_TYPEMISMATCH;
    std::int64_t value = 0;
    for (; at < text.size(); ++at) {
        const char16_t c = text[at];
        if (c < u'0' || c > u'9') return DISP_E_TYPEMISMATCH;
        value = value * 10 + (c - u'0');
        // Checked on every digit so a long text cannot overflow the 64-bit sum. 2147483648 passes
        // here because it is valid once negated.
        if (value > 2147483648LL) return DISP_E_OVERFLOW;
    }
    if (negative) value = -value;
    // So "-2147483648" gives LONG's minimum, while "2147483648" fails here. A plus sign, spaces or
    // an empty text are type mismatches.
    if (value > 2147483647LL) return DISP_E_OVERFLOW;
    number = static_cast<LONG>(value);
    return S_OK;
}

}  // namespace

std::u16string Take(BSTR text)
{
    std::u16string result = Text(text);
    SysFreeString(text);
    return result;
}

BSTR Allocate(std::u16string_view text)
{
    // Built from the length, so NULs inside the text are kept.
    BSTR result = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!result) Throw(E_OUTOFMEMORY);
    return result;
}

// As the BSTR encoders of StringUtils.h, the text is read up to its first NUL.
std::u16string HtmlEncoded(const std::u16string& text)
{
    return SWebEncode::HTMLEncode(SWCharString(text.c_str())).str();
}
std::u16string ScriptEncoded(const std::u16string& text)
{
    return SWebEncode::JavaScriptEncode(SWCharString(text.c_str())).str();
}
std::u16string UrlEncoded(const std::u16string& text)
{
    return SWebEncode::URLEncodeSimple(SWCharString(text.c_str())).str();
}

std::u16string Decimal(std::int64_t number)
{
    // to_string yields only ASCII digits and a minus, so widening each char is exact.
    const std::string digits = std::to_string(number);
    return std::u16string(digits.begin(), digits.end());
}

std::optional<LONG> ParseWholeNumber(std::u16string_view text)
{
    LONG number = 0;
    if (FAILED(ReadWholeNumber(text, number))) return std::nullopt;
    return number;
}

LONG RequireWholeNumber(std::u16string_view text)
{
    LONG number = 0;
    const HRESULT hr = ReadWholeNumber(text, number);
    if (FAILED(hr)) Throw(hr);
    return number;
}

ATL::CComPtr<IXMLDOMDocument> NewDocument()
{
    ATL::CComPtr<IXMLDOMDocument> document;
    ThrowIfFailed(CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                   reinterpret_cast<void**>(&document)));
    // A success that still leaves no document is treated as a failure.
    if (!document) Throw(E_UNEXPECTED);
    return document;
}

ATL::CComPtr<IXMLDOMDocument> LoadStylesheet(std::u16string_view path)
{
    ATL::CComBSTR directory;
    ThrowIfFailed(GetStylesheetPath(&directory));
    // No separator is added between directory and path, so the pieces must supply it.
    const std::u16string file = Text(directory) + std::u16string(path);
    ATL::CComPtr<IXMLDOMDocument> stylesheet = NewDocument();
    // Synchronous loading makes load return only after parsing, so the loaded flag below is final.
    ThrowIfFailed(stylesheet->put_async(VARIANT_FALSE));
    VARIANT_BOOL loaded = VARIANT_FALSE;
    ThrowIfFailed(stylesheet->load(ATL::CComVariant(file.c_str()), &loaded));
    // load can succeed as a call yet report the file unparsed, and that case becomes E_FAIL.
    if (loaded == VARIANT_FALSE) Throw(E_FAIL);
    return stylesheet;
}

}  // namespace desktop
