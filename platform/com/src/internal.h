// Helpers shared by the sources of the COM stand-in; not installed with the headers.
#pragma once

#include <string>
#include <string_view>

#include "com/oleauto.h"

namespace com::detail {

// A copy that keeps the byte length (embedded NULs and odd lengths included); a null BSTR copies to null.
// Sets ok to false when the allocation fails.
BSTR CopyBstr(BSTR text, bool& ok);

// True for a VARTYPE that a VARIANT may hold.
bool IsValidVartype(VARTYPE vt);

// The element size of a SAFEARRAY of vt; 0 for a type that arrays do not hold.
ULONG ElementSize(VARTYPE vt);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper-case hexadecimal.
inline constexpr int kGuidTextLength = 38;
void FormatGuid(REFGUID guid, OLECHAR text[kGuidTextLength + 1]);  // NUL-terminated
std::u16string GuidText(REFGUID guid);
// The braced form only, hexadecimal in either case.
bool ParseGuid(std::u16string_view text, GUID& guid);

}  // namespace com::detail
