#include "parse.h"

#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <climits>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "libraries.h"

namespace msxml::detail {
namespace {

// ---------------------------------------------------------------- entity references

constexpr size_t kFixedExpansionAllowance = 10u * 1024u * 1024u;
constexpr size_t kExpansionRatio = 10;
// What a node that a reference brings costs besides the bytes of its name and text: what libxml2 allocates for
// one, whatever its kind.
constexpr size_t kNodeCost = sizeof(xmlNode);

size_t Length(const xmlChar* text) { return text != nullptr ? std::strlen(reinterpret_cast<const char*>(text)) : 0; }

// What the entity references of a document expand to, walked once before the document is taken: a reference
// that cannot be expanded (to an undeclared entity, or to an external one, which is never loaded) refuses the
// document rather than leave its text out of every value, and so does a total beyond the limit. The total is the
// document's text with what its references stand for: in content, every node that a reference brings (an element
// with its name, attributes and namespace declarations, a comment, a processing instruction, a text), each
// counted with its name, its text and kNodeCost; in an attribute value or a namespace name, the text that it adds
// to the value. Each entity's expansion is found once, however often it is referenced.
class ExpansionCheck {
public:
    ExpansionCheck(xmlDocPtr doc, size_t limit) : doc_(doc), limit_(limit) {}

    // Nothing when the document may be taken, else its fault.
    std::optional<ParseOutcome> Fault()
    {
        const size_t total = InDocument(doc_->children, 0);
        if (unexpandable_) return std::move(unexpandable_);
        if (total <= limit_) return std::nullopt;
        ParseOutcome out;
        out.errorCode = kErrorExpansion;
        out.reason = "entity references expand beyond the allowed size";
        return out;
    }

private:
    // What an entity stands for, Beyond() past the limit or where it cannot be expanded: the nodes built where it
    // is referenced in content, and the text it adds to a value that references it.
    struct Expansion {
        size_t built = 0;
        size_t text = 0;
    };

    size_t Beyond() const { return limit_ + 1; }
    size_t Sum(size_t a, size_t b) const { return b > limit_ || a > limit_ - b ? Beyond() : a + b; }

    // The text of the document's own list and what its references expand to. line: that of the element the list
    // belongs to.
    size_t InDocument(xmlNodePtr n, LONG line)
    {
        size_t sum = 0;
        for (; n != nullptr && sum <= limit_; n = n->next) {
            switch (n->type) {
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE: sum = Sum(sum, Length(n->content)); break;
            case XML_ELEMENT_NODE: {
                const LONG at = static_cast<LONG>(xmlGetLineNo(n));
                sum = Sum(sum, Values(n, 0, at));
                sum = Sum(sum, InDocument(n->children, at));
                break;
            }
            case XML_ENTITY_REF_NODE: sum = Sum(sum, Entity(n->name, 0, line).built); break;
            default: break;
            }
        }
        return sum;
    }

    // The text of the element's attribute values, and of its namespace names that hold references, with what
    // their references add.
    size_t Values(xmlNodePtr element, int depth, LONG line)
    {
        size_t sum = 0;
        for (xmlNsPtr ns = element->nsDef; ns != nullptr && sum <= limit_; ns = ns->next) {
            if (!HoldsReferences(ns->href)) continue;
            xmlNodePtr pieces = NamespaceNamePieces(doc_, ns->href);
            sum = Sum(sum, ValueText(pieces, depth, line));
            xmlFreeNodeList(pieces);
        }
        for (xmlAttrPtr a = element->properties; a != nullptr && sum <= limit_; a = a->next)
            sum = Sum(sum, ValueText(a->children, depth, line));
        return sum;
    }

    // The text of a value's pieces, its references expanded.
    size_t ValueText(xmlNodePtr n, int depth, LONG line)
    {
        size_t sum = 0;
        for (; n != nullptr && sum <= limit_; n = n->next) {
            if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE)
                sum = Sum(sum, Length(n->content));
            else if (n->type == XML_ENTITY_REF_NODE)
                sum = Sum(sum, Entity(n->name, depth, line).text);
        }
        return sum;
    }

