// libxml2 and libxslt behind the DOM objects: safe parsing, serialisation,
// text, XPath and XSLT. Everything here works on libxml2 trees; the COM
// objects in dom.cpp hold the locks and the references.
#pragma once

#include <libxml/tree.h>

#include <string>
#include <utility>
#include <vector>

#include "win/types.h"

namespace msxml::detail {

// One tree of a document: the libxml2 document plus the subtrees that were
// taken out of it (or created for it) and are not linked anywhere yet.
struct ParseOutcome {
    xmlDocPtr doc = nullptr;  // null on failure
    bool hadDeclaration = false;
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
LONG ErrorCodeOf(int libxmlCode);

// Process-wide setup of libxml2 and libxslt (loaders, security, error sinks); idempotent.
void InitLibraries();

// Parses bytes without external entities, DTD loading or network. encoding null: from the bytes.
// dict: share that dictionary (libxslt's stylesheets); null for a new one.
ParseOutcome ParseBytes(const char* data, size_t size, const char* url, const char* encoding, bool preserveWhiteSpace,
                        xmlDictPtr dict = nullptr, int extraOptions = 0);
// The bytes of a local file; false when it cannot be read.
bool ReadFileBytes(const std::string& nativePath, std::string& out);
// Native path of a Windows path or "file://" URL; false (with a reason) for a network URL or an unmapped drive.
bool ResolveLocalPath(std::u16string_view path, std::string& native, std::string& reason);

// Serialisation: UTF-8 markup of a node (no declaration); the document form adds the declaration rule of `xml`.
std::string SerializeNode(xmlNodePtr node);
std::string SerializeDocument(xmlDocPtr doc, bool withDeclaration, bool encodingUtf8);

// Text of a node as the DOM's `text` gives it.
std::string NodeText(xmlNodePtr node);

// Copies for XSLT: the document (or the subtree of a node as a new document), with internal entity references
// replaced by their content and CDATA turned into text.
xmlDocPtr CopyForTransform(xmlNodePtr node);

// XPath: the nodes selected from context (no namespace nodes); false with a reason when the expression fails.
bool SelectNodes(xmlDocPtr doc, xmlNodePtr context, const std::string& expression, std::vector<xmlNodePtr>& out,
                 std::string& reason);

// XSLT: source and stylesheet are CopyForTransform copies; both are consumed. false with a reason on failure.
bool Transform(xmlDocPtr source, xmlDocPtr stylesheet, bool allowDocumentFunction, std::string& output,
               std::string& reason);

}  // namespace msxml::detail
