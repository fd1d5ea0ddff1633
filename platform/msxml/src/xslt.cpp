#include "xslt.h"

#include <libxml/dict.h>
#include <libxml/entities.h>
#include <libxml/hash.h>
#include <libxml/parserInternals.h>
#include <libxml/uri.h>
#include <libxslt/documents.h>
#include <libxslt/extensions.h>
#include <libxslt/extra.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/variables.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "entities.h"
#include "files.h"
#include "generateid.h"
#include "libraries.h"
#include "parse.h"

namespace msxml::detail {
namespace {

// ---------------------------------------------------------------- copies

void CdataToText(xmlNodePtr list)
{
    for (xmlNodePtr n = list; n != nullptr; n = n->next) {
        if (n->type == XML_CDATA_SECTION_NODE) {
            n->type = XML_TEXT_NODE;
            n->name = xmlStringText;
        } else if (n->type == XML_ELEMENT_NODE) {
            CdataToText(n->children);
        }
    }
}

// Joins each run of neighbouring text nodes into its first: what an entity reference stood for, and the text
// around it, is one text node to XPath (text() and its position), as it is in the document's text.
bool JoinNeighbouringText(xmlNodePtr list)
{
    for (xmlNodePtr n = list; n != nullptr; n = n->next) {
        if (n->type == XML_ELEMENT_NODE) {
            if (!JoinNeighbouringText(n->children)) return false;
            continue;
        }
        if (n->type != XML_TEXT_NODE || n->next == nullptr || n->next->type != XML_TEXT_NODE) continue;
        std::string text = n->content != nullptr ? reinterpret_cast<const char*>(n->content) : "";
        while (n->next != nullptr && n->next->type == XML_TEXT_NODE) {
            xmlNodePtr joined = n->next;
            if (joined->content != nullptr) text += reinterpret_cast<const char*>(joined->content);
            xmlUnlinkNode(joined);
            xmlFreeNode(joined);
        }
        if (text.size() > static_cast<size_t>(INT_MAX)) return false;
        xmlNodeSetContentLen(n, BAD_CAST text.data(), static_cast<int>(text.size()));
        if (n->content == nullptr && !text.empty()) return false;
    }
    return true;
}

// What XSLT reads of a copy: its entity references (expanded in from, the document it was copied from) replaced
// by what they stand for, CDATA sections as text when cdataAsText, and neighbouring text joined. false when memory
// runs out.
bool ReadyForXslt(xmlDocPtr copy, xmlDocPtr from, bool cdataAsText)
{
    if (!ExpandReferences(copy->children, from, copy)) return false;
    if (cdataAsText) CdataToText(copy->children);
    return JoinNeighbouringText(copy->children);
}

// ---------------------------------------------------------------- loader and security

// The directory that a stylesheet may read from while it is parsed and applied on this thread: its own
// directory, canonical; none when the stylesheet was not read from a file (nothing may be read then).
thread_local const std::filesystem::path* t_readRoot = nullptr;

// The canonical directory of a stylesheet's URL; empty when it was not read from a file.
std::filesystem::path ReadRootOf(const xmlChar* stylesheetUrl)
{
    std::string path = stylesheetUrl != nullptr ? reinterpret_cast<const char*>(stylesheetUrl) : "";
    if (path.empty() || path.find("://") != std::string::npos) return {};
    std::error_code error;
    std::filesystem::path directory = std::filesystem::canonical(std::filesystem::path(path).parent_path(), error);
    return error ? std::filesystem::path() : directory;
}

class ReadRootScope {
public:
    explicit ReadRootScope(const std::filesystem::path& root) { t_readRoot = root.empty() ? nullptr : &root; }
    ReadRootScope(const ReadRootScope&) = delete;
    ReadRootScope& operator=(const ReadRootScope&) = delete;
    ~ReadRootScope() { t_readRoot = nullptr; }
};

// True when path names a file inside the read root, links and ".." resolved.
bool InsideReadRoot(const char* path)
{
    if (path == nullptr || *path == 0 || t_readRoot == nullptr) return false;
    std::error_code error;
    std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
    if (error) return false;
    const std::filesystem::path& root = *t_readRoot;
    auto [rootEnd, targetAt] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
    return rootEnd == root.end() && targetAt != target.end();
}

// The file-read check of the security preferences: reads stay inside the stylesheet's directory.
int ReadInsideStylesheetDirectory(xsltSecurityPrefsPtr, xsltTransformContextPtr, const char* path)
{
    return InsideReadRoot(path) ? 1 : 0;
}

// Writes and network access are never allowed; file reads only when readFiles, and then inside the stylesheet's
// directory. The default preferences, which xsl:import and xsl:include meet, read; a transformation's, which
// document() meets, read only when the stylesheet allows document().
xsltSecurityPrefsPtr MakeSecurityPrefs(bool readFiles)
{
    xsltSecurityPrefsPtr prefs = xsltNewSecurityPrefs();
    if (prefs == nullptr) return nullptr;
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_READ_FILE,
                         readFiles ? ReadInsideStylesheetDirectory : xsltSecurityForbid);
    return prefs;
}

// The preferences of transformations, made once: [1] for stylesheets that may read with document(), [0] for the
// others. They are only read once made, by any number of transformations at once.
xsltSecurityPrefsPtr g_transformPrefs[2] = {nullptr, nullptr};

// Loads stylesheets (xsl:import, xsl:include) and document() sources: local files only, parsed like every document.
xmlDocPtr SafeLoader(const xmlChar* uri, xmlDictPtr dict, int, void* ctxt, xsltLoadType type)
{
    if (uri == nullptr) return nullptr;
    if (type == XSLT_LOAD_DOCUMENT && ctxt != nullptr) {
        auto tctxt = static_cast<xsltTransformContextPtr>(ctxt);
        if (tctxt->sec != nullptr && xsltCheckRead(static_cast<xsltSecurityPrefsPtr>(tctxt->sec), tctxt, uri) == 0) return nullptr;
    } else {
        xsltSecurityPrefsPtr sec = xsltGetDefaultSecurityPrefs();
        if (sec != nullptr && xsltCheckRead(sec, nullptr, uri) == 0) return nullptr;
    }
    std::string path;
    xmlURIPtr parsed = xmlParseURI(reinterpret_cast<const char*>(uri));
    if (parsed != nullptr) {
        bool local = parsed->scheme == nullptr || xmlStrcasecmp(BAD_CAST parsed->scheme, BAD_CAST "file") == 0;
        if (!local || (parsed->server != nullptr && parsed->server[0] != 0 &&
                       std::strcmp(parsed->server, "localhost") != 0)) {
            xmlFreeURI(parsed);
            CollectMessage(nullptr, "%s is not a local file\n", reinterpret_cast<const char*>(uri));
            return nullptr;
        }
        // A reference is a URI with or without its scheme: the file is its path, escapes decoded, without the
        // query or fragment.
        if (parsed->path != nullptr) path = parsed->path;
        xmlFreeURI(parsed);
    } else if (std::strstr(reinterpret_cast<const char*>(uri), "://") != nullptr) {
        return nullptr;
    }
    if (path.empty()) path = reinterpret_cast<const char*>(uri);
    if (!InsideReadRoot(path.c_str())) {
        CollectMessage(nullptr, "reading %s is not allowed\n", path.c_str());
        return nullptr;
    }
    std::string bytes;
    if (!ReadFileBytes(path, bytes)) {
        CollectMessage(nullptr, "cannot read %s\n", path.c_str());
        return nullptr;
    }
    ParseOutcome outcome = ParseBytes(bytes.data(), bytes.size(), reinterpret_cast<const char*>(uri), nullptr, true,
                                      type == XSLT_LOAD_STYLESHEET ? dict : nullptr);
    if (outcome.doc == nullptr) {
        CollectMessage(nullptr, "%s: %s\n", reinterpret_cast<const char*>(uri), outcome.reason.c_str());
        return nullptr;
    }
    if (!ReadyForXslt(outcome.doc, outcome.doc, type == XSLT_LOAD_STYLESHEET)) {
        xmlFreeDoc(outcome.doc);
        CollectMessage(nullptr, "%s: out of memory\n", reinterpret_cast<const char*>(uri));
        return nullptr;
    }
    return outcome.doc;
}

}  // namespace

