// XSLT 1.0: transformations with file writes, directory creation and network access forbidden, and file reads
// (xsl:import, xsl:include, document() when the stylesheet allows it) confined to the stylesheet's directory.
#pragma once

#include <libxml/tree.h>

#include <string>

namespace msxml::detail {

// Installs the loader, the default security preferences and the extension functions; InitLibraries calls it once.
void InitXslt();

// Copies for XSLT: the document (or the subtree of a node as a new document, keeping the document's URL), with
// internal entity references replaced by their content and CDATA turned into text.
xmlDocPtr CopyForTransform(xmlNodePtr node);

// Applies the stylesheet to the source; both are CopyForTransform copies and both are consumed. The stylesheet
// reads files only in the directory of its URL. false with a reason on failure.
bool Transform(xmlDocPtr source, xmlDocPtr stylesheet, bool allowDocumentFunction, std::string& output,
               std::string& reason);

}  // namespace msxml::detail
