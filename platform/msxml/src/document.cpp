/*
 * Implements the document object: it holds the current Tree, loads it from a path, a byte array, a
 * string or another document, saves it to a file or into another document, and keeps the map from
 * nodes to their objects and the parse limits. Every load ends in Finish or Take, which swap the
 * tree under the lock and record the outcome that get_parseError reports. Documents share a tree
 * through TreeToShare, which freezes it or copies it, and PrivatizeTree gives a document its own
 * copy of a frozen tree and moves its node objects there before a change. Work that reaches two
 * documents locks both at once with LockBoth.
 */
#include "document.h"

#include <cstdio>
#include <filesystem>
#include <unordered_set>
#include <vector>

#include "convert.h"
#include "entities.h"
#include "files.h"
#include "libraries.h"
#include "nodeobject.h"
#include "parseerror.h"
#include "serialize.h"
#include "win/codepage.h"

namespace msxml::detail {

// Delegates so that InitLibraries runs in one place for every document.
Document::Document() : Document(EmptyTree()) {}

Document::Document(TreePtr tree) : tree_(std::move(tree)) { InitLibraries(); }

// The new document copies the document() switch and the parse limits, but not the last URL or
// parse error. Attach takes over the reference new gave, so if QueryInterface fails the object is
// freed when the CComPtr goes.
HRESULT Document::NewWithSettings(TreePtr tree, REFIID riid, void** ppv) const
{
    CComPtr<Document> document;
    document.Attach(new Document(std::move(tree)));
    document->allowDocumentFunction_ = allowDocumentFunction_;
    document->limits_ = limits_;
    return document->QueryInterface(riid, ppv);
}

TreePtr Document::TreeToShare()
{
    // When Freeze agrees, both documents read one tree; otherwise the other document gets a deep
    // copy that keeps the declaration flag, and this one keeps its tree unfrozen.
    if (tree_->Freeze()) return tree_;
    xmlDocPtr copy = CopyDocument(tree_->doc);
    if (copy == nullptr) return nullptr;
    return std::make_shared<Tree>(copy, tree_->hadDeclaration);
}

HRESULT Document::PrivatizeTree(const TreePtr& tree)
{
    // A tree that is not frozen is already private, so there is nothing to move.
    if (!tree->Frozen()) return S_OK;
    std::vector<NodeObject*> moving;
    std::unordered_set<xmlNodePtr> wanted;
    // Only objects standing for nodes of this very tree move; objects on other trees this document
    // still holds stay where they are.
    for (const auto& [n, object] : objects_) {
        if (object->TreeHeld() != tree) continue;
        moving.push_back(object);
        wanted.insert(n);
    }
    std::unordered_map<xmlNodePtr, xmlNodePtr> copies;
    // PrivateCopy fills copies with the old-to-new pairs for the wanted nodes, so each object can
    // find its counterpart.
    TreePtr copy = tree->PrivateCopy(wanted, copies);
    if (!copy) return Fail(E_OUTOFMEMORY, "no copy of the document could be made");
    for (NodeObject* object : moving) {
        auto found = copies.find(object->NodeHeld());
        if (found == copies.end()) continue;  // a node the copy does not have: the object stays with the old tree
        // The map is keyed by node, so the old key goes before the object is filed under its copy.
        objects_.erase(object->NodeHeld());
        objects_.insert_or_assign(found->second, object);
        // From here the object's reads and changes go to the private copy.
        object->MovedTo(copy, found->second);
    }
    // The document switches trees only when the privatized tree is its current one; an older tree
    // lives on in the copy its objects moved to.
    if (tree == tree_) tree_ = std::move(copy);
    return S_OK;
}

// A linear scan over every node object.
bool Document::HoldsObjectsOf(const TreePtr& tree) const
{
    for (const auto& entry : objects_)
        if (entry.second->TreeHeld() == tree) return true;
    return false;
}

void Document::CollectDetached(const TreePtr& tree, xmlNodePtr n)
{
    // The tree asks this document, through HasObject, whether a candidate node still has an
    // object.
    tree->CollectDetached(n, [this](xmlNodePtr candidate) { return HasObject(candidate); });
}

CComPtr<IXMLDOMNode> Document::Wrap(const TreePtr& tree, xmlNodePtr n)
{
    // Namespace declarations get no object at all.
    if (n == nullptr || n->type == XML_NAMESPACE_DECL) return {};
    // The document node stands for this object only in the current tree; the document node of an
    // older tree gets a NodeObject like any other node.
    if (n == reinterpret_cast<xmlNodePtr>(tree->doc) && tree == tree_) return CComPtr<IXMLDOMNode>(this);
    return NodeObject::Of(this, tree, n);
}

HRESULT Document::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr) return E_POINTER;
    IUnknown* found = nullptr;
    // All document interfaces answer with the IXMLDOMDocument2 base, so they share one identity;
    // INodeInternal gives the library access to the tree behind it.
    if (riid == IUnknown::kIID || riid == IDispatch::kIID || riid == IXMLDOMNode::kIID ||
        riid == IXMLDOMDocument::kIID || riid == IXMLDOMDocument2::kIID)
        found = static_cast<IXMLDOMDocument2*>(this);
    else if (riid == INodeInternal::kIID)
        found = static_cast<INodeInternal*>(this);
    return Answer(found, ppv);
}

