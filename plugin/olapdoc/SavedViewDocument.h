// Saved-view documents: a saved view's XML (root OLAPSavedView) turned into a
// report document (root OLAPApplication) that carries its report's connection.
//
// Like the other OLAP document functions these work on DOMDocument40 documents
// through their DOM interfaces; inside, a failing step throws its HRESULT as a
// `long`, and the entry points below give it back as their result.
#pragma once

#include "com/oleauto.h"
#include "msxml/msxml.h"

// True when selecting "OLAPSavedView/Components/CubeWrapper" from node gives at
// least one node; false when it gives none, when the selection fails or answers
// S_FALSE, for a null node, and on any exception. Throws nothing.
bool HasSavedViewCubeWrapper(IXMLDOMNode* node) noexcept;

// A new element named newName in source's own document, with every attribute
// of source (name and value, in order) and a deep clone of every child (in
// order), handed out through *copy as a node; it is inserted nowhere. S_OK, or
// the HRESULT of the first failing step (E_POINTER for a null argument).
HRESULT CopyXmlElement(IXMLDOMElement* source, const OLECHAR* newName, IXMLDOMNode** copy) noexcept;

// Brings the report's connection into the saved view, marks the view
// SaveDisabled="True" and renames its root element to OLAPApplication (same
// attributes, same children). The report document is only read; the saved
// view is changed in place.
//
// For each report CubeWrapper (OLAPApplication/Components/CubeWrapper), in
// document order: when the saved view has no CubeWrapper of its own, a copy of
// the report's element is appended to the view's Components; otherwise the
// view's component (an element child of /OLAPSavedView/Components) whose Name
// equals the report element's Name gets the report's EncryptedURI, and its
// UriIncludesCredentials when the report's is present and not empty. A report
// CubeWrapper whose Name (a missing one included) matches no component fails
// with E_FAIL.
//
// S_OK, or the HRESULT of the first failing step: E_POINTER for a null
// document, E_FAIL when the view has no OLAPSavedView/Components; the changes
// made before a failure stay.
HRESULT ConvertSavedViewToApplication(IXMLDOMDocument* report, IXMLDOMDocument* savedView) noexcept;
