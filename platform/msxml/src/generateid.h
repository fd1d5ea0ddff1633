// generate-id() of the DOM's transformations. The DOM gives every node an id of its own, distinct from every other
// node's: here the id of a node of a document that a run reads (its source, what document() read, the stylesheet) is
// made from that document as read (a digest of its URL and its content, its source's too) and the node's place in
// document order, so that it is the same for the same node, different for different nodes and for the nodes of
// different sources, and the same in every process, on every thread and in every context. The nodes of result tree
// fragments, which a run makes and lets go as it goes, are numbered in the order the run asks for their ids, under
// its source's digest.
#pragma once

#include <libxml/tree.h>
#include <libxslt/xsltInternals.h>

#include <memory>

namespace msxml::detail {

// While it lives, generate-id() of the context gives the ids of one run over the source. Made before the run, gone
// before the context serves another.
class NodeIdsOfRun {
public:
    NodeIdsOfRun(xsltTransformContextPtr ctxt, xmlDocPtr source);
    ~NodeIdsOfRun();
    NodeIdsOfRun(const NodeIdsOfRun&) = delete;
    NodeIdsOfRun& operator=(const NodeIdsOfRun&) = delete;

private:
    class Numbering;

    static void GenerateId(xmlXPathParserContextPtr ctxt, int nargs);

    xsltTransformContextPtr ctxt_;
    xmlDocPtr source_;
    // Made on the first call of generate-id() in the run: most runs never make an id.
    std::unique_ptr<Numbering> numbering_;
};

}  // namespace msxml::detail
