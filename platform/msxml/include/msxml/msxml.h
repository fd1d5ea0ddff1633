// The XML DOM: DOMDocument40 and the node interfaces that the libraries call,
// on libxml2 and libxslt.
//
// Activation: DOMDocument40 is an installed system class (win/registry.h):
// CoCreateInstance(CLSID_DOMDocument40, ...) or its ProgID
// "Msxml2.DOMDocument.4.0" finds this library through the registry, loads it
// when the process has not loaded it yet and asks its DllGetClassObject, in
// every program, whatever it is linked with.
//
// Behaviour worth knowing:
// - Parsing never resolves external entities, never loads a DTD and never
//   reaches the network; async, validateOnParse and resolveExternals are
//   accepted but change nothing (loading is synchronous). Internal entities
//   are expanded wherever a value is read: an attribute value holds its
//   expanded text, a reference in content stays an entity reference node
//   whose text counts in `text`, XPath and XSLT (source documents and
//   stylesheets alike) see what it stands for, and `xml` of a document writes
//   the references and the internal subset that declares them. A copy of a
//   node in another document holds the expanded text in place of its
//   references; a reference alone is not inserted into another document. A
//   document with a reference that cannot be expanded (to an undeclared
//   entity, or to an external one, which is never loaded) is refused as a
//   parse error rather than read without its text, and so is a document
//   whose entities would expand far beyond its own size.
// - load takes a Windows path (mapped through win::paths::ToNative), a
//   "file://" URL, a VT_ARRAY|VT_UI1 byte array (the encoding is taken from the
//   bytes) or another DOMDocument40 (VT_DISPATCH/VT_UNKNOWN, copied: the two
//   read one tree until either changes, and the first change through either
//   copies it for that side; nothing a caller sees tells this from a deep copy,
//   and the documents may be used from different threads at once). A network
//   URL is refused like a missing file. A document that does not parse answers
//   VARIANT_FALSE with S_FALSE and fills parseError; the document is then empty.
// - `xml` of a document writes "<?xml version="1.0"?>" (without an encoding,
//   since the text is UTF-16) only when the parsed source had a declaration,
//   then each top-level node followed by "\r\n". `save` writes UTF-8 with a
//   declaration naming UTF-8.
// - White space between elements is not kept. `text` concatenates the
//   descendant text: white space at the ends of each text piece is dropped and
//   pieces that were separated by white space are joined by one blank.
// - selectNodes and getElementsByTagName give snapshots; childNodes and
//   attributes are live. Inserting a node of another document inserts a deep
//   copy of it (the copy is what the out parameter gives).
// - transformNode runs XSLT 1.0 with file writes, directory creation and
//   network access forbidden. xsl:import and xsl:include read only files in
//   the directory of the stylesheet document's file (a stylesheet loaded from
//   text or bytes reads none); document() reads nothing unless the stylesheet
//   document's AllowDocumentFunction is set, and then only files there too.
//   The result is the text of the output; an XML declaration in it carries no
//   encoding, an HTML meta charset says UTF-8.
// - A node holds a reference to its document; removed nodes stay valid while
//   referenced and are freed with their last reference.
#pragma once

#include "com/dispatch.h"

enum DOMNodeType : LONG {
    NODE_INVALID = 0,
    NODE_ELEMENT = 1,
    NODE_ATTRIBUTE = 2,
    NODE_TEXT = 3,
    NODE_CDATA_SECTION = 4,
    NODE_ENTITY_REFERENCE = 5,
    NODE_ENTITY = 6,
    NODE_PROCESSING_INSTRUCTION = 7,
    NODE_COMMENT = 8,
    NODE_DOCUMENT = 9,
    NODE_DOCUMENT_TYPE = 10,
    NODE_DOCUMENT_FRAGMENT = 11,
    NODE_NOTATION = 12,
};

struct IXMLDOMDocument;
struct IXMLDOMNodeList;
struct IXMLDOMNamedNodeMap;
struct IXMLDOMElement;
struct IXMLDOMAttribute;
struct IXMLDOMParseError;