void InitXslt()
{
    // libxslt's own start (its extension tables and the extension elements of its extras), which it would
    // otherwise leave to the first stylesheet compiled, on whatever thread compiles it.
    xsltInitGlobals();
    xsltInit();
    xsltSetGenericErrorFunc(nullptr, CollectMessage);
    xsltSetLoaderFunc(SafeLoader);
    xsltSetDefaultSecurityPrefs(MakeSecurityPrefs(true));
    g_transformPrefs[0] = MakeSecurityPrefs(false);
    g_transformPrefs[1] = MakeSecurityPrefs(true);
    // The msxsl extension namespace's node-set(), which stylesheets written for the DOM use.
    xsltRegisterExtModuleFunction(BAD_CAST "node-set", BAD_CAST "urn:schemas-microsoft-com:xslt", xsltFunctionNodeSet);
}

// ---------------------------------------------------------------- transformation

xmlDocPtr CopyForTransform(xmlNodePtr node)
{
    xmlDocPtr copy = nullptr;
    if (node->type == XML_DOCUMENT_NODE) {
        copy = xmlCopyDoc(reinterpret_cast<xmlDocPtr>(node), 1);
    } else {
        copy = xmlNewDoc(BAD_CAST "1.0");
        if (copy == nullptr) return nullptr;
        xmlNodePtr root = nullptr;
        if (node->type == XML_ELEMENT_NODE) {
            root = CopyNodeInto(node, copy, 1);
        } else {
            xmlChar* content = xmlNodeGetContent(node);
            root = xmlNewDocText(copy, content != nullptr ? content : BAD_CAST "");
            xmlFree(content);
        }
        if (root == nullptr) {
            xmlFreeDoc(copy);
            return nullptr;
        }
        xmlAddChild(reinterpret_cast<xmlNodePtr>(copy), root);
    }
    if (copy == nullptr) return nullptr;
    if (node->doc != nullptr && node->doc->URL != nullptr && copy->URL == nullptr) copy->URL = xmlStrdup(node->doc->URL);
    if (!ReadyForXslt(copy, node->doc, true)) {
        xmlFreeDoc(copy);
        return nullptr;
    }
    return copy;
}

