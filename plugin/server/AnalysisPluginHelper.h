// CAnalysisPluginHelper, the coclass AnalysisHelper: tells the platform's
// desktop which actions an analysis report offers and gives the display texts
// of those actions and of the report kind in a language. It keeps no state;
// any number of threads may call it at once.
#pragma once

#include "atl/atlcom.h"
#include "reportserver/objectmodel.h"

inline constexpr CLSID CLSID_AnalysisHelper = MakeGuid("6FE3E4BE-0BE8-4531-B701-5BBFBBC06FA6");
inline constexpr const OLECHAR* kAnalysisHelperProgId = u"VantorZelmont115.AnalysisHelper.1";
inline constexpr const OLECHAR* kAnalysisHelperVersionIndependentProgId = u"VantorZelmont.AnalysisHelper";
// The registration script of the class (resource type "REGISTRY").
inline constexpr UINT IDR_ANALYSIS_HELPER = 301;

// The source lines that the entry points name in their event-log reports.
inline constexpr LONG kGetActionsLine = 190;
inline constexpr LONG kGetLocalizedTextLine = 228;
inline constexpr LONG kCreateActionFromLine = 294;
inline constexpr LONG kSetActionParametersLine = 334;

class CAnalysisPluginHelper : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                              public ATL::CComCoClass<CAnalysisPluginHelper, &CLSID_AnalysisHelper>,
                              public ATL::IDispatchImpl<IDesktopPluginHelper, &IDesktopPluginHelper::kIID,
                                                        &LIBID_APPPLUGINMGRLib, 1, 0> {
public:
    // Runs the registration script 301 of the module with the class's
    // replacements (UpdateClassRegistry). The object map names this.
    static HRESULT WINAPI UpdateRegistry(BOOL registering);

    BEGIN_COM_MAP(CAnalysisPluginHelper)
    COM_INTERFACE_ENTRY(IDesktopPluginHelper)
    COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    // The actions for the report: a new desktop-action collection with one
    // action for each definition named "View" (page 0), "SavedView" (999),
    // "Properties" (-10003) and, while publishing is enabled on the publishing
    // object, "NewOlapReport", "NewOlapConnection" and "upload" (page 0); names
    // compare without regard to case. Each action carries "requiredAction" (the
    // page) and, with a report, "reportID". A definition that cannot be read or
    // made into an action is skipped. Null definitions, publishing object or
    // out pointer, or a failure of the collection itself: E_FAIL, logged with
    // line 190.
    HRESULT STDMETHODCALLTYPE get_Actions(IDesktopActionDefinitions* definitions, IUnknown* publishing,
                                          LONG unused, ISInfoObject* report,
                                          IDesktopActionCollection** actions) override;
    // The plug-in's string of the key (KeyToStringId) in the language of the
    // RFC 1766 tag, as a new BSTR; an unknown key gives the text the loader
    // gives for a missing string. The resource manager's thread scope of the
    // language is open only during the call. Null out pointer: E_FAIL, logged
    // with line 228.
    HRESULT STDMETHODCALLTYPE GetLocalizedText(BSTR locale, BSTR key, BSTR* text) override;
    // 1 for VARIANT_FALSE, 0 for any other value. E_POINTER for a null out pointer.
    HRESULT STDMETHODCALLTYPE NegateBool(VARIANT_BOOL value, SHORT* result) override;
    // 1 for 0, else 0. E_POINTER for a null out pointer.
    HRESULT STDMETHODCALLTYPE IsZero(LONG value, SHORT* result) override;

    // The helpers behind get_Actions.
    // False only when the publishing object reads "SI_ENABLE_PUBLISH_VA" as
    // something other than VARIANT_TRUE; a failure to read it counts as true.
    static bool IsPublishEnabled(IUnknown* publishing) noexcept;
    // A new desktop action initialised from the definition (null, with S_OK,
    // when the class gives no object). E_FAIL (logged with line 294) for a null
    // argument or a failed call.
    static HRESULT CreateActionFrom(IDesktopActionDefinition* definition, IDesktopAction** action) noexcept;
    // Sets "reportID" (the report's id, when there is a report) and
    // "requiredAction" (the page) as decimal text. E_FAIL (logged with line
    // 334) for a null action or publishing object, or a failed call.
    static HRESULT SetActionParameters(IDesktopAction* action, ISInfoObject* report, IUnknown* publishing,
                                       LONG pageId) noexcept;
    // The string id of the first text key equal to key without regard to case; -1 when none is.
    static LONG KeyToStringId(const OLECHAR* key) noexcept;
};
