// CAnalysisPlugin, the coclass AnalysisPlugin: the plug-in object that the
// report server creates for each stored analysis report and hands the
// platform's own info object of that report (Initialize). From then on it
// stands in for the platform object:
//
// - it answers the desktop plug-in interfaces (ISDesktopPlugin and
//   ISDesktopPluginEx with one method table, ISDesktopPluginInfo,
//   ISCategoryContent, ISupportErrorInfo) and IYQPProducer of its own type
//   library;
// - it implements ISInfoObject by forwarding every method by position to the
//   wrapped object, except the desktop actions, the icon, action resolution,
//   the files, the desktop pages, version update and property setting;
// - it implements ISFiles by forwarding to the platform object's files;
// - any interface outside its own map is asked of the wrapped platform
//   object, whose answer is handed out unchanged.
//
// The object is called from many platform threads at once. Forwarding takes no
// lock; the cached action collection and file collection are filled under the
// object lock; the last-interface map has its own critical section.
#pragma once

#include <atomic>
#include <map>

#include "atl/atlcom.h"
#include "atl/atlcomcli.h"
#include "framework_sdk/com/common/CategoryContent.h"
#include "qorlib/SWCharString.h"
#include "reportserver/objectmodel.h"
#include "server/SecretBSTR.h"
#include "win/kernel.h"

class SupportedLanguageHelper;
struct IXMLDOMDocument;
struct IXMLDOMElement;
struct IOlapParameterSet;
struct IOlapParameter;
struct ClientData;

// The class, its names and its type library.
inline constexpr CLSID CLSID_AnalysisPlugin = MakeGuid("C912FADD-813D-4E12-BFC6-BD63FEAC062B");
inline constexpr GUID LIBID_AnalysisLib = MakeGuid("FDBF74B3-F2AA-4BA5-B5E1-E9DC371149BE");
inline constexpr const OLECHAR* kAnalysisPluginProgId = u"VantorZelmont115.Analysis.1";
inline constexpr const OLECHAR* kAnalysisPluginVersionIndependentProgId = u"VantorZelmont.Analysis";
inline constexpr const OLECHAR* kAnalysisPluginHelpString = u"AnalysisPlugin Class 11.5";
// The registration script of the class (resource type "REGISTRY").
inline constexpr UINT IDR_ANALYSIS_PLUGIN = 101;

// The interface of the plug-in's own type library. It derives directly from
// IUnknown: its table is the three IUnknown methods and PublishToYQP at 3. The
// IDispatch methods that IDispatchImpl<IYQPProducer> adds follow it (4 to 7).
struct IYQPProducer : IUnknown {
    static constexpr IID kIID = MakeGuid("EA4C1A7D-E170-413D-9BA2-1F46ACD03558");
    // 3: unsupported.
    virtual HRESULT PublishToYQP(IUnknown* xmlDoc, BSTR url, BSTR filePath) = 0;

protected:
    ~IYQPProducer() = default;
};
inline constexpr const IID& IID_IYQPProducer = IYQPProducer::kIID;

// A platform interface for which the object itself supports error information.
inline constexpr IID kIID_PlatformErrorInfoInterface = MakeGuid("0A23F351-0186-11D3-9033-00A0C9DAC8C2");

// The source lines that the entry points name in their event-log reports.
inline constexpr LONG kGetIconLine = 390;
inline constexpr LONG kGetDesktopActionsLine = 441;
inline constexpr LONG kResolveActionLine = 497;
inline constexpr LONG kGetFilesLine = 2587;
inline constexpr LONG kGetFileExtensionsLine = 2624;
inline constexpr LONG kOnNewObjectLine = 2654;
inline constexpr LONG kDispatchDesktopPageLine = 749;
inline constexpr LONG kGetLogonTokenLine = 2121;
inline constexpr LONG kDetermineStartPageLine = 3634;
inline constexpr LONG kFindParameterOfKindLine = 3684;
inline constexpr LONG kGetRequestValueLine = 3743;
inline constexpr LONG kBuildCommandFormLine = 3787;
inline constexpr LONG kReadPageParamValueLine = 3812;
inline constexpr LONG kStorePageParamValueLine = 3837;

// Resources of the plug-in used by the object.
inline constexpr UINT kStringView = 1305;
inline constexpr UINT kStringProperties = 1307;
inline constexpr UINT kStringSavedViews = 1310;
inline constexpr UINT kStringProductName = 2035;
inline constexpr UINT kIconReport = 201;
inline constexpr UINT kGifReport = 2011;