NodeRef Document::Self()
{
    // tree_ is copied as a shared pointer, so the caller's tree stays valid even if a later load
    // replaces it.
    return NodeRef{CComPtr<IXMLDOMNode>(this), this, tree_, reinterpret_cast<xmlNodePtr>(tree_->doc)};
}

// ---------------------------------------------------------------- the document element

HRESULT Document::get_documentElement(IXMLDOMElement** element)
{
    if (element == nullptr) return E_POINTER;
    auto lock = Lock();
    // An empty document has no root, and Wrap turns the null into no object.
    return OutAs(Wrap(tree_, xmlDocGetRootElement(tree_->doc)), element);
}

HRESULT Document::putref_documentElement(IXMLDOMElement* element)
{
    CComPtr<INodeInternal> fresh;
    // The new element must resolve before locking, since its Owner names the second document to
    // lock.
    if (!Resolve(element, fresh)) return E_INVALIDARG;
    auto locks = LockBoth(*this, *fresh->Owner());
    NodeRef self = Self();
    xmlNodePtr root = xmlDocGetRootElement(self.tree->doc);
    // With no root yet, the element is inserted at the end of the document node's children.
    if (root == nullptr) return node::InsertLocked(this, fresh, nullptr, nullptr, nullptr);
    NodeRef child = fresh->Self();
    // Matching the node pointer alone is not enough: a document sharing this frozen tree has
    // objects with the same node pointers, so the document must match too.
    if (child.doc == this && child.node == root) return S_OK;
    CComPtr<IXMLDOMNode> replaced;
    // The old root comes out through replaced, which is dropped on return.
    return node::ReplaceLocked(this, fresh, root, &replaced);
}

HRESULT Document::createElement(BSTR tagName, IXMLDOMElement** element)
{
    if (element == nullptr) return E_POINTER;
    *element = nullptr;
    std::string name = Utf8(tagName);
    // A valid name passes xmlValidateQName with 0, so "a:b" is accepted and "1a" refused; the
    // empty name is refused before the call.
    if (name.empty() || xmlValidateQName(BAD_CAST name.c_str(), 0) != 0)
        return Fail(E_INVALIDARG, "not a valid element name: " + name);
    auto lock = Lock();
    // The new node belongs to this document's tree: a shared tree is copied first.
    if (HRESULT hr = PrivatizeTree(tree_); FAILED(hr)) return hr;
    // The element gets no namespace here, even for a prefixed name such as "a:b".
    xmlNodePtr n = xmlNewDocNode(tree_->doc, nullptr, BAD_CAST name.c_str(), nullptr);
    if (n == nullptr) return E_OUTOFMEMORY;
    // The new node is linked nowhere; Adopt hands it to the tree before Wrap makes its object.
    tree_->Adopt(n);
    return OutAs(Wrap(tree_, n), element);
}

