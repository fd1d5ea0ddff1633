// Pieces of the report's connection settings that the data-source pages share:
// the session value of a connection test and the names of the authentication
// types. The members that read and write the settings are CAnalysisAdminPage's
// (admin/AnalysisAdminPage.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "atl/atlcomcli.h"
#include "com/oleauto.h"
#include "msxml/msxml.h"

namespace admin {

// The web session's value that keeps the URI of the last connection test,
// together with the id of the report that was tested: "<id>:<URI>".
inline constexpr const OLECHAR* kStoredUriName = u"StoredURI";

std::u16string MakeStoredUri(LONG reportId, std::u16string_view uri);
struct StoredUri {
    LONG reportId = 0;
    std::u16string uri;
};
// What a "StoredURI" value keeps; nothing for a value that is no text of that form.
std::optional<StoredUri> ParseStoredUri(const VARIANT& value);

// The name of an authentication type as the logon page shows it: 0 and 2
// "atPromptForCredentials", 1 "atUseSavedCredentials", 3
// "atDoNotPromptForCredentials", any other value the empty text.
std::u16string_view AuthenticationTypeName(LONG type);

// A new DOM document that loads synchronously, within the server's size limit
// for documents; a failure to create it is thrown.
ATL::CComPtr<IXMLDOMDocument> NewSyncDocument();

}  // namespace admin