// The desktop actions that a report offers (none for an instance).
inline constexpr LONG kActionView = -10000;
inline constexpr LONG kActionViewOther = -10001;
inline constexpr LONG kActionSavedViews = 999;
inline constexpr LONG kActionProperties = -10003;

class CAnalysisPlugin
    : public ATL::IDispatchImpl<ISFiles, &ISFiles::kIID, &LIBID_VantorDepotixLib, 1, 0>,
      public ICategoryContent<CAnalysisPlugin, &CLSID_AnalysisPlugin, &LIBID_AnalysisLib, IYQPProducer,
                              &IID_IYQPProducer> {
public:
    CAnalysisPlugin();
    ~CAnalysisPlugin() override;

    // Runs the registration script 101 of the module with the class's
    // replacements: UUID, HelpString, ProgID, VIProgID, TypeLibVersion and
    // TypeLibUUID (the registrar adds MODULE). The object map names this.
    static HRESULT WINAPI UpdateRegistry(BOOL registering);

    // The page languages that the stylesheet directory serves: the library sets
    // the process's one helper when it loads and clears it (null) before it
    // destroys it. Without one, no user locale counts as supported.
    static void SetSupportedLanguages(const SupportedLanguageHelper* helper) noexcept;
    static const SupportedLanguageHelper* GetSupportedLanguages() noexcept;

    BEGIN_COM_MAP(CAnalysisPlugin)
    COM_INTERFACE_ENTRY2_IID(IID_ISDesktopPlugin, ISDesktopPlugin, ISDesktopPluginEx)
    COM_INTERFACE_ENTRY(ISDesktopPluginInfo)
    COM_INTERFACE_ENTRY(ISDesktopPluginEx)
    COM_INTERFACE_ENTRY(ISInfoObject)
    COM_INTERFACE_ENTRY2_IID(IID_IDispatch, IDispatch, ISInfoObject)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    COM_INTERFACE_ENTRY(IYQPProducer)
    COM_INTERFACE_ENTRY(ISFiles)
    COM_INTERFACE_ENTRY(ISCategoryContent)
    COM_INTERFACE_ENTRY_FUNC_BLIND(0, &CAnalysisPlugin::QueryWrappedObject)
    END_COM_MAP()

    // ISInfoObject: positions 7 to 46 forwarded, the rest answered here.
    HRESULT STDMETHODCALLTYPE get_PropertyBag(PropertyBag** bag) override;
    HRESULT STDMETHODCALLTYPE get_Property(BSTR name, VARIANT* value) override;
    HRESULT STDMETHODCALLTYPE put_Property(BSTR name, VARIANT value) override;
    HRESULT STDMETHODCALLTYPE get_ID(LONG* id) override;
    HRESULT STDMETHODCALLTYPE get_ParentID(LONG* id) override;
    HRESULT STDMETHODCALLTYPE get_Title(BSTR* title) override;
    HRESULT STDMETHODCALLTYPE put_Title(BSTR title) override;
    HRESULT STDMETHODCALLTYPE get_Description(BSTR* description) override;
    HRESULT STDMETHODCALLTYPE put_Description(BSTR description) override;
    HRESULT STDMETHODCALLTYPE get_Instance(VARIANT_BOOL* instance) override;
    HRESULT STDMETHODCALLTYPE get_Locale(LCID* locale) override;
    // 18: the platform object's action collection, emptied and (for a report)
    // given View, Saved Views and Properties; built once and kept.
    HRESULT STDMETHODCALLTYPE get_DesktopActions(ISDesktopActions** actions) override;
    HRESULT STDMETHODCALLTYPE get_ParentInfoObjects(ISInfoObjects** collection) override;
    // 20: type 0 or 1 the report icon (IPictureDisp in VT_DISPATCH), else the GIF bytes.
    HRESULT STDMETHODCALLTYPE get_Icon(LONG pictureType, VARIANT* picture) override;
    HRESULT STDMETHODCALLTYPE ResolveAction(LONG value, LONG action, VARIANT argument) override;
    // 22: a new files wrapper over this object's own ISFiles on every call.
    HRESULT STDMETHODCALLTYPE get_Files(ISFiles** files) override;
    HRESULT STDMETHODCALLTYPE RequestProperty(VARIANT name) override;
    HRESULT STDMETHODCALLTYPE get_SchedulingInfo(IUnknown** info) override;
    HRESULT STDMETHODCALLTYPE get_ProcessingInfo(IUnknown** info) override;
    HRESULT STDMETHODCALLTYPE Reserved26(IUnknown** out) override;
    HRESULT STDMETHODCALLTYPE GetPluginInterface(BSTR interfaceName, IUnknown** out) override;
    // 28: the desktop page of the id (see the desktop pages below).
    HRESULT STDMETHODCALLTYPE DispatchDesktopPage(IUnknown* request, LONG page, LONG extra) override;
    HRESULT STDMETHODCALLTYPE Reserved29(LONG a, LONG b) override;
    HRESULT STDMETHODCALLTYPE get_CUID(BSTR* cuid) override;
    HRESULT STDMETHODCALLTYPE get_SecurityInfo(ISSecurityInfo** security) override;
    HRESULT STDMETHODCALLTYPE Reserved32(IUnknown** out) override;
    HRESULT STDMETHODCALLTYPE put_ParentID(LONG id) override;
    HRESULT STDMETHODCALLTYPE Reserved34(IUnknown** out) override;
    HRESULT STDMETHODCALLTYPE get_ProgID(BSTR* progId) override;
    HRESULT STDMETHODCALLTYPE Reserved36(IUnknown** out) override;
    HRESULT STDMETHODCALLTYPE Reserved37(IUnknown** out) override;
    HRESULT STDMETHODCALLTYPE Reserved38(LONG value) override;
    HRESULT STDMETHODCALLTYPE Reserved39(IUnknown** out) override;
    HRESULT STDMETHODCALLTYPE Reserved40() override;
    HRESULT STDMETHODCALLTYPE Reserved41() override;
    HRESULT STDMETHODCALLTYPE Reserved42(IUnknown** out) override;
    HRESULT STDMETHODCALLTYPE get_Kind(BSTR* kind) override;
    HRESULT STDMETHODCALLTYPE Reserved44(IUnknown** out) override;
    HRESULT STDMETHODCALLTYPE Reserved45(IUnknown** out) override;
    HRESULT STDMETHODCALLTYPE Reserved46(LONG value) override;
    HRESULT STDMETHODCALLTYPE UpdateVersion(LONG version) override;
    HRESULT STDMETHODCALLTYPE SetPropertyValue(BSTR name, VARIANT value) override;

    // ISFiles: forwarded to the platform object's files; E_FAIL before
    // get_Files has fetched them.
    HRESULT STDMETHODCALLTYPE GetFileInfo(LONG position, BSTR* name, LONG* size) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override;
    HRESULT STDMETHODCALLTYPE get_TotalSize(LONG* size) override;
    HRESULT STDMETHODCALLTYPE get_Path(BSTR* path) override;
    HRESULT STDMETHODCALLTYPE GetContents(VARIANT file, VARIANT* contents) override;
    HRESULT STDMETHODCALLTYPE Reserved13(LONG value) override;
    HRESULT STDMETHODCALLTYPE Add(VARIANT name, LONG flags, VARIANT contents, LONG reserved) override;
    HRESULT STDMETHODCALLTYPE Delete(VARIANT file) override;

    // ISDesktopPlugin / ISDesktopPluginEx (Initialize and AfterCommit come from the SDK layers).
    HRESULT STDMETHODCALLTYPE get_InfoObject(ISInfoObject** object) override;
    HRESULT STDMETHODCALLTYPE OnNewObject(VARIANT_BOOL isNew) override;
    HRESULT STDMETHODCALLTYPE Reserved6(LONG value) override;
    HRESULT STDMETHODCALLTYPE FormatObjectMessage(PropertyBag* bag, BSTR* message) override;
    HRESULT STDMETHODCALLTYPE GetResourceString(LONG id, BSTR* text) override;
    HRESULT STDMETHODCALLTYPE Reserved9(LONG a, LONG b) override;
    HRESULT STDMETHODCALLTYPE Reserved10() override;
    HRESULT STDMETHODCALLTYPE Reserved12() override;
    HRESULT STDMETHODCALLTYPE Reserved13() override;
    HRESULT STDMETHODCALLTYPE Reserved14(VARIANT_BOOL* value) override;
    HRESULT STDMETHODCALLTYPE get_PluginFlag(VARIANT_BOOL* flag) override;
    HRESULT STDMETHODCALLTYPE put_PluginFlag(VARIANT_BOOL flag) override;

    // ISDesktopPluginInfo
    HRESULT STDMETHODCALLTYPE Reserved7(LONG value) override;
    HRESULT STDMETHODCALLTYPE Reserved8(VARIANT_BOOL* value) override;
    HRESULT STDMETHODCALLTYPE get_FileExtensions(ISEnumFileExtensions** extensions) override;
    HRESULT STDMETHODCALLTYPE get_DisplayName(BSTR* name) override;

    // IYQPProducer: E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE PublishToYQP(IUnknown* xmlDoc, BSTR url, BSTR filePath) override;

    // ISupportErrorInfo
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override;

    // ISVersionedInfoObject is not in the map (a request for it reaches the
    // platform object); this is never called through it.
    HRESULT STDMETHODCALLTYPE get_Version(LONG* version) override;

    // Last-interface record of the calling thread (not COM methods).
    virtual HRESULT SetLastInterface(const QorLib301::SWCharString& name);
    virtual HRESULT GetLastInterface(QorLib301::SWCharString& name);

    // True when the wrapped object says it is an instance (a failure reads as false).
    bool IsInstance();

    // Decides the page language of a desktop request once per object: the
    // session value "BrowserLanguage", the user's locale when the stylesheet
    // directory serves it, the browser's language, "en"; the decision is kept
    // in PageLanguage and the session value. A failed write of the session
    // value throws a _com_error.
    void SetupRequestLanguage(IUnknown* request);

    // ------------------------------------------------------------------
    // Desktop pages. DispatchDesktopPage runs the page language step, then
    // the page of the id; the operations below throw their failures (a
    // _com_error, an ExtendedComError, or an HRESULT as a long) unless they
    // return an HRESULT. Out BSTRs and interface pointers belong to the caller.

    // The dispatcher, the forms, the actions and the shared request operations (DesktopPages.cpp).
    void WriteDesktopPage(IUnknown* request, BSTR text);
    void ShowRenamePage(IUnknown* request);
    void ShowDeletePage(IUnknown* request);
    void ShowRightsTabFrame(IUnknown* request);
    void ShowAdminPage(IUnknown* request);
    void HandleNewReportPage(IUnknown* request, LONG extra);
    void HandleDesktopAction(IUnknown* request, LONG page, LONG extra);
    void DeleteObject(IUnknown* request);
    void RenameObject(IUnknown* request);
    void BuildViewUrl(IUnknown* request, BSTR* url);
    static void ReplaceUrlAction(BSTR url, BSTR action, BSTR* result);
    void BuildRenameForm(BSTR viewUrl, BSTR* form);
    void BuildDeleteForm(BSTR viewUrl, BSTR* form);
    void BuildObjectParamsDocument(IXMLDOMDocument** document);
    void TransformRenameForm(IXMLDOMDocument* params, BSTR* body);
    void TransformDeleteForm(IXMLDOMDocument* params, BSTR* body);
    HRESULT GetLogonToken(IUnknown* request, BSTR* token);
    void BuildLogonRedirect(IUnknown* request, ClientData* client, BSTR* line);
    HRESULT GetRepository(IDepotix** depotix);
    HRESULT GetRepositorySession(ISZelmontSession** session);
    bool IsSavedView();

    // The report document of a request (ReportDocument.cpp).
    void LoadReportXml(IUnknown* request, IXMLDOMDocument** document, bool reload);
    static void LoadObjectFileXml(ISInfoObject* info, IXMLDOMDocument** document);
    void FetchParentReportObject(ISInfoObject** report);
    void BuildReportCacheKey(IUnknown* request, BSTR* key);
    static bool FindPageByPosition(IXMLDOMDocument* document, LONG page, IXMLDOMElement** element);
    static void FindLinkSource(BSTR destinationName, IXMLDOMDocument* document, BSTR* source);
    static LONG FindPagePositionByTitle(BSTR title, IXMLDOMDocument* document);
    static void FindComponent(IXMLDOMDocument* document, BSTR name, IXMLDOMElement** element);
    bool IsWebGenerated(IUnknown* request);
    HRESULT DetermineStartPage(IXMLDOMDocument* document, IUnknown* request, BSTR* startPage);
    HRESULT ReadPageParamValue(IUnknown* request, VARIANT* value);
    HRESULT StorePageParamValue(IUnknown* request, VARIANT value);
    static HRESULT GetRequestValue(IUnknown* request, BSTR name, BSTR* text, bool* found);
    static HRESULT FindParameterOfKind(IOlapParameterSet* set, IOlapParameter** parameter, LONG kind);
    void MakeSessionKeyBase(BSTR* key);

    // The viewer page (ViewerPage.cpp).
    void ViewReport(IUnknown* request);
    void RememberPreviewFlag(IUnknown* request);
    bool UsesActiveXViewer();
    void BuildActiveXViewerPage(BSTR* page);
    bool NeedsLogonPrompt(IUnknown* request, ClientData* client);
    // As above, on the request's report document when the caller holds it already.
    bool NeedsLogonPrompt(IUnknown* request, ClientData* client, IXMLDOMDocument* document);
    void BuildLogonRedirectPage(IUnknown* request, ClientData* client, BSTR* page);
    static HRESULT ReadStoredConnectionUri(IXMLDOMDocument* document, BSTR* uri);
    static bool UriHasUser(BSTR uri);
    void RenderViewer(IUnknown* request, ClientData* client, BSTR* page);
    void RenderViewer(IUnknown* request, ClientData* client, IXMLDOMDocument* document, BSTR* page);
    void BuildViewerPage(IUnknown* request, IXMLDOMDocument* document, LONG page, BSTR* text);
    void BuildViewerPageBody(IUnknown* request, ClientData* client, IXMLDOMDocument* document,
                             IXMLDOMElement* pageElement, LONG page, bool xml, BSTR* body);
    static void LoadApplicationStylesheet(int section, IXMLDOMDocument** stylesheet);
    static bool IsXmlRequested(ClientData* client);
    void BuildServerRootUrl(IUnknown* request, BSTR* url);
    void BuildHostAndPort(IUnknown* request, BSTR* text);
    void BuildRequestUrl(IUnknown* request, BSTR* url);

    // The XML request and the connection document (XmlRequest.cpp).
    class ErrorReporter {
    public:
        virtual ~ErrorReporter() = default;
        virtual void ReportError(BSTR text) = 0;
        virtual void ReportWarning(BSTR text) = 0;
    };
    class XMLErrorReporter : public ErrorReporter {
    public:
        XMLErrorReporter();
        ~XMLErrorReporter() override;
        void ReportError(BSTR text) override;
        void ReportWarning(BSTR text) override;
        void GetDocument(IXMLDOMDocument** document);

    private:
        void Append(const OLECHAR* elementName, BSTR text) noexcept;
        ATL::CComPtr<IXMLDOMDocument> m_document;
        ATL::CComPtr<IXMLDOMElement> m_errors;
    };
    void HandleXmlRequest(IUnknown* request);
    void ShowConnectionDocument(IUnknown* request);
    static HRESULT SendXmlReply(IUnknown* request, IXMLDOMDocument* document);

    // Saved views (SavedViews.cpp).
    void ShowSavedViews(IUnknown* request);
    void BuildSavedViewsPage(IUnknown* request, BSTR* page);
    static void FillSavedViewStrings(IXMLDOMElement* strings);
    HRESULT SaveView(BSTR name, BSTR description, IXMLDOMDocument* view, LONG reportId, ErrorReporter& reporter);

    // The upload of a new report (ReportUpload.cpp).
    HRESULT OnHTMLCreateNew(IUnknown* request, QorLib301::SWCharString& localCopy);
    // Removes the local copy that OnHTMLCreateNew made (and its private folder);
    // failures are ignored.
    static void RemoveLocalCopy(const QorLib301::SWCharString& path) noexcept;

    // Loaders behind get_Icon.
    static HRESULT LoadIconPicture(UINT id, VARIANT* out);
    static HRESULT LoadGifBytes(UINT id, VARIANT* out);

    // Per-object state read and written by the desktop pages.
    bool PluginFlag = false;
    ATL::CComPtr<ISDesktopActions> m_pDesktopActions;
    ATL::CComPtr<ISFiles> m_pPlatformFiles;
    ATL::CComBSTR PageLanguage;
    ATL::CComBSTR LogonUser;
    // Its characters are overwritten whenever it lets the text go.
    SecretBSTR LogonPassword;
    // Held (LockGuard) while a report's XML is loaded.
    CRITICAL_SECTION ReportXmlLock;

private:
    // The blind entry of the interface map: the wrapped object's own answer.
    static HRESULT WINAPI QueryWrappedObject(void* pThis, REFIID iid, void** ppv, DWORD_PTR);

    CRITICAL_SECTION m_lastInterfaceLock;
    std::map<unsigned long, QorLib301::SWCharString> m_lastInterfaceMap;

    static std::atomic<const SupportedLanguageHelper*> s_supportedLanguages;
};
