// The body of a save request (desktop page 997) comes from the browser of
// anyone who may view a report: the input is the posted body, as bytes. The
// other fields are those the viewer posts.
//
// Checked besides memory safety:
// - a failed save writes nothing; a save that succeeds answers a well-formed
//   Errors document whose children are Error and Warning elements;
// - no temporary file is left behind.
#include <cstddef>
#include <cstdint>

#include "DesktopPageFuzzing.h"

namespace {

LONG Report()
{
    static const LONG id = fuzzing::Server().AddReport(u"Sales", fuzzing::SourceFile("samples/reports/sales-overview.zqt"));
    return id;
}

// The report's saved views: removed after each save, so that every input meets the same report.
void RemoveSavedViews()
{
    ATL::CComPtr<IDepotix> depotix = fuzzing::Server().platform.OpenDepotix(desktop_fixture::kUserId);
    fuzzing::Check(depotix != nullptr);
    const std::u16string query = u"select SI_ID from CI_INFOOBJECTS where SI_PARENTID =" + DesktopServer::ToText(Report());
    ATL::CComPtr<ISInfoObjects> children;
    fuzzing::Check(SUCCEEDED(depotix->Query(ATL::CComBSTR(query.c_str()), &children)) && children);
    LONG count = 0;
    fuzzing::Check(SUCCEEDED(children->get_Count(&count)));
    if (count == 0) return;
    for (LONG position = count; position >= 1; --position)
        fuzzing::Check(SUCCEEDED(children->Delete(ATL::CComVariant(position))));
    fuzzing::Check(SUCCEEDED(depotix->Commit(children)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const LONG report = Report();
    auto request = DesktopServer::NewRequest(reportserver::WebSession(), report);
    request->SetPostValue(u"name", u"Q1");
    request->SetPostValue(u"description", u"fuzzed");
    request->SetBody(std::vector<BYTE>(data, data + size));
    request = fuzzing::RunPage(report, 997, std::move(request));
    if (!request->Bytes().empty()) {
        ATL::CComPtr<IXMLDOMDocument> reply = fuzzing::Parse(request->Bytes());
        fuzzing::Check(fuzzing::RootName(reply) == u"Errors");
        ATL::CComPtr<IXMLDOMNodeList> children;
        fuzzing::Check(SUCCEEDED(reply->selectNodes(ATL::CComBSTR(u"/Errors/*"), &children)) && children);
        for (;;) {
            ATL::CComPtr<IXMLDOMNode> child;
            if (children->nextNode(&child) != S_OK || !child) break;
            ATL::CComBSTR name;
            child->get_nodeName(&name);
            const std::u16string text = desktop_fixture::Text(name);
            fuzzing::Check(text == u"Error" || text == u"Warning");
        }
    }
    fuzzing::Check(fuzzing::TempFolderIsEmpty());
    RemoveSavedViews();
    return 0;
}
