#include "parse.h"

#include <libxml/entities.h>
#include <libxml/hash.h>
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

// ---------------------------------------------------------------- entity expansion limits

constexpr size_t kFixedExpansionAllowance = 10u * 1024u * 1024u;
constexpr size_t kExpansionRatio = 10;

struct ExpansionCounter {
    ExpansionCounter(xmlDocPtr d, size_t l) : doc(d), limit(l) {}
    xmlDocPtr doc;
    size_t limit;
    size_t total = 0;
    bool exceeded = false;
    std::map<xmlEntityPtr, size_t> sizes;

    void Add(size_t n)
    {
        if (n > limit || total > limit - n) {
            exceeded = true;
            total = limit;
        } else {
            total += n;
        }
    }

    size_t EntitySize(xmlEntityPtr ent, int depth)
    {
        auto found = sizes.find(ent);
        if (found != sizes.end()) return found->second;
        sizes[ent] = 0;  // a loop counts as nothing; libxml2 refuses loops anyway
        ExpansionCounter inner(doc, limit);
        inner.sizes = sizes;
        if (ent->children != nullptr)
            inner.List(ent->children, depth + 1);
        else if (ent->content != nullptr)
            inner.Add(std::strlen(reinterpret_cast<const char*>(ent->content)));
        sizes = std::move(inner.sizes);
        size_t size = inner.exceeded ? limit + 1 : inner.total;
        sizes[ent] = size;
        return size;
    }

    void List(xmlNodePtr n, int depth)
    {
        if (depth > kMaxEntityDepth) {
            exceeded = true;
            return;
        }
        for (; n != nullptr && !exceeded; n = n->next) {
            switch (n->type) {
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                if (n->content != nullptr) Add(std::strlen(reinterpret_cast<const char*>(n->content)));
                break;
            case XML_ELEMENT_NODE:
                for (xmlAttrPtr a = n->properties; a != nullptr && !exceeded; a = a->next) List(a->children, depth);
                List(n->children, depth);
                break;
            case XML_ENTITY_REF_NODE: {
                xmlEntityPtr ent = xmlGetDocEntity(doc, n->name);
                if (ent != nullptr) Add(EntitySize(ent, depth));
                break;
            }
            default:
                break;
            }
        }
    }
};

// Whether a document declares entities of its own (in its internal subset; an external one is never loaded).
bool DeclaresEntities(xmlDocPtr doc)
{
    for (xmlDtdPtr subset : {doc->intSubset, doc->extSubset})
        if (subset != nullptr && subset->entities != nullptr && xmlHashSize(static_cast<xmlHashTablePtr>(subset->entities)) > 0)
            return true;
    return false;
}

// ---------------------------------------------------------------- the first fault

// What the parse of one document keeps, through ctxt->_private: the outcome with the first fault, the attribute
// limit, the attribute definitions that the internal subset gave each element, and libxml2's own handlers that
// the counting ones hand on to.
struct ParseState {
    ParseOutcome* out = nullptr;
    size_t maxAttributes = 0;
    std::map<std::string, size_t> defaultedAttributes;
    attributeDeclSAXFunc attributeDecl = nullptr;
    entityDeclSAXFunc entityDecl = nullptr;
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

// Keeps the first fault the parser meets, with its place, in the outcome: libxml2 goes on after a fault and ends
// with a later one ("premature end of data"), which says nothing about the document.
void KeepFirstFault(void* userData, xmlErrorPtr error)
{
    auto ctxt = static_cast<xmlParserCtxtPtr>(userData);
    ParseOutcome* fault = ctxt->_private != nullptr ? StateOf(userData).out : nullptr;
    if (fault == nullptr || fault->errorCode != 0 || error == nullptr || error->level < XML_ERR_ERROR) return;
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
    // What the parser reported of a well-formed document (a namespace fault, say) is no failure.
    out = ParseOutcome{};
    // Internal entities stay references; refuse a document whose references would expand far beyond its size. A
    // document that declares no entity has no reference to expand: its text is no larger than its bytes allow, and
    // it is not walked.
    ExpansionCounter counter(doc, size * kExpansionRatio + kFixedExpansionAllowance);
    if (DeclaresEntities(doc)) counter.List(doc->children, 0);
    if (counter.exceeded) {
        xmlFreeDoc(doc);
        out.errorCode = kErrorExpansion;
        out.reason = "entity references expand beyond the allowed size";
        return out;
    }
    out.hadDeclaration = doc->standalone != -1;
    out.doc = doc;
    return out;
}

}  // namespace msxml::detail