namespace {

// Whether transformation contexts of a stylesheet can serve one source after another: nothing that a context
// computes from its source or keeps across a run may live in it. A stylesheet (with its imports) without global
// variables or parameters, keys and extension data qualifies; its contexts then hold only what the stylesheet and
// libxslt themselves need, and are made ready for the next source (ResetForSource).
bool ContextsReusable(xsltStylesheetPtr style)
{
    if (style->variables != nullptr || style->keys != nullptr || style->extInfos != nullptr) return false;
    for (xsltStylesheetPtr imported = style->imports; imported != nullptr; imported = imported->next)
        if (!ContextsReusable(imported)) return false;
    return true;
}

// A context that has served no source yet, or whose last source is gone: it reads doc now.
void ResetForSource(xsltTransformContextPtr ctxt, xmlDocPtr doc)
{
    ctxt->xpathCtxt->doc = doc;
    ctxt->document = xsltNewDocument(ctxt, doc);
    if (ctxt->document != nullptr) ctxt->document->main = 1;
    ctxt->state = XSLT_STATE_OK;
    ctxt->opCount = 0;
}

// Lets go of everything a context knew of its source (and of the documents that document() read for it): the
// source document is freed after the run, and the next run may place another one at the same address.
void ForgetSource(xsltTransformContextPtr ctxt)
{
    xsltFreeDocuments(ctxt);
    ctxt->docList = nullptr;
    ctxt->styleList = nullptr;
    ctxt->document = nullptr;
    ctxt->xpathCtxt->doc = nullptr;
    ctxt->xpathCtxt->node = nullptr;
    // What compiled patterns and instructions cached of the nodes they met.
    for (int i = 0; i < ctxt->extrasNr; ++i) {
        if (ctxt->extras[i].info != nullptr && ctxt->extras[i].deallocate != nullptr)
            ctxt->extras[i].deallocate(ctxt->extras[i].info);
        ctxt->extras[i].info = nullptr;
        ctxt->extras[i].val.ptr = nullptr;
    }
    ctxt->initialContextDoc = nullptr;
    ctxt->initialContextNode = nullptr;
    ctxt->node = nullptr;
    ctxt->inst = nullptr;
    ctxt->output = nullptr;
    ctxt->insert = nullptr;
    // The text node that the last run was appending to, and its buffer's size: that buffer was freed with the
    // last result, and a text node of the next one may get the same address.
    ctxt->lasttext = nullptr;
    ctxt->lasttsize = 0;
    ctxt->lasttuse = 0;
}

// A kept context stops being kept once its dictionary has grown this far (the names of many different sources).
constexpr size_t kMaxKeptDictionary = 20000;
// At most this many contexts wait for the next transformation with a stylesheet.
constexpr size_t kMaxKeptContexts = 16;

}  // namespace

class CompiledStylesheet {
public:
    CompiledStylesheet(xsltStylesheetPtr style, std::filesystem::path readRoot)
        : style(style), readRoot(std::move(readRoot)), reusable_(ContextsReusable(style))
    {
    }
    ~CompiledStylesheet()
    {
        for (xsltTransformContextPtr ctxt : idle_) xsltFreeTransformContext(ctxt);
        xsltFreeStylesheet(style);
    }
    CompiledStylesheet(const CompiledStylesheet&) = delete;
    CompiledStylesheet& operator=(const CompiledStylesheet&) = delete;

