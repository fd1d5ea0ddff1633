// parseError: what the last load of a document reported, kept as it was then.
#pragma once

#include <string>

#include "msxml/msxml.h"
#include "object.h"
#include "parse.h"

namespace msxml::detail {

class ParseErrorObject final : public Object<IXMLDOMParseError> {
public:
    // error: the outcome of a failed load (or an empty one); url: what was loaded, for a failure only.
    ParseErrorObject(const ParseOutcome& error, std::string url);
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    HRESULT get_errorCode(LONG* code) override { return Out(errorCode_, code); }
    HRESULT get_url(BSTR* url) override;
    HRESULT get_reason(BSTR* reason) override;
    HRESULT get_srcText(BSTR* text) override;
    HRESULT get_line(LONG* line) override { return Out(line_, line); }
    HRESULT get_linepos(LONG* column) override { return Out(linepos_, column); }
    HRESULT get_filepos(LONG* position) override { return Out(filepos_, position); }

private:
    ~ParseErrorObject() override = default;
    static HRESULT Out(LONG value, LONG* out)
    {
        if (out == nullptr) return E_POINTER;
        *out = value;
        return S_OK;
    }

    const LONG errorCode_, line_, linepos_, filepos_;
    const std::string reason_, srcText_, url_;
};

}  // namespace msxml::detail
