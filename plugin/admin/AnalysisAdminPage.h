// The admin page of an analysis report: one page object per request, on the
// report's info object (m_pInfoObj). HandleRequest chooses one of the pages
// below by the posted "cmd" (admin/CommandDispatcher.cpp holds the table of
// command words); the desktop dispatcher calls HandleGetTabFrame for the
// rights tab, HandleGetNewObjectFrmset for the new-report wizard and
// HandleDeleteSavedViews before it lists the saved views.
//
// Every handler takes the request object and its ErrorLog (null: the handler
// works without a log, or asks the request for it where it says so) and gives
// an int: 1 when its page was written, 0 when it stopped after a report to the
// error log; after an error, message or notice page, 1 when that page was
// written and 0 when it was not. A negative result fails the request.
//
// The declarations are grouped by the file that defines them; a page of its
// own goes into a file of its own.
#pragma once

#include "msxml/msxml.h"
#include "olapclient/connection.h"
#include "olapdoc/ConnectionUriHelper.h"
#include "pages/ObjectAdminPage.h"

class CAnalysisAdminPage : public CObjectAdminPage {
public:
    explicit CAnalysisAdminPage(ISInfoObject* infoObject);

    // --- admin/CommandDispatcher.cpp
    // The report's admin page named by the posted "cmd"; without one the
    // report's frameset (HandleOpenReport). An unknown or empty word writes
    // nothing and gives 1; a request without PageOutput or ClientData is
    // reported (42254) and gives 0.
    int HandleRequest(IUnknown* request, ErrorLog* errorLog) override;
    // "delete_view": the saved views the request names are deleted, then the
    // saved-views table is written (its result is the command's).
    int HandleDeleteViewCommand(IUnknown* request, ErrorLog* errorLog);

    // --- admin/ReportFrames.cpp
    // The report's frameset: a breadcrumb frame ("path2") above the tab frame
    // ("tabf") of the posted "tab" ("prop" when absent or empty). objectId -1
    // takes the posted "id" (absent or empty: message page "id"); another
    // number stands for itself.
    int HandleOpenReport(IUnknown* request, ErrorLog* errorLog, LONG objectId);
    // The tab frameset: the tab strip ("TAB_tab") above the work area of the
    // tab. tab null: the posted "tab" ("prop" when absent or empty), as the
    // command "tabf" asks; otherwise that tab (the desktop's rights tab passes
    // u"rights"). The rights tab's work area is the platform's rights page.
    // Without an error log the request's own is used.
    int HandleGetTabFrame(IUnknown* request, ErrorLog* errorLog, const OLECHAR* tab = u"rights");
    // A page that sends the browser to the properties page of the object.
    int RedirectToPropertiesPage(IUnknown* request, ErrorLog* errorLog, LONG objectId);
    // The logon token of the user's platform session; empty when any step to
    // it fails.
    QorLib301::SWCharString GetLogonToken();

    // --- admin/BreadCrumb.cpp
    // The breadcrumb: Home, Folders, the folders above the report's folder
    // (top-down), the report's folder ("&cmd=rpttp"), and the report's title.
    int HandleGetBreadCrumb2(IUnknown* request, ErrorLog* errorLog);

    // --- admin/PropertiesPage.cpp
    // "prop_tab": the tab strip with Properties selected.
    int HandleGetPropTab(IUnknown* request, ErrorLog* errorLog);
    // "prop": the properties form (title, file name, description, times, thumbnail).
    int HandleGetProperties(IUnknown* request, ErrorLog* errorLog);
    // "updateprop": stores the posted "title" and "desc" as SI_NAME and
    // SI_DESCRIPTION, commits, then writes the report's frameset.
    int HandleUpdateReportInfo(IUnknown* request, ErrorLog* errorLog);
    // "refresh": writes the title back unchanged, commits, then writes the tab frameset.
    int HandleRefreshReport(IUnknown* request, ErrorLog* errorLog);

    // --- admin/RightsTab.cpp
    // "rights_tab": the tab strip with Rights selected and the rights page's buttons.
    int HandleGetRightsTab(IUnknown* request, ErrorLog* errorLog);