    // A context to apply the stylesheet to source with: one that a transformation before left, or a new one.
    // Setting a context up costs several times what applying a small stylesheet to a small source does.
    xsltTransformContextPtr TakeContext(xmlDocPtr source) const
    {
        if (reusable_) {
            std::lock_guard<std::mutex> guard(mutex_);
            if (!idle_.empty()) {
                xsltTransformContextPtr ctxt = idle_.back();
                idle_.pop_back();
                ResetForSource(ctxt, source);
                if (ctxt->document != nullptr) return ctxt;
                xsltFreeTransformContext(ctxt);
                return nullptr;
            }
        }
        return xsltNewTransformContext(style, source);
    }
    // Takes a context back after its run: kept for the next one when the run went through without a fault and
    // left nothing behind, else freed.
    void GiveBack(xsltTransformContextPtr ctxt, bool clean) const
    {
        if (ctxt == nullptr) return;
        const bool leftNothing =
            ctxt->state == XSLT_STATE_OK && ctxt->varsNr == 0 && ctxt->templNr == 0 && ctxt->localRVT == nullptr &&
            ctxt->tmpRVT == nullptr && ctxt->persistRVT == nullptr &&
            (ctxt->globalVars == nullptr || xmlHashSize(ctxt->globalVars) == 0) && ctxt->extInfos == nullptr &&
            ctxt->dict != nullptr && static_cast<size_t>(xmlDictSize(ctxt->dict)) <= kMaxKeptDictionary;
        if (reusable_ && clean && leftNothing) {
            ForgetSource(ctxt);
            std::lock_guard<std::mutex> guard(mutex_);
            if (idle_.size() < kMaxKeptContexts) {
                idle_.push_back(ctxt);
                return;
            }
        }
        xsltFreeTransformContext(ctxt);
    }

    const xsltStylesheetPtr style;  // owns the stylesheet's document
    // The directory it was read from, canonical as it was compiled (its imports came from there); empty when it
    // was not read from a file.
    const std::filesystem::path readRoot;

private:
    const bool reusable_;
    mutable std::mutex mutex_;
    mutable std::vector<xsltTransformContextPtr> idle_;
};

CompiledStylesheetPtr CompileStylesheet(xmlDocPtr stylesheet, std::string& reason)
{
    InitLibraries();
    StartCollectingMessages();
    std::filesystem::path root = ReadRootOf(stylesheet->URL);
    ReadRootScope readRoot(root);
    xsltStylesheetPtr style = xsltParseStylesheetDoc(stylesheet);
    if (style == nullptr) {
        xmlFreeDoc(stylesheet);
        reason = TrimEnd(Messages().empty() ? "the stylesheet is not valid XSLT" : Messages());
        return nullptr;
    }
    // The result is handed out as text: write it in UTF-8 whatever xsl:output names.
    if (style->encoding != nullptr) xmlFree(style->encoding);
    style->encoding = xmlStrdup(BAD_CAST "UTF-8");
    return std::make_shared<const CompiledStylesheet>(style, std::move(root));
}

bool Transform(xmlDocPtr source, const CompiledStylesheet& compiled, bool allowDocumentFunction, std::string& output,
               std::string& reason)
{
    InitLibraries();
    StartCollectingMessages();
    xsltStylesheetPtr style = compiled.style;
    ReadRootScope readRoot(compiled.readRoot);
    bool ok = false;
    xsltSecurityPrefsPtr prefs = g_transformPrefs[allowDocumentFunction ? 1 : 0];
    xsltTransformContextPtr ctxt = compiled.TakeContext(source);
    if (ctxt != nullptr && prefs != nullptr) {
        xsltSetCtxtSecurityPrefs(prefs, ctxt);
        xsltSetTransformErrorFunc(ctxt, nullptr, CollectMessage);
        const NodeIdsOfRun ids(ctxt, source);
        xmlDocPtr result = xsltApplyStylesheetUser(style, source, nullptr, nullptr, nullptr, ctxt);
        if (result != nullptr && ctxt->state != XSLT_STATE_ERROR && ctxt->state != XSLT_STATE_STOPPED) {
            xmlChar* text = nullptr;
            int length = 0;
            if (xsltSaveResultToString(&text, &length, result, style) == 0) {
                output.assign(text != nullptr ? reinterpret_cast<const char*>(text) : "", static_cast<size_t>(length));
                ok = true;
                // The text is handed out as UTF-16: its declaration names no encoding.
                if (output.rfind("<?xml", 0) == 0) {
                    auto end = output.find("?>");
                    auto enc = output.find(" encoding=\"UTF-8\"");
                    if (enc != std::string::npos && enc < end) output.erase(enc, std::strlen(" encoding=\"UTF-8\""));
                }
            }
            xmlFree(text);
        }
        if (!ok) reason = TrimEnd(Messages().empty() ? "the transformation failed" : Messages());
        if (result != nullptr) xmlFreeDoc(result);
    } else {
        reason = "out of memory";
    }
    // A run that reported anything (xsl:message, a recoverable fault) leaves its context to no other run.
    compiled.GiveBack(ctxt, ok && Messages().empty());
    xmlFreeDoc(source);
    return ok;
}

}  // namespace msxml::detail
