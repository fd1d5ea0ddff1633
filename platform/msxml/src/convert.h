// The COM side of the DOM's values: BSTR and VARIANT texts in and out, and failures with a description.
#pragma once

#include <libxml/xmlstring.h>

#include <string>

#include "com/oleauto.h"

namespace msxml::detail {

// UTF-8 of a BSTR (null reads as "") or of a libxml2 string (null reads as "").
std::string Utf8(BSTR text);
std::string Utf8(const xmlChar* text);

// A new BSTR, or a VARIANT holding one, with the UTF-8 text.
HRESULT OutBstr(const std::string& utf8, BSTR* out);
HRESULT OutVariantText(const std::string& utf8, VARIANT* out);

// The text of a VARIANT argument (VariantChangeType to VT_BSTR).
HRESULT VariantText(const VARIANT& value, std::string& out);

// Sets the calling thread's error object to the reason and gives hr back.
HRESULT Fail(HRESULT hr, const std::string& reason);

}  // namespace msxml::detail