// ---------------------------------------------------------------- loading and saving

namespace {
// Property names matched exactly against the UTF-8 text of the name passed to setProperty and
// getProperty.
constexpr const char* kMaxDocumentBytes = "MaxDocumentBytes";
constexpr const char* kMaxAttributesPerElement = "MaxAttributesPerElement";
}  // namespace

// Loads read the limits under the lock and then parse without holding it.
ParseLimits Document::Limits()
{
    auto lock = Lock();
    return limits_;
}

// No parse here: the tree comes ready from another document, and success clears any earlier parse
// error.
HRESULT Document::Take(TreePtr tree, const std::string& url, VARIANT_BOOL* success)
{
    auto lock = Lock();
    lastUrl_ = url;
    tree_ = std::move(tree);
    lastError_ = ParseOutcome{};
    if (success != nullptr) *success = VARIANT_TRUE;
    return S_OK;
}

HRESULT Document::Finish(ParseOutcome outcome, const std::string& url, VARIANT_BOOL* success)
{
    auto lock = Lock();
    lastUrl_ = url;
    // The libxml2 document moves into the Tree; nulling outcome.doc leaves the Tree its only
    // holder.
    if (outcome.doc != nullptr) {
        tree_ = std::make_shared<Tree>(outcome.doc, outcome.hadDeclaration);
        outcome.doc = nullptr;
        lastError_ = ParseOutcome{};
        if (success != nullptr) *success = VARIANT_TRUE;
        return S_OK;
    }
    // A failed load leaves the document empty.
    tree_ = EmptyTree();
    // The whole failure is kept for get_parseError.
    lastError_ = std::move(outcome);
    if (success != nullptr) *success = VARIANT_FALSE;
    // A parse failure is S_FALSE with success false, not a failed HRESULT, so callers check
    // success or parseError.
    return S_FALSE;
}

