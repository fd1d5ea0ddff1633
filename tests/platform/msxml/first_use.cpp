// A process whose threads all use XML for the first time at once, for first_use_test.cpp, which runs it many
// times: under AddressSanitizer, whose leak check fails a run in which a library's global state was started on
// two threads at once (one start's tables lost).
//
//   msxml_first_use documents    threads make their first DOM documents, each a stylesheet with a catalog
//                                processing instruction and a source, and transform them, all at once
//   msxml_first_use libraries    the DOM library loaded through COM, no document made, which has started
//                                libxslt; threads then parse and compile a stylesheet with libxml2 and libxslt
//                                themselves, as another library of the process may, and apply it, all at once
//
// Prints what each thread made, a line a thread in the threads' order; exits 1 when a thread failed.
#include <libxml/parser.h>
#include <libxslt/extensions.h>
#include <libxslt/extra.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "atl/atlcomcli.h"
#include "com/activation.h"
#include "msxml/msxml.h"
#include "win/codepage.h"

namespace {

constexpr int kThreads = 8;

const char* const kStylesheet =
    "<?xml version=\"1.0\"?><?oasis-xml-catalog catalog=\"file:///nowhere/catalog.xml\"?>"
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:output method=\"text\"/>"
    "<xsl:template match=\"/\">first <xsl:value-of select=\"r\"/></xsl:template></xsl:stylesheet>";

std::string Source(int thread) { return "<r>" + std::to_string(thread) + "</r>"; }

ATL::CComPtr<IXMLDOMDocument2> Loaded(const std::string& xml)
{
    ATL::CComPtr<IXMLDOMDocument2> doc;
    if (CoCreateInstance(CLSID_DOMDocument40, nullptr, CLSCTX_INPROC_SERVER, IXMLDOMDocument2::kIID,
                         reinterpret_cast<void**>(&doc)) != S_OK)
        return nullptr;
    ATL::CComBSTR text(win::FromUtf8(xml));
    VARIANT_BOOL ok = VARIANT_FALSE;
    if (doc->loadXML(text, &ok) != S_OK || ok != VARIANT_TRUE) return nullptr;
    return doc;
}

std::string ThroughTheDom(int thread)
{
    ATL::CComPtr<IXMLDOMDocument2> stylesheet = Loaded(kStylesheet);
    ATL::CComPtr<IXMLDOMDocument2> source = Loaded(Source(thread));
    if (!stylesheet || !source) return "not loaded";
    ATL::CComBSTR out;
    if (source->transformNode(stylesheet, &out) != S_OK) return "not transformed";
    return win::ToUtf8(std::u16string_view(out.m_str, SysStringLen(out.m_str)));
}

xmlDocPtr Parsed(const std::string& xml)
{
    xmlParserCtxtPtr parser = xmlNewParserCtxt();
    if (parser == nullptr) return nullptr;
    xmlDocPtr doc = xmlCtxtReadMemory(parser, xml.data(), static_cast<int>(xml.size()), "first.xml", nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    xmlFreeParserCtxt(parser);
    return doc;
}

std::string ThroughTheLibraries(int thread)
{
    xmlDocPtr styleDoc = Parsed(kStylesheet);
    xsltStylesheetPtr style = styleDoc != nullptr ? xsltParseStylesheetDoc(styleDoc) : nullptr;
    if (style == nullptr) {
        xmlFreeDoc(styleDoc);
        return "not compiled";
    }
    std::string text = "not transformed";
    xmlDocPtr source = Parsed(Source(thread));
    xmlDocPtr result = source != nullptr ? xsltApplyStylesheet(style, source, nullptr) : nullptr;
    xmlChar* bytes = nullptr;
    int length = 0;
    if (result != nullptr && xsltSaveResultToString(&bytes, &length, result, style) == 0)
        text.assign(bytes != nullptr ? reinterpret_cast<const char*>(bytes) : "", static_cast<size_t>(length));
    xmlFree(bytes);
    xmlFreeDoc(result);
    xmlFreeDoc(source);
    xsltFreeStylesheet(style);
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc == 2 ? argv[1] : "";
    std::function<std::string(int)> work;
    ATL::CComPtr<IClassFactory> factory;  // keeps the DOM library loaded
    if (mode == "documents") {
        work = ThroughTheDom;
    } else if (mode == "libraries") {
        if (CoGetClassObject(CLSID_DOMDocument40, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::kIID,
                             reinterpret_cast<void**>(&factory)) != S_OK) {
            std::fputs("msxml_first_use: the DOM library does not load\n", stderr);
            return 1;
        }
        // libxslt's own start registers the extension elements of its extras: loading the library started it.
        if (xsltExtModuleElementLookup(BAD_CAST "debug", XSLT_LIBXSLT_NAMESPACE) == nullptr) {
            std::fputs("msxml_first_use: loading the DOM library did not start libxslt\n", stderr);
            return 1;
        }
        work = ThroughTheLibraries;
    } else {
        std::fputs("usage: msxml_first_use documents|libraries\n", stderr);
        return 2;
    }
    std::latch start(kThreads);
    std::vector<std::string> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            made[t] = work(t);
        });
    for (std::thread& thread : threads) thread.join();
    bool failed = false;
    for (int t = 0; t < kThreads; ++t) {
        std::printf("%s\n", made[t].c_str());
        failed = failed || made[t] != "first " + std::to_string(t);
    }
    return failed ? 1 : 0;
}
