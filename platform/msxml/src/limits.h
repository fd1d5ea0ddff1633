// The limits that a document's owner sets on what it loads (IXMLDOMDocument2 properties "MaxDocumentBytes" and
// "MaxAttributesPerElement"), checked before the costly work: the size before anything is parsed, and the
// attributes of an element before libxml2 sees them (it checks an element's attributes against each other in
// quadratic time).
//
// The attributes of a start tag in the bytes of a document are counted as the '=' signs from its '<' to the next
// '<' (an attribute value cannot hold '<', and every attribute has its '='), outside comments, CDATA sections and
// processing instructions: an upper bound, so text right after a tag with more '=' than the limit is refused too.
// That needs bytes in which '<' and '=' stand for themselves: UTF-8 and the other encodings that keep ASCII bytes
// ASCII, UTF-16 and UCS-4; a document in any other encoding (ISO-2022, UTF-7, EBCDIC, ...) is refused while an
// attribute limit is set. The replacement text of an internal entity, which the parser reads as markup where the
// entity is referenced, is counted the same way when the entity is declared, and the attributes that the internal
// subset gives an element by default are counted as they are declared.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "win/types.h"

namespace msxml::detail {

inline constexpr std::size_t kDefaultMaxAttributes = 1000;

struct ParseLimits {
    std::size_t maxBytes = 0;                           // 0: any size
    std::size_t maxAttributes = kDefaultMaxAttributes;  // per element; 0: any number
};

// Where a limit was passed, for parseError.
struct LimitFault {
    std::string reason;
    LONG line = 0;
    LONG filepos = 0;
};

// The first start tag of the document's bytes with more attributes than the limit, or a document whose encoding
// cannot be counted; nothing when the bytes keep the limit. encoding: the one the caller imposes (null: from the
// bytes, as the parser finds it).
std::optional<LimitFault> CheckAttributeCount(const char* data, std::size_t size, const char* encoding,
                                              std::size_t maxAttributes);

// The same for UTF-8 text that the parser reads as markup (an internal entity's replacement text).
bool TextKeepsAttributeCount(const unsigned char* text, std::size_t maxAttributes);

}  // namespace msxml::detail
