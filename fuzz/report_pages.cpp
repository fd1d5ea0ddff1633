// A stored report file comes from anyone who may publish or upload a report:
// the input is the report's bytes, which drive the viewer page (desktop page
// 0) and the report's connection document (page 998), as the viewer asks for
// it, with a do-not-prompt SAP connection, as an HTML and as an XML page.
//
// Checked besides memory safety: a failed page writes nothing; page 998 that
// succeeds answers a well-formed document with the XML headers; page 0 that
// succeeds writes a page.
#include <cstddef>
#include <cstdint>

#include "DesktopPageFuzzing.h"

namespace {

LONG Report()
{
    static const LONG id = [] {
        DesktopServer& server = fuzzing::Server();
        const LONG report = server.AddReport(u"Fuzzed", "<OLAPApplication/>");
        reportserver::ObjectData object = *server.platform.Find(report);
        object.properties->Set(u"SI_AUTHENTICATION_TYPE", ATL::CComVariant(3));
        server.platform.Store(object);
        return report;
    }();
    return id;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzing::RunStoredDocumentPages(Report(), data, size);
    return 0;
}
