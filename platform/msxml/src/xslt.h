// XSLT 1.0: transformations with file writes, directory creation and network access forbidden, and file reads
// (xsl:import, xsl:include, document() when the stylesheet allows it) confined to the stylesheet's directory.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <string>

namespace msxml::detail {

// Installs the loader, the default security preferences and the extension functions; InitLibraries calls it once.
void InitXslt();

// Copies for XSLT: the document (or the subtree of a node as a new document, keeping the document's URL), with
// internal entity references replaced by what they stand for, CDATA turned into text and neighbouring text joined.
// Null when memory runs out.
xmlDocPtr CopyForTransform(xmlNodePtr node);

// A compiled stylesheet. It is read only once compiled: transformations on several threads may apply it at once.
// It keeps the transformation contexts of runs that went through cleanly for the next transformations (each
// context serves one at a time), where the stylesheet lets a context serve one source after another.
class CompiledStylesheet;
using CompiledStylesheetPtr = std::shared_ptr<const CompiledStylesheet>;

// Compiles a CopyForTransform copy of a stylesheet (consumed); it reads files (xsl:import, xsl:include) only in
// the directory of its URL. Null with a reason when it is no valid XSLT.
CompiledStylesheetPtr CompileStylesheet(xmlDocPtr stylesheet, std::string& reason);

// Applies the stylesheet to the source, a CopyForTransform copy (consumed); document() reads only in the
// stylesheet's directory, and only when allowDocumentFunction. false with a reason on failure.
bool Transform(xmlDocPtr source, const CompiledStylesheet& stylesheet, bool allowDocumentFunction,
               std::string& output, std::string& reason);

}  // namespace msxml::detail
