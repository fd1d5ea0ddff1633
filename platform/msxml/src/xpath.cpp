#include "xpath.h"

#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <memory>

#include "libraries.h"

namespace msxml::detail {
namespace {

void CollectXPathError(void* userData, xmlErrorPtr error)
{
    auto reason = static_cast<std::string*>(userData);
    if (reason->empty() && error != nullptr && error->message != nullptr) *reason = TrimEnd(error->message);
}

struct ContextDeleter {
    void operator()(xmlXPathContextPtr ctx) const { xmlXPathFreeContext(ctx); }
};
using ContextPtr = std::unique_ptr<xmlXPathContext, ContextDeleter>;

// Each thread keeps one evaluation context and sets it up anew for each selection: a new context builds its
// table of the core functions again, and the table's creation takes a lock that all of the process shares.
// A selection made while the thread's context is in use (none is today) gets a context of its own.
class ThreadContext {
public:
    explicit ThreadContext(xmlDocPtr doc)
    {
        thread_local ContextPtr kept;
        thread_local bool busy = false;
        if (!busy && kept == nullptr) kept.reset(xmlXPathNewContext(doc));
        if (!busy && kept != nullptr) {
            ctx_ = kept.get();
            busy_ = &busy;
            busy = true;
            Prepare(doc);
            return;
        }
        own_.reset(xmlXPathNewContext(doc));
        ctx_ = own_.get();
    }
    ~ThreadContext()
    {
        if (ctx_ == nullptr) return;
        // Nothing of this selection stays with the kept context.
        ctx_->error = nullptr;
        ctx_->userData = nullptr;
        ctx_->doc = nullptr;
        ctx_->node = nullptr;
        xmlResetError(&ctx_->lastError);
        if (busy_ != nullptr) *busy_ = false;
    }
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;

    xmlXPathContextPtr get() const { return ctx_; }

private:
    // What a new context for doc would hold.
    void Prepare(xmlDocPtr doc)
    {
        ctx_->doc = doc;
        ctx_->node = nullptr;
        ctx_->here = nullptr;
        ctx_->origin = nullptr;
        ctx_->xptr = 0;
        ctx_->namespaces = nullptr;
        ctx_->nsNr = 0;
        ctx_->contextSize = -1;
        ctx_->proximityPosition = -1;
        ctx_->opCount = 0;
        ctx_->depth = 0;
        xmlResetError(&ctx_->lastError);
    }

    xmlXPathContextPtr ctx_ = nullptr;
    ContextPtr own_;
    bool* busy_ = nullptr;
};
}  // namespace

bool SelectNodes(xmlDocPtr doc, xmlNodePtr context, const std::string& expression, std::vector<xmlNodePtr>& out,
                 std::string& reason)
{
    InitLibraries();
    out.clear();
    ThreadContext kept(doc);
    xmlXPathContextPtr ctx = kept.get();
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
    return ok;
}

}  // namespace msxml::detail