    // What a list of an entity's content (and everything below it) expands to.
    Expansion Content(xmlNodePtr n, int depth, LONG line)
    {
        if (depth > kMaxEntityDepth) return {Beyond(), Beyond()};
        Expansion sum;
        for (; n != nullptr && sum.built <= limit_; n = n->next) {
            size_t own = 0;  // the node's name and text
            switch (n->type) {
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                own = Length(n->content);
                sum.text = Sum(sum.text, own);
                break;
            case XML_COMMENT_NODE: own = Length(n->content); break;
            case XML_PI_NODE: own = Sum(Length(n->name), Length(n->content)); break;
            case XML_ELEMENT_NODE: {
                const LONG at = static_cast<LONG>(xmlGetLineNo(n));
                own = Sum(Length(n->name), Values(n, depth, at));
                // A namespace name that holds references is counted with the values.
                for (xmlNsPtr ns = n->nsDef; ns != nullptr; ns = ns->next) {
                    own = Sum(own, Sum(kNodeCost, Length(ns->prefix)));
                    if (!HoldsReferences(ns->href)) own = Sum(own, Length(ns->href));
                }
                for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next)
                    own = Sum(own, Sum(kNodeCost, Length(a->name)));
                sum.built = Sum(sum.built, Content(n->children, depth, at).built);
                break;
            }
            case XML_ENTITY_REF_NODE: {
                const Expansion inner = Entity(n->name, depth, line);
                sum.built = Sum(sum.built, inner.built);
                sum.text = Sum(sum.text, inner.text);
                continue;
            }
            default: continue;
            }
            sum.built = Sum(sum.built, Sum(kNodeCost, own));
        }
        return sum;
    }

    Expansion Entity(const xmlChar* name, int depth, LONG line)
    {
        xmlEntityPtr entity = ExpandableEntity(doc_, name);
        if (entity == nullptr) {
            Unexpandable(name, line);
            return {Beyond(), Beyond()};
        }
        if (entity->etype == XML_INTERNAL_PREDEFINED_ENTITY) {
            const size_t length = Length(entity->content);
            return {Sum(kNodeCost, length), length};
        }
        if (auto found = sizes_.find(entity); found != sizes_.end()) return found->second;
        sizes_[entity] = {};  // a loop counts as nothing; the parser refuses loops anyway
        const Expansion expansion = Content(entity->children, depth + 1, line);
        sizes_[entity] = expansion;
        return expansion;
    }

    void Unexpandable(const xmlChar* name, LONG line)
    {
        if (unexpandable_) return;
        const std::string entity = name != nullptr ? reinterpret_cast<const char*>(name) : "";
        xmlEntityPtr declared = xmlGetDocEntity(doc_, name);
        ParseOutcome out;
        out.errorCode = kErrorEntityNotExpanded;
        out.reason = declared == nullptr ? "Entity '" + entity + "' not defined"
                     : declared->etype == XML_INTERNAL_GENERAL_ENTITY
                         ? "the entity '" + entity + "' cannot be expanded"
                         : "the entity '" + entity + "' is external, and external entities are not loaded";
        out.line = line;
        unexpandable_ = std::move(out);
    }

    xmlDocPtr doc_;
    size_t limit_;
    std::map<xmlEntityPtr, Expansion> sizes_;
    std::optional<ParseOutcome> unexpandable_;
};

// ---------------------------------------------------------------- the first fault

// What the parse of one document keeps, through ctxt->_private: the outcome with the first fault, the first
// reference to an undeclared entity that the parser let pass, the attribute limit, the attribute definitions that
// the internal subset gave each element, and libxml2's own handlers that the counting ones hand on to.
struct ParseState {
    ParseOutcome* out = nullptr;
    ParseOutcome undeclared;
    size_t maxAttributes = 0;
    std::map<std::string, size_t> defaultedAttributes;
    attributeDeclSAXFunc attributeDecl = nullptr;
    entityDeclSAXFunc entityDecl = nullptr;
    startElementNsSAX2Func startElement = nullptr;
    bool namespaceNameReferences = false;  // a namespace declaration's value holds a reference
};

ParseState& StateOf(void* userData)
{
    return *static_cast<ParseState*>(static_cast<xmlParserCtxtPtr>(userData)->_private);
}

// Stops the parser at the attribute limit, which then is the document's fault.
void StopAtLimit(xmlParserCtxtPtr ctxt, ParseState& state, const std::string& reason)
{
    if (state.out->errorCode == 0) {
        state.out->errorCode = kErrorTooManyAttributes;
        state.out->reason = reason;
        if (ctxt->input != nullptr) state.out->line = ctxt->input->line;
    }
    xmlStopParser(ctxt);
}

