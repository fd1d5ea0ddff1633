#include "libraries.h"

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

void ClearMessages() { t_messages.clear(); }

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
        xmlSetGenericErrorFunc(nullptr, CollectMessage);
        xmlSetStructuredErrorFunc(nullptr, IgnoreStructured);
        InitXslt();
    });
}

}  // namespace msxml::detail
