// Small pieces that the object pages share: the text of a BSTR, a posted
// number, the result of a handler after its page, and the platform's fixed
// objects: the tops of the two category trees, of the favourites folders and
// of the folders.
#pragma once

#include <optional>

#include "com/oleauto.h"
#include "qorlib/SWCharString.h"

namespace pages {

// The fixed tops of the corporate and the personal categories.
inline constexpr LONG kCorporateCategoriesTop = 45;
inline constexpr LONG kPersonalCategoriesTop = 47;
// The folder under which the users' favourites folders lie, and the object
// whose rights are those of the top level of the folders.
inline constexpr LONG kFavouritesRootFolder = 18;
inline constexpr LONG kFolderTopObject = 23;

// The text of a BSTR; a null BSTR reads as "".
inline QorLib301::SWCharString TextOf(BSTR text) { return QorLib301::SWCharString(static_cast<const OLECHAR*>(text)); }

// The whole text as a decimal number of type N, or nothing.
template <class N>
std::optional<N> DecimalNumber(const QorLib301::SWCharString& text)
{
    N value = 0;
    if (!QorLib301::SWCharStringConv::FromString(text, value, 10)) return std::nullopt;
    return value;
}

// A handler's result after the page it wrote: 1 when the output took the page, else 0.
inline int Written(HRESULT hr) { return SUCCEEDED(hr) ? 1 : 0; }

}  // namespace pages