HRESULT Document::load(VARIANT source, VARIANT_BOOL* success)
{
    // success stays false on every early return, E_INVALIDARG ones included.
    if (success != nullptr) *success = VARIANT_FALSE;
    const VARIANT* v = &source;
    // A VARIANT passed by reference to a VARIANT is unwrapped one level.
    if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal != nullptr) v = v->pvarVal;
    switch (v->vt) {
    case VT_BSTR: {
        // A null BSTR reads as an empty path.
        std::u16string_view path(v->bstrVal != nullptr ? v->bstrVal : u"", v->bstrVal != nullptr ? SysStringLen(v->bstrVal) : 0);
        std::string url = win::ToUtf8(path);
        std::string native, reason, bytes;
        ParseOutcome failure;
        // A refused path is reported as a parse error with kErrorAccessDenied, not as a failed
        // HRESULT.
        if (!ResolveLocalPath(path, native, reason)) {
            failure.errorCode = kErrorAccessDenied;
            failure.reason = reason;
            return Finish(std::move(failure), url, success);
        }
        const ParseLimits limits = Limits();
        std::error_code sizeError;
        // The size is checked before reading, so an oversized file never enters memory; if the
        // size cannot be read, the read decides. maxBytes 0 means no limit. Example: limit 1000
        // and a 1500-byte file gives TooLarge(1500, 1000).
        const auto fileSize = std::filesystem::file_size(native, sizeError);
        if (!sizeError && limits.maxBytes != 0 && fileSize > limits.maxBytes)
            return Finish(TooLarge(static_cast<size_t>(fileSize), limits.maxBytes), url, success);
        if (!ReadFileBytes(native, bytes)) {
            failure.errorCode = kErrorFileNotFound;
            failure.reason = "the file " + url + " cannot be read";
            return Finish(std::move(failure), url, success);
        }
        // No encoding is named, unlike loadXML, so the bytes of the file speak for themselves.
        return Finish(ParseBytes(bytes.data(), bytes.size(), native.c_str(), nullptr, false, nullptr, 0, limits), url,
                      success);
    }
    case VT_ARRAY | VT_UI1:
    case VT_BYREF | VT_ARRAY | VT_UI1: {
        // An array passed by reference is dereferenced once; a null outer pointer reads as no
        // array.
        SAFEARRAY* array = (v->vt & VT_BYREF) != 0 ? (v->pparray != nullptr ? *v->pparray : nullptr) : v->parray;
        if (array == nullptr || SafeArrayGetDim(array) != 1) return E_INVALIDARG;
        LONG lower = 0, upper = -1;
        if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper)))
            return E_INVALIDARG;
        // Bounds are inclusive and subtracted in 64 bits so a wide range cannot overflow LONG:
        // lower 0 and upper 9 give 10 bytes, upper below lower gives 0.
        size_t size = upper >= lower ? static_cast<size_t>(static_cast<int64_t>(upper) - lower + 1) : 0;
        void* data = nullptr;
        // The data stays locked only for the parse; it is unlocked before Finish whatever the
        // outcome.
        if (FAILED(SafeArrayAccessData(array, &data))) return E_INVALIDARG;
        ParseOutcome outcome =
            ParseBytes(static_cast<const char*>(data), size, nullptr, nullptr, false, nullptr, 0, Limits());
        SafeArrayUnaccessData(array);
        // A byte array has no URL to report.
        return Finish(std::move(outcome), std::string(), success);
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
        IUnknown* object = v->vt == VT_UNKNOWN ? v->punkVal : v->pdispVal;
        CComPtr<INodeInternal> other;
        if (!Resolve(object, other)) return E_INVALIDARG;
        // Both documents are locked in one step; other may be this document itself.
        auto locks = LockBoth(*this, *other->Owner());
        NodeRef source = other->Self();
        // Only a document node may be loaded from; an element of another document is refused.
        if (source.node->type != XML_DOCUMENT_NODE) return E_INVALIDARG;
        // A copy as far as anyone can tell: both documents read the one tree until either changes. Only when this
        // document's objects stand for nodes of that very tree (it loads itself, or a document it shares with)
        // does it take a copy of its own, so that those objects stay with the tree they had.
        TreePtr shared = source.doc->TreeToShare();
        if (shared && HoldsObjectsOf(shared)) {
            // none receives the mapping, unused since no object moves.
            std::unordered_map<xmlNodePtr, xmlNodePtr> none;
            shared = shared->PrivateCopy({}, none);
        }
        // A null from TreeToShare or from PrivateCopy both mean memory ran out.
        if (!shared) return E_OUTOFMEMORY;
        return Take(std::move(shared), std::string(), success);
    }
    // Every other VARIANT type, VT_EMPTY included, is refused with success false.
    default: return E_INVALIDARG;
    }
}

HRESULT Document::loadXML(BSTR xml, VARIANT_BOOL* success)
{
    if (success != nullptr) *success = VARIANT_FALSE;
    const ParseLimits limits = Limits();
    // Each character is at least one byte: a text longer than the limit is not converted first.
    const size_t characters = xml != nullptr ? SysStringLen(xml) : 0;
    // Example: limit 100 and 150 UTF-16 units is refused unconverted; 80 units can still become
    // 240 UTF-8 bytes and are left to the limits passed to ParseBytes.
    if (limits.maxBytes != 0 && characters > limits.maxBytes)
        return Finish(TooLarge(characters, limits.maxBytes), std::string(), success);
    std::string utf8 = Utf8(xml);
    // The text is UTF-16: whatever encoding its declaration names does not apply.
    return Finish(ParseBytes(utf8.data(), utf8.size(), nullptr, "UTF-8", false, nullptr, XML_PARSE_IGNORE_ENC, limits),
                  std::string(), success);
}

