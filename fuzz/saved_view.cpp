// A saved view is stored by anyone who may view its report: the input is the
// view's bytes, a child of the sample report, which the viewer page (desktop
// page 0) merges with the report's connection and shows, as HTML and as XML,
// and which page 998 answers.
//
// Checked besides memory safety: a failed page writes nothing; page 998 that
// succeeds answers a well-formed document with the XML headers; page 0 that
// succeeds writes a page.
#include <cstddef>
#include <cstdint>

#include "DesktopPageFuzzing.h"

namespace {

LONG View()
{
    static const LONG id = [] {
        DesktopServer& server = fuzzing::Server();
        const LONG report =
            server.AddReport(u"Sales Overview", fuzzing::SourceFile("samples/reports/sales-overview.zqt"));
        return server.AddSavedView(report, u"EMEA", "<OLAPSavedView/>");
    }();
    return id;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzing::RunStoredDocumentPages(View(), data, size);
    return 0;
}
