/*
 * Wraps libxml2 and libxslt for the DOM objects. It sets the libraries up once per process, parses
 * bytes into a document while keeping the first fault and refusing entity references that would
 * expand too far, and maps paths to local files. It also serialises nodes and documents, builds a
 * node's text, selects nodes by XPath, and transforms with XSLT over copies prepared by
 * CopyForTransform. ParseBytes, SelectNodes and Transform call InitLibraries themselves. Two
 * per-thread values are shared: a message string that the error channels and SafeLoader append to
 * and Transform clears and reads, and the read root that ReadRootScope sets for one Transform and
 * the file checks consult.
 */
#include "xmlcore.h"

#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/uri.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <libxslt/documents.h>
#include <libxslt/extensions.h>
#include <libxslt/extra.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "win/codepage.h"
#include "win/paths.h"

namespace msxml::detail {
namespace {

// Messages of libxml2's and libxslt's generic error channels, collected per thread.
thread_local std::string t_messages;

// Each message is formatted into 1024 bytes, so a longer one is cut short. Messages are appended
// only while fewer than 8192 bytes are collected: at 8000 bytes a 500-byte message still goes in,
// making 8500, and the next one is dropped.
void CollectMessage(void*, const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (t_messages.size() < 8192) t_messages += buffer;
}

// Installed as the process-wide structured handler; whatever reaches it is dropped. Parse faults
// are caught per parser context by KeepFirstFault instead.
void IgnoreStructured(void*, xmlErrorPtr) {}

// Strips only trailing newlines, carriage returns and spaces, not tabs: "bad name\r\n" becomes
// "bad name".
std::string TrimEnd(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

// No external entity, DTD or other resource is ever fetched by libxml2 itself.
xmlParserInputPtr RefuseExternalEntity(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

// The four characters that XML counts as white space.
bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// ---------------------------------------------------------------- entity expansion limits

constexpr size_t kFixedExpansionAllowance = 10u * 1024u * 1024u;
// The expansion budget of a document is its size times this ratio plus the fixed allowance: a
// 1000-byte document may expand to 10,000 + 10,485,760 bytes of text.
constexpr size_t kExpansionRatio = 10;
// Bounds how deeply entity references may nest in counting, in CollectText and in
// ExpandEntityReferences; element nesting does not count toward it.
constexpr int kMaxEntityDepth = 40;

// Counts the bytes of text a tree would yield with every entity reference expanded, stopping at
// limit, and remembers the size of each entity so that a reference repeated many times is measured
// once.
struct ExpansionCounter {
    ExpansionCounter(xmlDocPtr d, size_t l) : doc(d), limit(l) {}
    xmlDocPtr doc;
    size_t limit;
    size_t total = 0;
    bool exceeded = false;
    std::map<xmlEntityPtr, size_t> sizes;

    // The test is written as total > limit - n so that total + n can never wrap. Once the limit is
    // passed, total stays pinned at limit and exceeded stays set: with limit 100 and total 90,
    // adding 20 trips it because 90 > 80.
    void Add(size_t n)
    {
        if (n > limit || total > limit - n) {
            exceeded = true;
            total = limit;
        } else {
            total += n;
        }
    }

    // Measures an entity with a fresh counter, so its size does not depend on how much the caller
    // has counted already. The memo is handed in and taken back, so entities met inside are
    // measured only once.
    size_t EntitySize(xmlEntityPtr ent, int depth)
    {
        auto found = sizes.find(ent);
        if (found != sizes.end()) return found->second;
        sizes[ent] = 0;  // a loop counts as nothing; libxml2 refuses loops anyway
        // The inner counter starts from zero with the same limit; its result is added to the outer
        // total by the caller.
        ExpansionCounter inner(doc, limit);
        inner.sizes = sizes;
        if (ent->children != nullptr)
            inner.List(ent->children, depth + 1);
        else if (ent->content != nullptr)
            inner.Add(std::strlen(reinterpret_cast<const char*>(ent->content)));
        sizes = std::move(inner.sizes);
        // An entity over the limit is recorded as limit + 1, so that every Add of it, now or from
        // a later reference, trips the caller's limit.
        size_t size = inner.exceeded ? limit + 1 : inner.total;
        sizes[ent] = size;
        return size;
    }

    // Walks a sibling list and everything below it. Only entering an entity raises depth; children
    // and attribute values are walked at the same depth. The walk stops as soon as the limit is
    // passed.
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
                // A reference whose name has no entity in the document adds nothing.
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

}  // namespace

// Keeps the low 16 bits of the libxml2 code under the 0xC00C0000 prefix: code 76 becomes
// 0xC00C004C.
LONG ErrorCodeOf(int libxmlCode) { return static_cast<LONG>(0xC00C0000u | (static_cast<unsigned>(libxmlCode) & 0xFFFFu)); }

// ---------------------------------------------------------------- XSLT loader and security

namespace {

// The directory that a stylesheet may read from while it is parsed and applied on this thread: its own
// directory, canonical; empty when the stylesheet was not read from a file (nothing may be read then).
thread_local std::filesystem::path t_readRoot;

// Sets the per-thread read root for as long as the scope lives. It is cleared first, so a
// stylesheet without a path, one with a "://" URL, or one whose directory cannot be made canonical
// leaves it empty, and then every file read is refused. The destructor clears it again, so later
// code on the thread has no root.
class ReadRootScope {
public:
    explicit ReadRootScope(const xmlChar* stylesheetUrl)
    {
        t_readRoot.clear();
        std::string path = stylesheetUrl != nullptr ? reinterpret_cast<const char*>(stylesheetUrl) : "";
        if (path.empty() || path.find("://") != std::string::npos) return;
        std::error_code error;
        // For "/data/xsl/main.xsl" the root becomes the canonical form of "/data/xsl".
        std::filesystem::path directory = std::filesystem::canonical(std::filesystem::path(path).parent_path(), error);
        if (!error) t_readRoot = std::move(directory);
    }
    ReadRootScope(const ReadRootScope&) = delete;
    ReadRootScope& operator=(const ReadRootScope&) = delete;
    ~ReadRootScope() { t_readRoot.clear(); }
};

// True when path names a file inside the read root, links and ".." resolved.
bool InsideReadRoot(const char* path)
{
    if (path == nullptr || *path == 0 || t_readRoot.empty()) return false;
    std::error_code error;
    // weakly_canonical resolves links and ".." in the part of the path that exists and normalises
    // the rest without touching the disk.
    std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
    if (error) return false;
    // The comparison goes by path component, not by character, so "/data/xsl2/a.xml" is outside
    // "/data/xsl". The target must also have at least one component beyond the root, so the root
    // directory itself is refused.
    auto [rootEnd, targetAt] = std::mismatch(t_readRoot.begin(), t_readRoot.end(), target.begin(), target.end());
    return rootEnd == t_readRoot.end() && targetAt != target.end();
}

// The file-read check of the security preferences: reads stay inside the stylesheet's directory.
int ReadInsideStylesheetDirectory(xsltSecurityPrefsPtr, xsltTransformContextPtr, const char* path)
{
    // Returns libxslt's convention for a check: 1 allows the read, 0 refuses it.
    return InsideReadRoot(path) ? 1 : 0;
}

// Writes and network access are never allowed; file reads (xsl:import, xsl:include and, when allowed, document())
// only inside the stylesheet's directory.
xsltSecurityPrefsPtr MakeSecurityPrefs(bool allowDocumentFunction)
{
    // The caller owns the result: Transform frees its own, while the one installed as the default
    // in InitLibraries lives for the rest of the process. When document() is not allowed, every
    // file read through these preferences is refused.
    xsltSecurityPrefsPtr prefs = xsltNewSecurityPrefs();
    if (prefs == nullptr) return nullptr;
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_READ_FILE,
                         allowDocumentFunction ? ReadInsideStylesheetDirectory : xsltSecurityForbid);
    return prefs;
}

void ExpandEntityReferences(xmlDocPtr doc, xmlNodePtr list, int depth);
void CdataToText(xmlNodePtr list);

// Loads stylesheets (xsl:import, xsl:include) and document() sources: local files only, parsed like every document.
xmlDocPtr SafeLoader(const xmlChar* uri, xmlDictPtr dict, int, void* ctxt, xsltLoadType type)
{
    if (uri == nullptr) return nullptr;
    // document() loads are checked against the transformation's own preferences, so they fail when
    // Transform was told not to allow document(). Imports, includes and loads without a context
    // are checked against the process default, which allows reads inside the read root.
    if (type == XSLT_LOAD_DOCUMENT && ctxt != nullptr) {
        auto tctxt = static_cast<xsltTransformContextPtr>(ctxt);
        if (tctxt->sec != nullptr && xsltCheckRead(static_cast<xsltSecurityPrefsPtr>(tctxt->sec), tctxt, uri) == 0) return nullptr;
    } else {
        xsltSecurityPrefsPtr sec = xsltGetDefaultSecurityPrefs();
        if (sec != nullptr && xsltCheckRead(sec, nullptr, uri) == 0) return nullptr;
    }
    std::string path;
    // A file URL counts as local only when its server part is empty or "localhost". Only a URL
    // that names a scheme gives its parsed path; for a plain path the text of uri is used as
    // written.
    xmlURIPtr parsed = xmlParseURI(reinterpret_cast<const char*>(uri));
    if (parsed != nullptr) {
        bool local = parsed->scheme == nullptr || xmlStrcasecmp(BAD_CAST parsed->scheme, BAD_CAST "file") == 0;
        if (!local || (parsed->server != nullptr && parsed->server[0] != 0 &&
                       std::strcmp(parsed->server, "localhost") != 0)) {
            xmlFreeURI(parsed);
            CollectMessage(nullptr, "%s is not a local file\n", reinterpret_cast<const char*>(uri));
            return nullptr;
        }
        if (parsed->scheme != nullptr && parsed->path != nullptr) path = parsed->path;
        xmlFreeURI(parsed);
    } else if (std::strstr(reinterpret_cast<const char*>(uri), "://") != nullptr) {
        return nullptr;
    }
    if (path.empty()) path = reinterpret_cast<const char*>(uri);
    // The path that will actually be opened is checked against the read root here, whatever the
    // security callback decided above.
    if (!InsideReadRoot(path.c_str())) {
        CollectMessage(nullptr, "reading %s is not allowed\n", path.c_str());
        return nullptr;
    }
    std::string bytes;
    if (!ReadFileBytes(path, bytes)) {
        CollectMessage(nullptr, "cannot read %s\n", path.c_str());
        return nullptr;
    }
    // White space is preserved. Imported stylesheets are parsed with libxslt's dictionary so their
    // names come from it; document() sources get a dictionary of their own.
    ParseOutcome outcome = ParseBytes(bytes.data(), bytes.size(), reinterpret_cast<const char*>(uri), nullptr, true,
                                      type == XSLT_LOAD_STYLESHEET ? dict : nullptr);
    if (outcome.doc == nullptr) {
        CollectMessage(nullptr, "%s: %s\n", reinterpret_cast<const char*>(uri), outcome.reason.c_str());
        return nullptr;
    }
    // Prepared like the documents from CopyForTransform: references expanded always, CDATA turned
    // to text only in stylesheets.
    ExpandEntityReferences(outcome.doc, outcome.doc->children, 0);
    if (type == XSLT_LOAD_STYLESHEET) CdataToText(outcome.doc->children);
    return outcome.doc;
}

std::once_flag g_init;

}  // namespace

// Runs its body once per process, even when several threads call it at once. The entity loader,
// error handlers, XSLT loader and default security preferences it installs are process-wide, so
// every load that libxml2 or libxslt makes anywhere in the process goes through them.
void InitLibraries()
{
    std::call_once(g_init, [] {
        xmlInitParser();
        // Every external entity or DTD that libxml2 would load is answered with null, so nothing
        // is fetched.
        xmlSetExternalEntityLoader(RefuseExternalEntity);
        xmlSetGenericErrorFunc(nullptr, CollectMessage);
        xmlSetStructuredErrorFunc(nullptr, IgnoreStructured);
        xsltSetGenericErrorFunc(nullptr, CollectMessage);
        xsltSetLoaderFunc(SafeLoader);
        xsltSetDefaultSecurityPrefs(MakeSecurityPrefs(true));
        // The msxsl extension namespace's node-set(), which stylesheets written for the DOM use.
        xsltRegisterExtModuleFunction(BAD_CAST "node-set", BAD_CAST "urn:schemas-microsoft-com:xslt",
                                      xsltFunctionNodeSet);
    });
}

// ---------------------------------------------------------------- parsing

namespace {

// The first fault the parser meets, with its place: libxml2 goes on after a fault and ends with a later one
// ("premature end of data"), which says nothing about the document.
struct FirstFault {
    // Set by the first fault only; later faults leave every field as it is.
    bool seen = false;
    int code = 0;
    std::string reason;
    std::string srcText;
    LONG line = 0;
    LONG linepos = 0;
    LONG filepos = 0;
};

// The code takes userData as the parser context, whose _private points at the FirstFault record of
// ParseBytes. Warnings and any fault after the first are ignored. Line and column come from the
// error; the byte offset and the source line come from the input buffer at the moment of the
// fault.
void KeepFirstFault(void* userData, xmlErrorPtr error)
{
    auto ctxt = static_cast<xmlParserCtxtPtr>(userData);
    auto fault = static_cast<FirstFault*>(ctxt->_private);
    if (fault == nullptr || fault->seen || error == nullptr || error->level < XML_ERR_ERROR) return;
    fault->seen = true;
    fault->code = error->code;
    fault->reason = TrimEnd(error->message != nullptr ? error->message : "the document is not well-formed");
    fault->line = error->line;
    fault->linepos = error->int2;
    if (xmlParserInputPtr input = ctxt->input; input != nullptr && input->base != nullptr && input->cur != nullptr) {
        // The byte offset is the bytes already consumed before the current buffer plus the
        // position within it.
        fault->filepos = static_cast<LONG>(input->consumed + static_cast<unsigned long>(input->cur - input->base));
        // The line around the fault, as far as it was read.
        const xmlChar* start = input->cur;
        while (start > input->base && start[-1] != '\n' && input->cur - start < 200) --start;
        // The excerpt reaches back to the previous newline and forward to the next newline,
        // carriage return or NUL, at most 200 bytes each way, and only over text already in the
        // buffer.
        const xmlChar* end = input->cur;
        while (end < input->end && *end != '\n' && *end != '\r' && *end != 0 && end - input->cur < 200) ++end;
        fault->srcText.assign(reinterpret_cast<const char*>(start), static_cast<size_t>(end - start));
    }
}

}  // namespace

// The caller owns the returned document. On failure doc is null and errorCode and reason say why;
// when the parser reported a fault, its place and source line are filled in too.
ParseOutcome ParseBytes(const char* data, size_t size, const char* url, const char* encoding, bool preserveWhiteSpace,
                        xmlDictPtr dict, int extraOptions)
{
    InitLibraries();
    ParseOutcome out;
    // xmlCtxtReadMemory takes its size as an int, so anything larger is refused before parsing.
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
    // The caller's dictionary replaces the context's own; the extra reference keeps it alive after
    // the context is freed.
    if (dict != nullptr) {
        xmlDictFree(ctxt->dict);
        ctxt->dict = dict;
        xmlDictReference(dict);
    }
    FirstFault fault;
    // Links the fault record to KeepFirstFault. The record lives in this frame, and the context is
    // freed on every return path before the frame goes.
    ctxt->_private = &fault;
    ctxt->sax->serror = KeepFirstFault;
    // Never XML_PARSE_NOENT, XML_PARSE_DTDLOAD, XML_PARSE_DTDVALID or XML_PARSE_HUGE.
    int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | extraOptions;
    // Without preserveWhiteSpace, libxml2 drops the text nodes it judges to be blank.
    if (!preserveWhiteSpace) options |= XML_PARSE_NOBLANKS;
    // An empty input passes "" rather than data, so a null pointer is never handed to libxml2.
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, size == 0 ? "" : data, static_cast<int>(size), url, encoding, options);
    // A document counts only if it is well formed and has a root element. Input with no root and
    // no recorded fault, such as empty or comment-only text, is reported as an empty document.
    if (doc == nullptr || !ctxt->wellFormed || xmlDocGetRootElement(doc) == nullptr) {
        if (fault.seen) {
            out.errorCode = ErrorCodeOf(fault.code);
            out.reason = std::move(fault.reason);
            out.srcText = std::move(fault.srcText);
            out.line = fault.line;
            out.linepos = fault.linepos;
            out.filepos = fault.filepos;
        } else {
            out.errorCode = ErrorCodeOf(XML_ERR_DOCUMENT_EMPTY);
            out.reason = "the document is empty";
        }
        if (doc != nullptr) xmlFreeDoc(doc);
        xmlFreeParserCtxt(ctxt);
        return out;
    }
    xmlFreeParserCtxt(ctxt);
    // Internal entities stay references; refuse a document whose references would expand far beyond its size.
    ExpansionCounter counter(doc, size * kExpansionRatio + kFixedExpansionAllowance);
    counter.List(doc->children, 0);
    if (counter.exceeded) {
        xmlFreeDoc(doc);
        out.errorCode = kErrorExpansion;
        out.reason = "entity references expand beyond the allowed size";
        return out;
    }
    // libxml2 leaves standalone at -1 only when the input had no XML declaration.
    out.hadDeclaration = doc->standalone != -1;
    out.doc = doc;
    return out;
}

// Reads the whole file in binary. It returns false when the file cannot be opened or a read fails;
// out is changed only on success.
bool ReadFileBytes(const std::string& nativePath, std::string& out)
{
    std::ifstream in(nativePath, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return false;
    out = std::move(buffer).str();
    return true;
}

bool ResolveLocalPath(std::u16string_view path, std::string& native, std::string& reason)
{
    std::string utf8 = win::ToUtf8(path);
    auto schemeEnd = utf8.find("://");
    if (schemeEnd != std::string::npos) {
        std::string scheme = utf8.substr(0, schemeEnd);
        for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (scheme != "file") {
            reason = "network access is not allowed: " + utf8;
            return false;
        }
        std::string rest = utf8.substr(schemeEnd + 3);
        if (!rest.empty() && rest[0] != '/') {
            // file://host/path or file://C:/path
            if (rest.size() > 1 && rest[1] == ':') {
                auto mapped = win::paths::ToNative(rest);
                if (!mapped) {
                    reason = "the drive of " + utf8 + " is not mapped";
                    return false;
                }
                native = *mapped;
                return true;
            }
            if (rest.rfind("localhost/", 0) != 0) {
                reason = "network access is not allowed: " + utf8;
                return false;
            }
            // "localhost/" is 10 characters, so substr(9) keeps its slash: "localhost/dir/a.xml"
            // becomes "/dir/a.xml".
            rest = rest.substr(9);
        }
        char* unescaped = xmlURIUnescapeString(rest.c_str(), 0, nullptr);
        native = unescaped != nullptr ? unescaped : rest;
        xmlFree(unescaped);
        // file:///C:/dir/file
        if (native.size() > 2 && native[0] == '/' && native[2] == ':') {
            auto mapped = win::paths::ToNative(native.substr(1));
            if (!mapped) {
                reason = "the drive of " + utf8 + " is not mapped";
                return false;
            }
            native = *mapped;
        }
        return true;
    }
    if (utf8.rfind("\\\\", 0) == 0) {
        reason = "network access is not allowed: " + utf8;
        return false;
    }
    // A path whose drive has no native mapping is refused.
    auto mapped = win::paths::ToNative(path);
    if (!mapped) {
        reason = "the path " + utf8 + " has no mapped drive";
        return false;
    }
    native = *mapped;
    return true;
}

// ---------------------------------------------------------------- serialisation

namespace {

// Saves one node and its subtree as UTF-8 without a declaration, or returns empty text when no
// buffer can be made. The document's encoding field is set to UTF-8 for the span of the call and
// then restored, and the temporary string is freed.
std::string SaveTree(xmlNodePtr node)
{
    xmlBufferPtr buffer = xmlBufferCreate();
    if (buffer == nullptr) return {};
    xmlDocPtr doc = node->doc;
    // Attribute values of a document without a declared encoding would otherwise get character references.
    const xmlChar* savedEncoding = nullptr;
    xmlChar* utf8 = nullptr;
    if (doc != nullptr) {
        savedEncoding = doc->encoding;
        utf8 = xmlStrdup(BAD_CAST "UTF-8");
        doc->encoding = utf8;
    }
    // XML_SAVE_AS_XML makes libxml2 write XML syntax whatever kind of document holds the node.
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_AS_XML);
    if (save != nullptr) {
        xmlSaveTree(save, node);
        xmlSaveClose(save);
    }
    if (doc != nullptr) {
        doc->encoding = savedEncoding;
        xmlFree(utf8);
    }
    std::string text(reinterpret_cast<const char*>(xmlBufferContent(buffer)), static_cast<size_t>(xmlBufferLength(buffer)));
    xmlBufferFree(buffer);
    return text;
}

}  // namespace

// A document node goes through SerializeDocument without a declaration. For an attribute, libxml2
// writes a leading space, which is dropped: ` a="1"` becomes `a="1"`.
std::string SerializeNode(xmlNodePtr node)
{
    if (node == nullptr) return {};
    if (node->type == XML_DOCUMENT_NODE) return SerializeDocument(reinterpret_cast<xmlDocPtr>(node), false, false);
    std::string text = SaveTree(node);
    if (node->type == XML_ATTRIBUTE_NODE && !text.empty() && text[0] == ' ') text.erase(0, 1);
    return text;
}

// Each top-level child is followed by CRLF. A document with standalone 1 and the root <r/>, asked
// for a declaration without an encoding, gives `<?xml version="1.0"
// standalone="yes"?>\r\n<r/>\r\n`. A standalone value other than 0 or 1 adds nothing.
std::string SerializeDocument(xmlDocPtr doc, bool withDeclaration, bool encodingUtf8)
{
    std::string text;
    if (withDeclaration) {
        text = "<?xml version=\"1.0\"";
        if (encodingUtf8) text += " encoding=\"UTF-8\"";
        if (doc->standalone == 1) text += " standalone=\"yes\"";
        if (doc->standalone == 0) text += " standalone=\"no\"";
        text += "?>\r\n";
    }
    for (xmlNodePtr child = doc->children; child != nullptr; child = child->next) {
        text += SaveTree(child);
        text += "\r\n";
    }
    return text;
}

// ---------------------------------------------------------------- text

namespace {

// Gathers the text and CDATA contents below list in document order. Each entity reference is
// replaced by the entity's content, one level deeper. Comments and processing instructions add
// nothing.
void CollectText(xmlDocPtr doc, xmlNodePtr list, std::vector<std::string>& pieces, int depth)
{
    if (depth > kMaxEntityDepth) return;
    for (xmlNodePtr n = list; n != nullptr; n = n->next) {
        switch (n->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            if (n->content != nullptr) pieces.emplace_back(reinterpret_cast<const char*>(n->content));
            break;
        case XML_ELEMENT_NODE:
        case XML_DOCUMENT_NODE:
            CollectText(doc, n->children, pieces, depth);
            break;
        case XML_ENTITY_REF_NODE: {
            xmlEntityPtr ent = doc != nullptr ? xmlGetDocEntity(doc, n->name) : nullptr;
            if (ent == nullptr) break;
            if (ent->children != nullptr)
                CollectText(doc, ent->children, pieces, depth + 1);
            else if (ent->content != nullptr)
                pieces.emplace_back(reinterpret_cast<const char*>(ent->content));
            break;
        }
        default:
            break;
        }
    }
}

}  // namespace

// Attributes, text, CDATA, comments and processing instructions give their content, and only text
// nodes are trimmed of white space. Other nodes join their collected pieces: each piece is
// trimmed, and one space goes between two non-empty pieces when white space separated them. So "a
// " and "b" give "a b", "a" and "b" give "ab", and "a", "  ", "b" give "a b".
std::string NodeText(xmlNodePtr node)
{
    if (node == nullptr) return {};
    switch (node->type) {
    case XML_ATTRIBUTE_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE: {
        xmlChar* content = xmlNodeGetContent(node);
        std::string text = content != nullptr ? reinterpret_cast<const char*>(content) : "";
        xmlFree(content);
        if (node->type == XML_TEXT_NODE) {
            size_t b = 0, e = text.size();
            while (b < e && IsWhite(text[b])) ++b;
            while (e > b && IsWhite(text[e - 1])) --e;
            text = text.substr(b, e - b);
        }
        return text;
    }
    default:
        break;
    }
    std::vector<std::string> pieces;
    if (node->type == XML_ENTITY_REF_NODE) {
        // A shallow copy on the stack with next cut off lets CollectText treat the reference on
        // its own, without walking on to its siblings.
        xmlNode copy = *node;
        copy.next = nullptr;
        CollectText(node->doc, &copy, pieces, 0);
    } else {
        CollectText(node->doc, node->children, pieces, 0);
    }
    std::string result;
    bool pendingSpace = false;
    for (auto& p : pieces) {
        size_t b = 0, e = p.size();
        while (b < e && IsWhite(p[b])) ++b;
        while (e > b && IsWhite(p[e - 1])) --e;
        if (b == e) {
            if (!p.empty()) pendingSpace = true;
            continue;
        }
        // A space is owed when the previous piece ended in white space, when a whitespace-only
        // piece came between, or when this piece starts with white space; never before the first
        // text.
        if (!result.empty() && (pendingSpace || b > 0)) result += ' ';
        result.append(p, b, e - b);
        pendingSpace = e < p.size();
    }
    return result;
}

// ---------------------------------------------------------------- copies for XSLT

namespace {

// Replaces each reference to an internal general entity with a copy of the entity's content,
// linked in its place, and expands references inside that copy one level deeper. Other references,
// and those beyond kMaxEntityDepth, stay as they are. An attribute value that holds a reference is
// flattened into one text node.
void ExpandEntityReferences(xmlDocPtr doc, xmlNodePtr list, int depth)
{
    xmlNodePtr n = list;
    while (n != nullptr) {
        // Taken before n can be freed and replaced.
        xmlNodePtr next = n->next;
        if (n->type == XML_ENTITY_REF_NODE && depth < kMaxEntityDepth) {
            xmlEntityPtr ent = xmlGetDocEntity(doc, n->name);
            xmlNodePtr replacement = nullptr;
            if (ent != nullptr && ent->etype == XML_INTERNAL_GENERAL_ENTITY) {
                if (ent->children != nullptr)
                    replacement = xmlDocCopyNodeList(doc, ent->children);
                else if (ent->content != nullptr)
                    replacement = xmlNewDocText(doc, ent->content);
            }
            if (replacement != nullptr) {
                // Link the replacement list in place of the reference, without merging text nodes.
                xmlNodePtr first = replacement, last = replacement;
                // Every node of the replacement takes the reference's parent; last ends up as the
                // tail used to relink the siblings after it.
                for (xmlNodePtr r = replacement; r != nullptr; r = r->next) {
                    r->parent = n->parent;
                    last = r;
                }
                first->prev = n->prev;
                last->next = n->next;
                if (n->prev != nullptr) n->prev->next = first;
                else if (n->parent != nullptr) n->parent->children = first;
                if (n->next != nullptr) n->next->prev = last;
                else if (n->parent != nullptr) n->parent->last = last;
                n->prev = n->next = nullptr;
                n->parent = nullptr;
                // The reference is unlinked completely before it is freed, so freeing it touches
                // none of its former neighbours.
                xmlFreeNode(n);
                // The replacement may hold references of its own.
                ExpandEntityReferences(doc, first, depth + 1);
                // Walk on after the replacement.
                n = last->next;
                continue;
            }
        } else if (n->type == XML_ELEMENT_NODE) {
            for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next) {
                bool hasReference = false;
                for (xmlNodePtr c = a->children; c != nullptr; c = c->next)
                    if (c->type == XML_ENTITY_REF_NODE) hasReference = true;
                if (hasReference) {
                    // With its last argument set to 1, xmlNodeListGetString writes the entities'
                    // content instead of the references, so the value becomes plain text.
                    xmlChar* value = xmlNodeListGetString(doc, a->children, 1);
                    xmlFreeNodeList(a->children);
                    a->children = a->last = nullptr;
                    xmlNodePtr text = xmlNewDocText(doc, value != nullptr ? value : BAD_CAST "");
                    xmlFree(value);
                    if (text != nullptr) {
                        text->parent = reinterpret_cast<xmlNodePtr>(a);
                        a->children = a->last = text;
                    }
                }
            }
            // Element content is walked at the same depth; only entering an entity's content goes
            // deeper.
            ExpandEntityReferences(doc, n->children, depth);
        }
        n = next;
    }
}

// Turns CDATA sections below elements into ordinary text nodes in place, by changing their type
// and name, so the transformation sees them as plain text.
void CdataToText(xmlNodePtr list)
{
    for (xmlNodePtr n = list; n != nullptr; n = n->next) {
        if (n->type == XML_CDATA_SECTION_NODE) {
            n->type = XML_TEXT_NODE;
            // The shared name libxml2 gives to text nodes.
            n->name = xmlStringText;
        } else if (n->type == XML_ELEMENT_NODE) {
            CdataToText(n->children);
        }
    }
}

}  // namespace

// Builds a new document that the caller owns: a deep copy of a document, an element copied as the
// root of a new document, or, for any other node, a document that holds just a text node with its
// content. Entity references are expanded and CDATA becomes text.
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
            root = xmlDocCopyNode(node, copy, 1);
        } else {
            xmlChar* content = xmlNodeGetContent(node);
            root = xmlNewDocText(copy, content != nullptr ? content : BAD_CAST "");
            xmlFree(content);
        }
        if (root != nullptr) xmlAddChild(reinterpret_cast<xmlNodePtr>(copy), root);
    }
    if (copy == nullptr) return nullptr;
    // The source's URL is carried over, so a stylesheet made from the copy still finds its
    // directory through ReadRootScope.
    if (node->doc != nullptr && node->doc->URL != nullptr && copy->URL == nullptr) copy->URL = xmlStrdup(node->doc->URL);
    ExpandEntityReferences(copy, copy->children, 0);
    CdataToText(copy->children);
    return copy;
}

