// Parsing: bytes into a libxml2 document without external entities, DTD loading or network, and the parse
// error that the DOM's parseError reports. A document is taken only when each of its entity references can be
// expanded (entities.h), and within the limits of what they expand to.
#pragma once

#include <libxml/tree.h>

#include <string>

#include "entities.h"
#include "limits.h"
#include "win/types.h"

namespace msxml::detail {

struct ParseOutcome {
    xmlDocPtr doc = nullptr;  // null on failure
    bool hadDeclaration = false;
    // The first fault, on failure.
    LONG errorCode = 0;
    std::string reason;
    std::string srcText;
    LONG line = 0;
    LONG linepos = 0;
    LONG filepos = 0;
};

// Error codes that parseError reports.
inline constexpr LONG kErrorFileNotFound = static_cast<LONG>(0x800C0006u);
inline constexpr LONG kErrorAccessDenied = static_cast<LONG>(0x80070005u);
inline constexpr LONG kErrorExpansion = static_cast<LONG>(0xC00CE5FFu);
inline constexpr LONG kErrorTooLarge = static_cast<LONG>(0xC00CE5FEu);
inline constexpr LONG kErrorTooManyAttributes = static_cast<LONG>(0xC00CE5FDu);
inline constexpr LONG kErrorEntityNotExpanded = static_cast<LONG>(0xC00CE5FCu);
LONG ErrorCodeOf(int libxmlCode);

// Parses bytes without external entities, DTD loading or network, within the limits. encoding null: from the
// bytes. dict: share that dictionary (libxslt's stylesheets); null for a new one.
ParseOutcome ParseBytes(const char* data, size_t size, const char* url, const char* encoding, bool preserveWhiteSpace,
                        xmlDictPtr dict = nullptr, int extraOptions = 0, const ParseLimits& limits = {});

// The failure of a document larger than the limit.
ParseOutcome TooLarge(size_t size, size_t maxBytes);

}  // namespace msxml::detail
