#include "libraries.h"

#include <libxml/catalog.h>
#include <libxml/parser.h>
#include <libxml/xmlIO.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "xslt.h"

namespace msxml::detail {
namespace {

thread_local std::string t_messages;

void IgnoreStructured(void*, xmlErrorPtr) {}

// No external entity, DTD or other resource is ever fetched by libxml2 itself.
xmlParserInputPtr RefuseExternalEntity(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

std::once_flag g_init;

}  // namespace

void CollectMessage(void*, const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (t_messages.size() < 8192) t_messages += buffer;
}

void StartCollectingMessages()
{
    t_messages.clear();
    // libxml2's error channels are per thread: a thread has libxml2's own, which write to the standard error, from
    // its first use of libxml2 (by whatever library) until it sets them.
    xmlSetGenericErrorFunc(nullptr, CollectMessage);
    xmlSetStructuredErrorFunc(nullptr, IgnoreStructured);
}

const std::string& Messages() { return t_messages; }

std::string TrimEnd(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

void InitLibraries()
{
    std::call_once(g_init, [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(RefuseExternalEntity);
        // A catalog would only resolve what is never loaded; a document's catalog processing instruction would
        // start the catalogs on the thread that parses it.
        xmlCatalogSetDefaults(XML_CATA_ALLOW_NONE);
        InitXslt();
    });
}

namespace {

// The libraries are set up as this library is loaded, before any thread of the process can use them.
[[gnu::constructor]] void InitLibrariesOnLoad() { InitLibraries(); }

}  // namespace

}  // namespace msxml::detail