    // --- admin/CategoryTab.cpp
    // "corpcat_tab" / "perscat_tab": the tab strip with Categories selected;
    // kind "personal" (exactly) selects the personal sub-tab, any other the corporate one.
    int HandleGetCategoryTab(IUnknown* request, ErrorLog* errorLog, QorLib301::SWCharString kind);

    // --- admin/Thumbnail.cpp
    // "thumbnail": the report's picture (GIF 2034) as the response's bytes.
    int HandleGetThumbnail(IUnknown* request, ErrorLog* errorLog);

    // --- admin/NewReportFrameset.cpp
    // The new-report wizard's frameset (page -7 without "cmd"): 0 when written,
    // E_FAIL when the output refused it. Without an error log the request's own is used.
    int HandleGetNewObjectFrmset(IUnknown* request, ErrorLog* errorLog);

    // --- admin/NewReportWizard.cpp: the wizard's frames and its create step
    // "newp": the upload form (a UTF-8 page that starts with the byte-order mark).
    int HandleGetNewObjectPath(IUnknown* request, ErrorLog* errorLog);
    // "newl": the folder chooser for the posted "id" (absent: message page
    // "id"), "filter", "next_start" and "previous_end"; Submit is offered where
    // the user holds right 1. When the folder listing fails, only the page that
    // the picker wrote, and 1.
    int HandleGetNewObjectLocation(IUnknown* request, ErrorLog* errorLog);
    // "new_obj": commits the uploaded report (the page's object, which the
    // plug-in object filled), adds it to the posted "categories" and redirects
    // to its properties page. Refused with the notice page and nothing
    // committed: a report at the top level (string 2044), in a folder without
    // right 1, or whose file is no report (HoldsReportFile). A failed commit:
    // the in-house page 11648 for 0x80041E01, else the notice page.
    int HandleCreateNewObject(IUnknown* request, ErrorLog* errorLog);
    // "newbot": the Submit and Cancel buttons.
    int HandleGetNewObjectBottomFrame(IUnknown* request, ErrorLog* errorLog);
    // Whether the page's object holds a report file: an XML document without a
    // document type whose root is OLAPApplication.
    bool HoldsReportFile();

    // --- admin/DataSourcePages.cpp: data-source logon and cube pages
    // The logon form: the connection's Properties document (with the report's
    // authentication type and the labels) through the XSLT template 2004.
    int HandleGetODBOLogon(IUnknown* request, ErrorLog* errorLog);      // "odbologon"
    int HandleGetODBOLogonTab(IUnknown* request, ErrorLog* errorLog);   // "odbologon_tab"
    int HandleGetCubePropsTab(IUnknown* request, ErrorLog* errorLog);   // "cubeprop_tab"
    // The data-source form through the XSLT template 2006: the connection of
    // this report's last test in the web session (taken from it), else the
    // report's own. No stored password value reaches either form.
    int HandleGetCubeProps(IUnknown* request, ErrorLog* errorLog);      // "cubeprop"

    // --- admin/DataSourceUpdate.cpp
    // The posted data-source forms ("xml"): the logon form stores the
    // authentication type and the connection, the data-source form the
    // connection, the Test button tests it (TestConnection); then the
    // report's frameset. Failures other than those of the test are thrown.
    int HandleUpdateCube(IUnknown* request, ErrorLog* errorLog);  // "updatecube"
    // Keeps the helper's URI for this report in the web session ("StoredURI"),
    // opens a copy of it that carries the user's logon token (in SESSIONID,
    // when the URI has that item) and writes the alert of the outcome
    // (template 2012). The copy is closed again; a failure to close is thrown.
    HRESULT TestConnection(ConnectionUriHelper* helper, SessionData* session, PageOutput* output);

    // --- admin/SavedViewsPages.cpp
    // The table of the report's saved views (no headers of its own).
    int HandleGetSavedViews(IUnknown* request, ErrorLog* errorLog);     // "savedview", "refreshsaved"
    // The tab strip with Saved Views selected and the Delete and Refresh buttons.
    int HandleGetSavedViewsTab(IUnknown* request, ErrorLog* errorLog);  // "savedview_tab"