struct IXMLDOMNode : IDispatch {
    static constexpr IID kIID = MakeGuid("2933BF80-7B36-11D2-B20E-00C04F983E60");
    // Names and values.
    virtual HRESULT get_nodeName(BSTR* name) = 0;          // qualified name, or "#text", "#document", ...
    virtual HRESULT get_baseName(BSTR* name) = 0;          // local name
    virtual HRESULT get_nodeType(DOMNodeType* type) = 0;
    virtual HRESULT get_nodeValue(VARIANT* value) = 0;      // VT_NULL for elements and documents
    virtual HRESULT get_text(BSTR* text) = 0;
    virtual HRESULT put_text(BSTR text) = 0;
    virtual HRESULT get_xml(BSTR* xml) = 0;
    // Tree.
    virtual HRESULT get_parentNode(IXMLDOMNode** parent) = 0;
    virtual HRESULT get_childNodes(IXMLDOMNodeList** children) = 0;
    virtual HRESULT get_firstChild(IXMLDOMNode** child) = 0;
    // The node before and after this one under the same parent; null (S_FALSE) at either end, and for attributes
    // and documents.
    virtual HRESULT get_previousSibling(IXMLDOMNode** sibling) = 0;
    virtual HRESULT get_nextSibling(IXMLDOMNode** sibling) = 0;
    virtual HRESULT get_attributes(IXMLDOMNamedNodeMap** attributes) = 0; // null (S_FALSE) but for elements
    virtual HRESULT get_ownerDocument(IXMLDOMDocument** document) = 0;
    virtual HRESULT appendChild(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild) = 0;
    // refChild: VT_EMPTY/VT_NULL appends, VT_UNKNOWN/VT_DISPATCH names the child to insert before.
    virtual HRESULT insertBefore(IXMLDOMNode* newChild, VARIANT refChild, IXMLDOMNode** outNewChild) = 0;
    virtual HRESULT removeChild(IXMLDOMNode* child, IXMLDOMNode** outOldChild) = 0;
    virtual HRESULT replaceChild(IXMLDOMNode* newChild, IXMLDOMNode* oldChild, IXMLDOMNode** outOldChild) = 0;
    virtual HRESULT cloneNode(VARIANT_BOOL deep, IXMLDOMNode** clone) = 0;
    // XPath 1.0 and XSLT 1.0. Selections answer S_FALSE and a null node when nothing matches.
    virtual HRESULT selectNodes(BSTR expression, IXMLDOMNodeList** nodes) = 0;
    virtual HRESULT selectSingleNode(BSTR expression, IXMLDOMNode** node) = 0;
    virtual HRESULT transformNode(IXMLDOMNode* stylesheet, BSTR* output) = 0;

protected:
    ~IXMLDOMNode() = default;
};

struct IXMLDOMNodeList : IDispatch {
    static constexpr IID kIID = MakeGuid("2933BF82-7B36-11D2-B20E-00C04F983E60");
    virtual HRESULT get_item(LONG index, IXMLDOMNode** node) = 0; // out of range: S_FALSE, null
    virtual HRESULT get_length(LONG* length) = 0;
    virtual HRESULT nextNode(IXMLDOMNode** node) = 0;            // after the last: S_FALSE, null
    virtual HRESULT reset() = 0;

protected:
    ~IXMLDOMNodeList() = default;
};

struct IXMLDOMNamedNodeMap : IDispatch {
    static constexpr IID kIID = MakeGuid("2933BF83-7B36-11D2-B20E-00C04F983E60");
    virtual HRESULT get_item(LONG index, IXMLDOMNode** item) = 0;  // out of range: S_FALSE, null
    virtual HRESULT get_length(LONG* length) = 0;

protected:
    ~IXMLDOMNamedNodeMap() = default;
};

struct IXMLDOMParseError : IDispatch {
    static constexpr IID kIID = MakeGuid("3EFAA426-272F-11D2-836F-0000F87A7782");
    virtual HRESULT get_errorCode(LONG* code) = 0;  // 0 after a successful load
    virtual HRESULT get_url(BSTR* url) = 0;
    virtual HRESULT get_reason(BSTR* reason) = 0;
    virtual HRESULT get_srcText(BSTR* text) = 0;
    virtual HRESULT get_line(LONG* line) = 0;
    virtual HRESULT get_linepos(LONG* column) = 0;
    virtual HRESULT get_filepos(LONG* position) = 0;

protected:
    ~IXMLDOMParseError() = default;
};

struct IXMLDOMAttribute : IXMLDOMNode {
    static constexpr IID kIID = MakeGuid("2933BF85-7B36-11D2-B20E-00C04F983E60");
    virtual HRESULT get_name(BSTR* name) = 0;
    virtual HRESULT get_value(VARIANT* value) = 0;

protected:
    ~IXMLDOMAttribute() = default;
};