// An attribute definition of the internal subset: the element it belongs to gets it by default.
void CountAttributeDecl(void* userData, const xmlChar* elem, const xmlChar* fullname, int type, int def,
                        const xmlChar* defaultValue, xmlEnumerationPtr tree)
{
    ParseState& state = StateOf(userData);
    const std::string element = elem != nullptr ? reinterpret_cast<const char*>(elem) : "";
    if (++state.defaultedAttributes[element] > state.maxAttributes) {
        if (tree != nullptr) xmlFreeEnumeration(tree);
        StopAtLimit(static_cast<xmlParserCtxtPtr>(userData), state,
                    "the internal subset gives an element more than " + std::to_string(state.maxAttributes) +
                        " attributes");
        return;
    }
    if (state.attributeDecl != nullptr)
        state.attributeDecl(userData, elem, fullname, type, def, defaultValue, tree);
    else if (tree != nullptr)
        xmlFreeEnumeration(tree);
}

// An internal entity's replacement text is read as markup where it is referenced: its attributes count too.
void CountEntityDecl(void* userData, const xmlChar* name, int type, const xmlChar* publicId, const xmlChar* systemId,
                     xmlChar* content)
{
    ParseState& state = StateOf(userData);
    if (type == XML_INTERNAL_GENERAL_ENTITY && !TextKeepsAttributeCount(content, state.maxAttributes)) {
        StopAtLimit(static_cast<xmlParserCtxtPtr>(userData), state,
                    "an entity's text gives an element more than " + std::to_string(state.maxAttributes) +
                        " attributes");
        return;
    }
    if (state.entityDecl != nullptr) state.entityDecl(userData, name, type, publicId, systemId, content);
}

// Notes a namespace declaration whose value holds a reference, which the parser leaves in the name as written.
void NoteNamespaceNames(void* userData, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                        int namespaceCount, const xmlChar** namespaces, int attributeCount, int defaultedCount,
                        const xmlChar** attributes)
{
    ParseState& state = StateOf(userData);
    for (int i = 0; i < namespaceCount && !state.namespaceNameReferences; ++i)
        state.namespaceNameReferences = HoldsReferences(namespaces[2 * i + 1]);
    state.startElement(userData, localname, prefix, uri, namespaceCount, namespaces, attributeCount, defaultedCount,
                       attributes);
}

// Fills fault with the error and its place.
void RecordFault(xmlParserCtxtPtr ctxt, xmlErrorPtr error, ParseOutcome* fault)
{
    fault->errorCode = ErrorCodeOf(error->code);
    fault->reason = TrimEnd(error->message != nullptr ? error->message : "the document is not well-formed");
    fault->line = error->line;
    fault->linepos = error->int2;
    if (xmlParserInputPtr input = ctxt->input; input != nullptr && input->base != nullptr && input->cur != nullptr) {
        fault->filepos = static_cast<LONG>(input->consumed + static_cast<unsigned long>(input->cur - input->base));
        // The line around the fault, as far as it was read.
        const xmlChar* start = input->cur;
        while (start > input->base && start[-1] != '\n' && input->cur - start < 200) --start;
        const xmlChar* end = input->cur;
        while (end < input->end && *end != '\n' && *end != '\r' && *end != 0 && end - input->cur < 200) ++end;
        fault->srcText.assign(reinterpret_cast<const char*>(start), static_cast<size_t>(end - start));
    }
}

// Keeps the first fault the parser meets, with its place, in the outcome: libxml2 goes on after a fault and ends
// with a later one ("premature end of data"), which says nothing about the document. A reference to an undeclared
// entity is no fault to the parser where a DTD outside the document could declare it (one is never loaded): it
// leaves the reference out of an attribute value without a trace. The first such reference is kept apart.
void KeepFirstFault(void* userData, xmlErrorPtr error)
{
    auto ctxt = static_cast<xmlParserCtxtPtr>(userData);
    if (ctxt->_private == nullptr || error == nullptr) return;
    ParseState& state = StateOf(userData);
    if (error->code == XML_WAR_UNDECLARED_ENTITY && state.undeclared.errorCode == 0)
        RecordFault(ctxt, error, &state.undeclared);
    if (state.out->errorCode != 0 || error->level < XML_ERR_ERROR) return;
    RecordFault(ctxt, error, state.out);
}

}  // namespace

LONG ErrorCodeOf(int libxmlCode) { return static_cast<LONG>(0xC00C0000u | (static_cast<unsigned>(libxmlCode) & 0xFFFFu)); }

