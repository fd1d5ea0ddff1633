// The report's thumbnail: every report shows the plug-in's own picture, sent
// as the response's bytes (no MIME type of its own).
#include <cstring>

#include "admin/AdminPageParts.h"
#include "admin/AnalysisAdminPage.h"
#include "qorlib/SSimpleBuffer.h"
#include "server/PluginResources.h"

using QorLib301::SWCharString;

namespace {

constexpr UINT kThumbnailGif = 2034;
constexpr UINT kMsgNoMemory = 42256;
constexpr const char* kFunction = "CAnalysisAdminPage::HandleGetThumbnail";

}  // namespace

namespace admin {

int WriteBytesPage(PageOutput* output, const QorLib301::SSimpleBuffer& bytesToWrite, ErrorLog* errorLog,
                   const char* function, int line)
{
    SAFEARRAYBOUND bound{static_cast<ULONG>(bytesToWrite.getSize()), 0};
    SAFEARRAY* bytes = SafeArrayCreate(VT_UI1, 1, &bound);
    if (!bytes) {
        CBasicPage::ReportError(errorLog, kAdminPageFile, line, function, PluginMessage(kMsgNoMemory));
        return 1;
    }
    void* data = nullptr;
    const HRESULT locked = SafeArrayAccessData(bytes, &data);
    if (FAILED(locked)) {
        SWCharString message;
        CBasicPage::ReportCOMError(errorLog, locked, kAdminPageFile, line, function, message);
        SafeArrayDestroy(bytes);
        return 1;
    }
    if (bytesToWrite.getSize() != 0) std::memcpy(data, bytesToWrite.data(), bytesToWrite.getSize());
    SafeArrayUnaccessData(bytes);
    if (FAILED(output->WriteBytes(bytes)))
        CBasicPage::ReportError(errorLog, kAdminPageFile, line, function, PluginMessage(kMsgPageNotSent));
    SafeArrayDestroy(bytes);
    return 1;
}

}  // namespace admin

int CAnalysisAdminPage::HandleGetThumbnail(IUnknown* request, ErrorLog* errorLog)
{
    admin::PageFacets facets;
    int result = 0;
    if (!admin::StartPageWithHeaders(request, errorLog, kFunction, __LINE__, facets, result)) return result;
    // The id is required, though every report has the same picture.
    SWCharString id;
    if (!admin::ReadPostValue(facets.client, u"id", id)) return admin::Shown(DisplayHTMLMessage(request, u"id"));

    // A missing picture leaves the buffer empty: the body is then empty too.
    QorLib301::SSimpleBuffer picture;
    FormatResourceText(admin::kAnalysisCollection, kThumbnailGif, u"GIF", picture, 0);

    return admin::WriteBytesPage(facets.output, picture, errorLog, kFunction, __LINE__);
}