struct IXMLDOMElement : IXMLDOMNode {
    static constexpr IID kIID = MakeGuid("2933BF86-7B36-11D2-B20E-00C04F983E60");
    virtual HRESULT get_tagName(BSTR* name) = 0;
    // A missing attribute gives VT_NULL and S_FALSE.
    virtual HRESULT getAttribute(BSTR name, VARIANT* value) = 0;
    // The value is converted to text (VariantChangeType to VT_BSTR).
    virtual HRESULT setAttribute(BSTR name, VARIANT value) = 0;
    virtual HRESULT removeAttribute(BSTR name) = 0;  // S_FALSE when there was none
    virtual HRESULT getElementsByTagName(BSTR name, IXMLDOMNodeList** elements) = 0; // "*" for all

protected:
    ~IXMLDOMElement() = default;
};

struct IXMLDOMDocument : IXMLDOMNode {
    static constexpr IID kIID = MakeGuid("2933BF81-7B36-11D2-B20E-00C04F983E60");
    virtual HRESULT get_documentElement(IXMLDOMElement** element) = 0;  // S_FALSE, null when empty
    virtual HRESULT putref_documentElement(IXMLDOMElement* element) = 0;
    virtual HRESULT createElement(BSTR tagName, IXMLDOMElement** element) = 0;
    virtual HRESULT getElementsByTagName(BSTR name, IXMLDOMNodeList** elements) = 0;
    virtual HRESULT load(VARIANT source, VARIANT_BOOL* success) = 0;
    virtual HRESULT loadXML(BSTR xml, VARIANT_BOOL* success) = 0;
    // destination: a Windows path or "file://" URL (VT_BSTR), or another DOMDocument40.
    virtual HRESULT save(VARIANT destination) = 0;
    virtual HRESULT get_parseError(IXMLDOMParseError** error) = 0;
    virtual HRESULT put_async(VARIANT_BOOL async) = 0;
    virtual HRESULT put_validateOnParse(VARIANT_BOOL validate) = 0;
    virtual HRESULT put_resolveExternals(VARIANT_BOOL resolve) = 0;

protected:
    ~IXMLDOMDocument() = default;
};

struct IXMLDOMDocument2 : IXMLDOMDocument {
    static constexpr IID kIID = MakeGuid("2933BF95-7B36-11D2-B20E-00C04F983E60");
    // Properties (others: E_INVALIDARG):
    // - "AllowDocumentFunction" (VT_BOOL, false by default), set on a stylesheet document; while it is false XSLT
    //   document() fails the transformation.
    // - "MaxDocumentBytes" (a count, 0 by default: any size): a larger text, byte array or file is not parsed;
    //   the load fails with parseError 0xC00CE5FE.
    // - "MaxAttributesPerElement" (a count, 1000 by default; 0: any number): an element with more attributes
    //   (counted in the bytes before the parser sees them, in an internal entity's text and in the internal
    //   subset's defaults) fails the load with parseError 0xC00CE5FD, and so does a document in an encoding
    //   whose bytes cannot be counted (one that does not keep ASCII bytes ASCII, other than UTF-16 and UCS-4).
    //   The count is an upper bound: the '=' signs from a tag's '<' to the next '<', outside comments, CDATA
    //   sections and processing instructions.
    virtual HRESULT setProperty(BSTR name, VARIANT value) = 0;
    virtual HRESULT getProperty(BSTR name, VARIANT* value) = 0;

protected:
    ~IXMLDOMDocument2() = default;
};

inline constexpr CLSID CLSID_DOMDocument40 = MakeGuid("88D969C0-F192-11D4-A65F-0040963251E5");
inline constexpr const IID& IID_IXMLDOMNode = IXMLDOMNode::kIID;
inline constexpr const IID& IID_IXMLDOMDocument = IXMLDOMDocument::kIID;
inline constexpr const IID& IID_IXMLDOMDocument2 = IXMLDOMDocument2::kIID;
inline constexpr const IID& IID_IXMLDOMElement = IXMLDOMElement::kIID;
inline constexpr const IID& IID_IXMLDOMAttribute = IXMLDOMAttribute::kIID;
inline constexpr const IID& IID_IXMLDOMNodeList = IXMLDOMNodeList::kIID;
inline constexpr const IID& IID_IXMLDOMNamedNodeMap = IXMLDOMNamedNodeMap::kIID;
inline constexpr const IID& IID_IXMLDOMParseError = IXMLDOMParseError::kIID;

namespace msxml {
// A new DOMDocument40 without going through class activation.
HRESULT CreateDocument(REFIID riid, void** ppv);
}  // namespace msxml