ParseOutcome TooLarge(size_t size, size_t maxBytes)
{
    ParseOutcome out;
    out.errorCode = kErrorTooLarge;
    out.reason = "the document's " + std::to_string(size) + " bytes are more than the limit of " +
                 std::to_string(maxBytes);
    return out;
}

ParseOutcome ParseBytes(const char* data, size_t size, const char* url, const char* encoding, bool preserveWhiteSpace,
                        xmlDictPtr dict, int extraOptions, const ParseLimits& limits)
{
    InitLibraries();
    ParseOutcome out;
    if (size > static_cast<size_t>(INT_MAX)) {
        out.errorCode = ErrorCodeOf(XML_ERR_NO_MEMORY);
        out.reason = "the document is too large";
        return out;
    }
    // The limits come before the parser: it would spend the time and the memory first.
    if (limits.maxBytes != 0 && size > limits.maxBytes) return TooLarge(size, limits.maxBytes);
    if (std::optional<LimitFault> limit = CheckAttributeCount(data, size, encoding, limits.maxAttributes)) {
        out.errorCode = kErrorTooManyAttributes;
        out.reason = std::move(limit->reason);
        out.line = limit->line;
        out.filepos = limit->filepos;
        return out;
    }
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) {
        out.errorCode = ErrorCodeOf(XML_ERR_NO_MEMORY);
        out.reason = "out of memory";
        return out;
    }
    if (dict != nullptr) {
        xmlDictFree(ctxt->dict);
        ctxt->dict = dict;
        xmlDictReference(dict);
    }
    ParseState state;
    state.out = &out;
    ctxt->_private = &state;
    ctxt->sax->serror = KeepFirstFault;
    if (ctxt->sax->startElementNs != nullptr) {
        state.startElement = ctxt->sax->startElementNs;
        ctxt->sax->startElementNs = NoteNamespaceNames;
    }
    if (limits.maxAttributes != 0) {
        state.maxAttributes = limits.maxAttributes;
        state.attributeDecl = ctxt->sax->attributeDecl;
        state.entityDecl = ctxt->sax->entityDecl;
        ctxt->sax->attributeDecl = CountAttributeDecl;
        ctxt->sax->entityDecl = CountEntityDecl;
    }
    // Never XML_PARSE_NOENT, XML_PARSE_DTDLOAD, XML_PARSE_DTDVALID or XML_PARSE_HUGE.
    int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | extraOptions;
    if (!preserveWhiteSpace) options |= XML_PARSE_NOBLANKS;
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, size == 0 ? "" : data, static_cast<int>(size), url, encoding, options);
    // A parser stopped at a limit may leave a document behind: it is no document.
    if (doc == nullptr || !ctxt->wellFormed || ctxt->errNo == XML_ERR_USER_STOP || xmlDocGetRootElement(doc) == nullptr) {
        if (out.errorCode == 0) {
            out.errorCode = ErrorCodeOf(XML_ERR_DOCUMENT_EMPTY);
            out.reason = "the document is empty";
        }
        if (doc != nullptr) xmlFreeDoc(doc);
        xmlFreeParserCtxt(ctxt);
        return out;
    }
    xmlFreeParserCtxt(ctxt);
    // What the parser reported of a well-formed document (a namespace fault, say) is no failure, but a reference
    // that it could not expand is.
    if (state.undeclared.errorCode != 0) {
        xmlFreeDoc(doc);
        return std::move(state.undeclared);
    }
    out = ParseOutcome{};
    // Internal entities stay references in content; refuse a document with a reference that cannot be expanded, or
    // whose references would expand far beyond its size. An attribute value, and a namespace name, takes its
    // expanded text in place of its pieces. A document without a document type has no reference (but for a
    // character or predefined one in a namespace name): its text is no larger than its bytes allow, and it is not
    // walked.
    if (doc->intSubset != nullptr || doc->extSubset != nullptr || state.namespaceNameReferences) {
        std::optional<ParseOutcome> fault =
            ExpansionCheck(doc, size * kExpansionRatio + kFixedExpansionAllowance).Fault();
        if (!fault && !ExpandAttributeValues(doc, doc->children)) {
            fault.emplace();
            fault->errorCode = ErrorCodeOf(XML_ERR_NO_MEMORY);
            fault->reason = "out of memory";
        }
        if (fault) {
            xmlFreeDoc(doc);
            return std::move(*fault);
        }
    }
    out.hadDeclaration = doc->standalone != -1;
    out.doc = doc;
    return out;
}

}  // namespace msxml::detail