// ---------------------------------------------------------------- XPath

namespace {
// Keeps only the first message of an evaluation; later ones are dropped.
void CollectXPathError(void* userData, xmlErrorPtr error)
{
    auto reason = static_cast<std::string*>(userData);
    if (reason->empty() && error != nullptr && error->message != nullptr) *reason = TrimEnd(error->message);
}
}  // namespace

// Evaluates expression with context as the context node. Only a node-set result succeeds, and an
// empty node-set gives true with an empty out. The nodes returned point into doc.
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
                // Namespace entries in a node-set are xmlNs records rather than nodes, so they are
                // left out.
                if (n != nullptr && n->type != XML_NAMESPACE_DECL) out.push_back(n);
            }
        }
    }
    if (result != nullptr) xmlXPathFreeObject(result);
    xmlXPathFreeContext(ctx);
    return ok;
}

// ---------------------------------------------------------------- XSLT

bool Transform(xmlDocPtr source, xmlDocPtr stylesheet, bool allowDocumentFunction, std::string& output,
               std::string& reason)
{
    // Takes ownership of source and stylesheet and frees both on every path. On success output
    // holds the serialised result; on failure reason holds the collected messages or a fixed text.
    InitLibraries();
    // Cleared so that reason carries only this transformation's messages.
    t_messages.clear();
    // The stylesheet's own URL sets the directory that imports, includes and document() may read
    // from during both parsing and applying.
    ReadRootScope readRoot(stylesheet->URL);
    // On success the parsed stylesheet owns the document and xsltFreeStylesheet frees it later; on
    // failure it is freed here.
    xsltStylesheetPtr style = xsltParseStylesheetDoc(stylesheet);
    if (style == nullptr) {
        xmlFreeDoc(stylesheet);
        xmlFreeDoc(source);
        reason = TrimEnd(t_messages.empty() ? "the stylesheet is not valid XSLT" : t_messages);
        return false;
    }
    // The result is handed out as text: write it in UTF-8 whatever xsl:output names.
    if (style->encoding != nullptr) xmlFree(style->encoding);
    // Whatever encoding xsl:output names, the result is written as UTF-8 so output is always UTF-8
    // text.
    style->encoding = xmlStrdup(BAD_CAST "UTF-8");

    bool ok = false;
    // These preferences apply to this transformation only; without allowDocumentFunction they
    // refuse every file read, so document() loads fail in SafeLoader.
    xsltSecurityPrefsPtr prefs = MakeSecurityPrefs(allowDocumentFunction);
    xsltTransformContextPtr ctxt = xsltNewTransformContext(style, source);
    if (ctxt != nullptr && prefs != nullptr) {
        xsltSetCtxtSecurityPrefs(prefs, ctxt);
        xsltSetTransformErrorFunc(ctxt, nullptr, CollectMessage);
        xmlDocPtr result = xsltApplyStylesheetUser(style, source, nullptr, nullptr, nullptr, ctxt);
        // A result counts only when the transformation did not end in an error or stop, as
        // xsl:message with terminate does.
        if (result != nullptr && ctxt->state != XSLT_STATE_ERROR && ctxt->state != XSLT_STATE_STOPPED) {
            xmlChar* text = nullptr;
            int length = 0;
            // xsltSaveResultToString returns 0 on success and gives the length in bytes.
            if (xsltSaveResultToString(&text, &length, result, style) == 0) {
                output.assign(text != nullptr ? reinterpret_cast<const char*>(text) : "", static_cast<size_t>(length));
                ok = true;
                // The text is handed out as UTF-16: its declaration names no encoding.
                if (output.rfind("<?xml", 0) == 0) {
                    // Only an encoding attribute inside the leading declaration is removed: `<?xml
                    // version="1.0" encoding="UTF-8"?><r/>` becomes `<?xml version="1.0"?><r/>`.
                    auto end = output.find("?>");
                    auto enc = output.find(" encoding=\"UTF-8\"");
                    if (enc != std::string::npos && enc < end) output.erase(enc, std::strlen(" encoding=\"UTF-8\""));
                }
            }
            xmlFree(text);
        }
        if (!ok) reason = TrimEnd(t_messages.empty() ? "the transformation failed" : t_messages);
        if (result != nullptr) xmlFreeDoc(result);
    } else {
        reason = "out of memory";
    }
    // The transform context goes before the stylesheet it was made from, and the source is freed
    // last.
    if (ctxt != nullptr) xsltFreeTransformContext(ctxt);
    if (prefs != nullptr) xsltFreeSecurityPrefs(prefs);
    xsltFreeStylesheet(style);
    xmlFreeDoc(source);
    return ok;
}

}  // namespace msxml::detail
