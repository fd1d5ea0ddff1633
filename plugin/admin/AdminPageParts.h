// Pieces that the report's admin pages share: the request facets a handler
// starts with, posted fields, the plug-in's strings and templates, writing the
// finished page, and the links of the tab strips.
#pragma once

#include <optional>

#include "admin/AnalysisAdminPage.h"
#include "atl/atlcomcli.h"
#include "qorlib/SSimpleBuffer.h"
#include "qorlib/SWCharString.h"
#include "reportserver/request.h"

namespace admin {

// The source file that the admin pages' reports name.
inline constexpr const char* kAdminPageFile = ".\\AnalysisAdminPage";

// The plug-in's own resources: strings, page templates.
inline constexpr const OLECHAR* kAnalysisCollection = u"Analysis";
QorLib301::SWCharString PluginString(UINT id);
QorLib301::SWCharString PluginTemplate(UINT id);
// An in-house message (42254, 47369, ...) asked of the plug-in's collection, as
// the pages ask for some of them; the plug-in's table lacks them, so the
// collection gives the in-house library's text of the id.
QorLib301::SWCharString PluginMessage(UINT id);
// An in-house message from the in-house library itself.
QorLib301::SWCharString InHouseMessage(UINT id);

// The request's facets that most handlers start with.
struct PageFacets {
    ATL::CComPtr<PageOutput> output;
    ATL::CComPtr<ClientData> client;
};

// Asks the request for PageOutput and ClientData (in that order, or the other
// with clientFirst). A missing one is reported (in-house 42254, the function's
// name) and gives false; nothing is held then.
bool AskPageFacets(IUnknown* request, ErrorLog* errorLog, const char* function, int line, PageFacets& facets,
                   bool clientFirst = false);

// The opening of most pages: the facets (AskPageFacets), then the no-cache
// headers with the data date. False when the handler ends here, with its
// result in result: 0 after a reported missing facet, else whether the
// general error page was written.
bool StartPageWithHeaders(IUnknown* request, ErrorLog* errorLog, const char* function, int line, PageFacets& facets,
                          int& result);

// The opening of the tab strips and the properties form: as
// StartPageWithHeaders, then the request's directory and the posted "id"; a
// failure of either ends the handler with the message page (the variable that
// could not be read, or "id"), result whether it was written.
struct PageStart {
    PageFacets facets;
    QorLib301::SWCharString directory;
    QorLib301::SWCharString id;
};
bool StartPage(IUnknown* request, ErrorLog* errorLog, const char* function, int line, PageStart& start, int& result);

// The links and labels of a tab strip, each HTML-encoded for its attribute or text.
class TabStrip {
public:
    TabStrip(IUnknown* request, const QorLib301::SWCharString& id);
    // The link to the tab frame of the tab (TabLink).
    QorLib301::SWCharString Link(const OLECHAR* tab) const;
    // "id=" + the URL-encoded id + "&tab=" (TabLinkParameters).
    const QorLib301::SWCharString& Parameters() const { return m_parameters; }
    // The plug-in's string.
    static QorLib301::SWCharString Label(UINT id);

private:
    IUnknown* m_request;
    QorLib301::SWCharString m_parameters;
};

// The text of a VARIANT (the automation conversion to VT_BSTR), or nothing.
std::optional<QorLib301::SWCharString> VariantText(const VARIANT& value);

// The request's ErrorLog when none is given: log stays as given when it is
// not null; else the request's own, held by holder (null when it has none).
ErrorLog* RequestErrorLog(IUnknown* request, ErrorLog* log, ATL::CComPtr<ErrorLog>& holder);

// A posted field; false when the field is absent (value untouched).
bool ReadPostValue(ClientData* client, const OLECHAR* name, QorLib301::SWCharString& value);

// Hands the page to PageOutput: 1 when taken; when refused, the refusal is
// reported with the message (the function's name) and the result is 0.
int WritePage(PageOutput* output, const QorLib301::SWCharString& page, ErrorLog* errorLog, const char* function,
              int line, const QorLib301::SWCharString& message);
// The same with the plug-in's message 47369.
int WritePage(PageOutput* output, const QorLib301::SWCharString& page, ErrorLog* errorLog, const char* function,
              int line);

// Hands the bytes to PageOutput as one SAFEARRAY of VT_UI1 (an empty one for
// no bytes). Always 1; a failure is reported: an array that cannot be made
// (42256), locked (the failure's text) or written (47369).
int WriteBytesPage(PageOutput* output, const QorLib301::SSimpleBuffer& bytes, ErrorLog* errorLog,
                   const char* function, int line);

// The result of a handler that ends with an error, message or notice page:
// 1 when the page was written, else 0.
inline int Shown(HRESULT written) { return SUCCEEDED(written) ? 1 : 0; }

// The parameter text of a tab link without its tab word: "id=" + the
// URL-encoded id + "&tab=".
QorLib301::SWCharString TabLinkParameters(const QorLib301::SWCharString& id);
// The link to the tab frame of one tab: the admin action URL of "tabf" with
// the parameters and the tab word.
QorLib301::SWCharString TabLink(IUnknown* request, const QorLib301::SWCharString& parameters, const OLECHAR* tab);

}  // namespace admin