HRESULT Document::save(VARIANT destination)
{
    const VARIANT* v = &destination;
    if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal != nullptr) v = v->pvarVal;
    // Saving into a document is that document loading this one, so it shares or copies this tree
    // as its load decides; ok false becomes E_FAIL.
    if (v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) {
        IUnknown* object = v->vt == VT_UNKNOWN ? v->punkVal : v->pdispVal;
        CComPtr<IXMLDOMDocument> target;
        if (object == nullptr || FAILED(object->QueryInterface(&target))) return E_INVALIDARG;
        VARIANT self;
        VariantInit(&self);
        self.vt = VT_UNKNOWN;
        // The VARIANT borrows this pointer without AddRef and is never cleared, so no Release is
        // owed.
        self.punkVal = static_cast<IXMLDOMDocument2*>(this);
        VARIANT_BOOL ok = VARIANT_FALSE;
        HRESULT hr = target->load(self, &ok);
        return FAILED(hr) ? hr : (ok ? S_OK : E_FAIL);
    }
    if (v->vt != VT_BSTR) return E_INVALIDARG;
    std::u16string_view path(v->bstrVal != nullptr ? v->bstrVal : u"", v->bstrVal != nullptr ? SysStringLen(v->bstrVal) : 0);
    std::string native, reason;
    // An empty path is refused before resolution.
    if (path.empty()) return E_INVALIDARG;
    if (!ResolveLocalPath(path, native, reason)) return Fail(E_ACCESSDENIED, reason);
    std::string text;
    {
        // The text is built under the lock and written to the file after it is released, so file
        // output does not hold up other users of the document.
        auto lock = Lock();
        if (xmlDocGetRootElement(tree_->doc) == nullptr) return Fail(E_FAIL, "the document is empty");
        text = SerializeDocument(tree_->doc, true, true);
    }
    // Binary mode writes the serialized bytes unchanged, and "wb" truncates an existing file.
    std::FILE* file = std::fopen(native.c_str(), "wb");
    if (file == nullptr) return Fail(E_ACCESSDENIED, "cannot write " + native);
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose runs even after a short write, and a failed close also counts, since buffered bytes
    // may not have reached the file.
    written = std::fclose(file) == 0 && written;
    return written ? S_OK : Fail(E_FAIL, "cannot write " + native);
}

HRESULT Document::get_parseError(IXMLDOMParseError** error)
{
    if (error == nullptr) return E_POINTER;
    auto lock = Lock();
    *error = new ParseErrorObject(lastError_, lastError_.errorCode != 0 ? lastUrl_ : std::string());
    return S_OK;
}

// ---------------------------------------------------------------- properties

HRESULT Document::setProperty(BSTR name, VARIANT value)
{
    std::string property = Utf8(name);
    auto lock = Lock();
    if (property == "AllowDocumentFunction") {
        VARIANT converted;
        VariantInit(&converted);
        // Any value that converts to VT_BOOL is accepted, and any non-zero result means true.
        if (FAILED(VariantChangeType(&converted, &value, 0, VT_BOOL))) return E_INVALIDARG;
        allowDocumentFunction_ = converted.boolVal != VARIANT_FALSE;
        return S_OK;
    }
    if (property == kMaxDocumentBytes || property == kMaxAttributesPerElement) {
        VARIANT converted;
        VariantInit(&converted);
        if (FAILED(VariantChangeType(&converted, &value, 0, VT_UI4))) return Fail(E_INVALIDARG, property + ": not a count");
        (property == kMaxDocumentBytes ? limits_.maxBytes : limits_.maxAttributes) = converted.ulVal;
        return S_OK;
    }
    return Fail(E_INVALIDARG, "unknown property: " + property);
}

HRESULT Document::getProperty(BSTR name, VARIANT* value)
{
    if (value == nullptr) return E_POINTER;
    VariantInit(value);
    std::string property = Utf8(name);
    auto lock = Lock();
    if (property == "AllowDocumentFunction") {
        value->vt = VT_BOOL;
        value->boolVal = allowDocumentFunction_ ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    if (property == kMaxDocumentBytes || property == kMaxAttributesPerElement) {
        const size_t limit = property == kMaxDocumentBytes ? limits_.maxBytes : limits_.maxAttributes;
        value->vt = VT_UI4;
        // The cast back to ULONG is exact for any value setProperty stored.
        value->ulVal = static_cast<ULONG>(limit);
        return S_OK;
    }
    return Fail(E_INVALIDARG, "unknown property: " + property);
}

}  // namespace msxml::detail
