/*
 * Copies the fields of a parse outcome into a read-only parseError object when it is made, so a
 * later load of the document leaves it as it was; each getter hands out those copies.
 */
#include "parseerror.h"

#include "convert.h"

namespace msxml::detail {

ParseErrorObject::ParseErrorObject(const ParseOutcome& error, std::string url)
    : errorCode_(error.errorCode),
      line_(error.line),
      linepos_(error.linepos),
      filepos_(error.filepos),
      reason_(error.reason),
      srcText_(error.srcText),
      url_(std::move(url))
{
}

HRESULT ParseErrorObject::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr) return E_POINTER;
    // Only these three interface identifiers are answered; any other reaches Answer as null.
    bool known = riid == IUnknown::kIID || riid == IDispatch::kIID || riid == IXMLDOMParseError::kIID;
    return Answer(known ? static_cast<IXMLDOMParseError*>(this) : nullptr, ppv);
}

HRESULT ParseErrorObject::get_url(BSTR* url) { return OutBstr(url_, url); }

HRESULT ParseErrorObject::get_reason(BSTR* reason) { return OutBstr(reason_, reason); }

HRESULT ParseErrorObject::get_srcText(BSTR* text) { return OutBstr(srcText_, text); }

}  // namespace msxml::detail
