#include "xpath.h"

#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include "libraries.h"

namespace msxml::detail {
namespace {

void CollectXPathError(void* userData, xmlErrorPtr error)
{
    auto reason = static_cast<std::string*>(userData);
    if (reason->empty() && error != nullptr && error->message != nullptr) *reason = TrimEnd(error->message);
}
}  // namespace

bool SelectNodes(xmlDocPtr doc, xmlNodePtr context, const std::string& expression, std::vector<xmlNodePtr>& out,
                 std::string& reason)
{
    InitLibraries();
    out.clear();
    xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
    if (ctx == nullptr) {
        reason = "out of memory";
        return false;
    }
    ctx->node = context;
    ctx->error = CollectXPathError;
    ctx->userData = &reason;
    xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST expression.c_str(), ctx);
    bool ok = false;
    if (result == nullptr) {
        if (reason.empty()) reason = "the expression is not valid XPath: " + expression;
    } else if (result->type != XPATH_NODESET) {
        reason = "the expression does not select nodes: " + expression;
    } else {
        ok = true;
        if (result->nodesetval != nullptr) {
            for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
                xmlNodePtr n = result->nodesetval->nodeTab[i];
                if (n != nullptr && n->type != XML_NAMESPACE_DECL) out.push_back(n);
            }
        }
    }
    if (result != nullptr) xmlXPathFreeObject(result);
    xmlXPathFreeContext(ctx);
    return ok;
}

}  // namespace msxml::detail
