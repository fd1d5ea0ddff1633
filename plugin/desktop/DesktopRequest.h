// Small pieces that the desktop pages share: those of every page (facets of a
// request, wide texts of BSTRs, whole numbers), DOM documents and the admin
// page object of one call. Failures are thrown as an
// HRESULT in a `long`, as the pages throw them.
#pragma once

#include <string>
#include <string_view>

#include "admin/AnalysisAdminPage.h"
#include "atl/atlcomcli.h"
#include "com/oleauto.h"
#include "olapdoc/ConnectionUriHelper.h"
#include "server/RequestHelpers.h"

struct IXMLDOMDocument;
class CAnalysisPlugin;

namespace desktop {

using server::Allocate;
using server::AskFacet;
using server::Decimal;
using server::ParseWholeNumber;
using server::RequireFacet;
using server::RequireWholeNumber;
using server::Take;
using server::Text;
using server::Throw;
using server::View;

// Whether the text holds a control character (U+0000 to U+001F, U+007F to
// U+009F): what no name of a stored object may hold.
bool HoldsControlCharacter(std::u16string_view text);

// The parameter items of a new connection object on the URI, which the holder
// keeps; failures are thrown (E_POINTER for an object or items not given).
ATL::CComPtr<IConnectionParameters> ConnectionParameters(ConnectionUriHelper& connection, BSTR uri);

// The request's own values in its view URL (CAnalysisPlugin::BuildViewUrl),
// each URL-encoded: the posted "id" (empty when it cannot be read) and the
// logon token (its failure is thrown); and whether "saveviews" can be read.
struct ViewUrlValues {
    std::u16string postedId;
    std::u16string logonToken;
    bool saveViews = false;
};
ViewUrlValues ReadViewUrlValues(CAnalysisPlugin& plugin, IUnknown* request);
// The view URL of such values.
std::u16string ViewUrlOf(std::u16string_view postedId, std::u16string_view logonToken, bool saveViews);

// A new DOM document; the creation's failure is thrown.
ATL::CComPtr<IXMLDOMDocument> NewDocument();
// The stylesheet directory's file at the path (from the directory on, starting
// with a backslash), loaded at once; any failure is thrown, E_FAIL when the
// file does not load.
ATL::CComPtr<IXMLDOMDocument> LoadStylesheet(std::u16string_view path);

// An admin page for one call: released (and so destroyed) on every way out.
class AdminPageHold {
public:
    explicit AdminPageHold(ISInfoObject* info) : m_page(new CAnalysisAdminPage(info)) {}
    ~AdminPageHold() { m_page->release(); }
    AdminPageHold(const AdminPageHold&) = delete;
    AdminPageHold& operator=(const AdminPageHold&) = delete;
    CAnalysisAdminPage* operator->() const { return m_page; }

private:
    CAnalysisAdminPage* m_page;
};

}  // namespace desktop
