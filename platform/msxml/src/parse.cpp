#include "parse.h"

#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <climits>
#include <cstring>
#include <map>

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

// ---------------------------------------------------------------- the first fault

// Keeps the first fault the parser meets, with its place, in the ParseOutcome that ctxt->_private points at:
// libxml2 goes on after a fault and ends with a later one ("premature end of data"), which says nothing about
// the document.
void KeepFirstFault(void* userData, xmlErrorPtr error)
{
    auto ctxt = static_cast<xmlParserCtxtPtr>(userData);
    auto fault = static_cast<ParseOutcome*>(ctxt->_private);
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

ParseOutcome ParseBytes(const char* data, size_t size, const char* url, const char* encoding, bool preserveWhiteSpace,
                        xmlDictPtr dict, int extraOptions)
{
    InitLibraries();
    ParseOutcome out;
    if (size > static_cast<size_t>(INT_MAX)) {
        out.errorCode = ErrorCodeOf(XML_ERR_NO_MEMORY);
        out.reason = "the document is too large";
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
    ctxt->_private = &out;
    ctxt->sax->serror = KeepFirstFault;
    // Never XML_PARSE_NOENT, XML_PARSE_DTDLOAD, XML_PARSE_DTDVALID or XML_PARSE_HUGE.
    int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | extraOptions;
    if (!preserveWhiteSpace) options |= XML_PARSE_NOBLANKS;
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, size == 0 ? "" : data, static_cast<int>(size), url, encoding, options);
    if (doc == nullptr || !ctxt->wellFormed || xmlDocGetRootElement(doc) == nullptr) {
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
    // Internal entities stay references; refuse a document whose references would expand far beyond its size.
    ExpansionCounter counter(doc, size * kExpansionRatio + kFixedExpansionAllowance);
    counter.List(doc->children, 0);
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