    // --- admin/AnalysisAdminPage.cpp
    // Deletes the saved views that the request names: "delete" (how many) and
    // "delete_entry0" … "delete_entryN-1" (their ids). 1 when the last id that
    // could be read was deleted, else 0; writes no page.
    int HandleDeleteSavedViews(IUnknown* request, ErrorLog* errorLog);
    // Deletes the report's child whose SI_ID reads as exactly this text; false
    // when the report has no such child (nothing changes then).
    bool DeleteSavedView(BSTR id);

    // --- admin/ConnectionSettings.cpp: the connection of the report's file
    // (its first CubeWrapper: URI or EncryptedURI, UriIncludesCredentials), its
    // authentication type (SI_AUTHENTICATION_TYPE) and its logon items. Failing
    // platform and DOM calls are thrown as a _com_error; a missing object or
    // the wrong kind of contents as an HRESULT in a `long`, as each says.

    // The report's file loaded into a new document: 0 and the document handed
    // out when it is XML, 1 (nothing handed out) when it is not.
    int CreateReportDocument(IXMLDOMDocument** document);
    // The connection URI of the report's file: the plain URI, else the
    // unscrambled EncryptedURI, else the empty text. S_OK.
    HRESULT ReadConnectionUri(BSTR* uri);
    // The URI of the last connection test of this report in the web session
    // ("StoredURI"), else the report's own (URI before EncryptedURI). E_FAIL
    // when the report's file is not XML, E_UNEXPECTED when neither has a URI.
    HRESULT ReadStoredConnectionUri(BSTR* uri, SessionData* session);
    // The same, handing out on S_OK the report's document that it read, for a
    // WriteConnectionUri of the same request to change and store (the file is
    // then read once per request).
    HRESULT ReadStoredConnectionUri(BSTR* uri, SessionData* session, ATL::CComPtr<IXMLDOMDocument>& report);
    // Stores the helper's URI scrambled in the report's file (EncryptedURI,
    // the plain URI removed) with UriIncludesCredentials "False" when users are
    // prompted, else "true", between two commits of the report. A commit that
    // fails shows the notice page with its reason: 1 when that page was
    // written, else 0 (after the first, the file is not touched). Else the
    // commit's result (S_OK).
    int WriteConnectionUri(PageOutput* output, ConnectionUriHelper* helper, bool prompt);
    // The same on report, the document of the report's file that this request
    // has read and not changed (null: the file is read after the first
    // commit). The document is changed.
    int WriteConnectionUri(PageOutput* output, ConnectionUriHelper* helper, bool prompt, IXMLDOMDocument* report);
    // The root's AuthenticationType: the name of the type (0 and 2
    // "atPromptForCredentials", 1 "atUseSavedCredentials", 3
    // "atDoNotPromptForCredentials", others empty).
    void SetAuthenticationTypeAttribute(IXMLDOMDocument* document, LONG type);
    // SetAuthenticationTypeAttribute with the report's type as a second helper
    // on the same URI resolves it (and may store a default); 2 when that helper
    // cannot be made and for a type of 0.
    void PutAuthenticationTypeAttribute(IXMLDOMDocument* document, ConnectionUriHelper* helper);
    // The posted AuthenticationType into the items and SI_AUTHENTICATION_TYPE
    // (not committed): "atPromptForCredentials" clears the logon items, type 2,
    // prompt true; "atDoNotPromptForCredentials" clears them, type 3; any other
    // text applies the root's attributes to the items, type 1. changed when the
    // stored type differed or could not be read. S_OK.
    HRESULT StoreAuthenticationType(IXMLDOMElement* root, IConnectionParameters* parameters, bool& changed,
                                    bool& prompt);
    // Resets the logon items USER, PWD, PASSWD and LANG where they exist. S_OK.
    static HRESULT ClearLogonItems(IConnectionParameters* parameters);
    // Puts each attribute's value into the item of its name; attributes that
    // name no item are skipped. S_OK.
    static HRESULT ApplyParameterAttributes(IXMLDOMElement* root, IConnectionParameters* parameters);
};
