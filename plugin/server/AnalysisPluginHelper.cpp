/*
 * Implements the analysis helper. get_Actions walks the desktop's action definitions and keeps
 * each one whose name matches a row of kActions, checking the publishing switch for the rows that
 * need it. It turns each kept definition into an action through CreateActionFrom and
 * SetActionParameters and adds it to a new collection. GetLocalizedText maps a text key to a
 * string id through kTextKeys and loads the string inside a LocaleScope for the requested
 * language. Throws inside the GuardEntryPoint lambdas, whether a long HRESULT or one from
 * ThrowIfFailed, become the logged failure that the header describes.
 */
#include "server/AnalysisPluginHelper.h"

#include <string_view>

#include "server/ClassRegistration.h"
#include "server/EntryPoint.h"
#include "server/PluginResources.h"
#include "server/PublishSettings.h"
#include "com/activation.h"
#include "qorlib/SLocale.h"
#include "qorlib/SResManager.h"

namespace {

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;

// One recognised definition name: pageId is written as requiredAction (999 and -10003 are the
// values of kActionSavedViews and kActionProperties), and needsPublishing makes the action depend
// on IsPublishEnabled.
struct ActionName {
    std::u16string_view name;
    LONG pageId;
    bool needsPublishing;
};

// In the order in which a definition's name is compared.
constexpr ActionName kActions[] = {
    {u"View", 0, false},
    {u"SavedView", 999, false},
    {u"Properties", -10003, false},
    {u"NewOlapReport", 0, true},
    {u"NewOlapConnection", 0, true},
    {u"upload", 0, true},
};

// Maps a GetLocalizedText key to a plug-in string id; KeyToStringId returns the first row that
// matches.
struct TextKey {
    std::u16string_view key;
    LONG stringId;
};

constexpr TextKey kTextKeys[] = {
    {u"IDS_ANALYSIS_PLUGIN", 2035},
    {u"IDS_ACTION_VIEW", 1305},
    {u"IDS_ACTION_SAVED_VIEW", 1310},
    {u"IDS_ACTION_UPLOAD", 2058},
    {u"IDS_ACTION_NEW_OLAP_REPORT", 2059},
    {u"IDS_ACTION_NEW_OLAP_CONNECTION", 2060},
    {u"IDS_ACTION_PROPERTIES", 1307},
};

// Folds only ASCII A to Z, so "VIEW" matches "View" but other letters must match exactly.
char16_t FoldCase(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool EqualsNoCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    return true;
}

// A null BSTR gives an empty view, so a null name or locale matches no row of the tables above.
std::u16string_view View(BSTR text)
{
    return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
}

// The decimal text of a 32-bit value, as the VARIANT conversion writes it.
CComBSTR DecimalText(LONG value)
{
    // For example, -10003 becomes "-10003"; a failed conversion throws through ThrowIfFailed.
    CComVariant number(value);
    ThrowIfFailed(number.ChangeType(VT_BSTR));
    return CComBSTR(number.bstrVal);
}

// The resource manager's thread scope of one locale, closed on every way out.
class LocaleScope {
public:
    explicit LocaleScope(LCID locale)
    {
        // A failed ThreadInitialize leaves m_open false, so the destructor closes only a scope
        // that was opened.
        m_open = SUCCEEDED(QorLib301::SResManager::ThreadInitialize(locale, &m_cookie));
    }
    ~LocaleScope()
    {
        if (m_open) QorLib301::SResManager::ThreadUninitialize(m_cookie);
    }
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;

private:
    DWORD m_cookie = 0;
    bool m_open = false;
};

}  // namespace

HRESULT WINAPI CAnalysisPluginHelper::UpdateRegistry(BOOL registering)
{
    return UpdateClassRegistry(IDR_ANALYSIS_HELPER, registering, CLSID_AnalysisHelper,
                               u"AnalysisPluginHelper Class 11.5", kAnalysisHelperProgId,
                               kAnalysisHelperVersionIndependentProgId);
}

HRESULT CAnalysisPluginHelper::get_Actions(IDesktopActionDefinitions* definitions, IUnknown* publishing,
                                           LONG /*unused*/, ISInfoObject* report,
                                           IDesktopActionCollection** actions)
{
    return GuardEntryPoint(kHelperErrorPrefix, kGetActionsLine, [&]() -> HRESULT {
        // Cleared first so that the caller sees null whenever the guard turns a throw into a
        // failure.
        if (actions) *actions = nullptr;
        if (!definitions || !publishing || !actions) throw static_cast<long>(E_POINTER);

        CComPtr<IDesktopActionCollection> collection;
        ThrowIfFailed(CoCreateInstance(CLSID_DesktopActionCollection, nullptr, CLSCTX_ALL,
                                       IDesktopActionCollection::kIID, reinterpret_cast<void**>(&collection)));
        if (!collection) throw static_cast<long>(E_POINTER);

        LONG count = 0;
        ThrowIfFailed(definitions->get_Count(&count));
        for (LONG index = 0; index < count; ++index) {
            CComPtr<IDesktopActionDefinition> definition;
            // A definition that cannot be fetched or named is skipped rather than failing the
            // whole list.
            if (FAILED(definitions->get_Item(index, &definition)) || !definition) continue;
            CComBSTR name;
            if (FAILED(definition->get_Name(&name))) continue;

            const ActionName* match = nullptr;
            for (const ActionName& action : kActions)
                if (EqualsNoCase(View(name), action.name)) {
                    match = &action;
                    break;
                }
            if (!match) continue;
            // The switch is read again for every such definition, and only for NewOlapReport,
            // NewOlapConnection and upload.
            if (match->needsPublishing && !IsPublishEnabled(publishing)) continue;

            CComPtr<IDesktopAction> action;
            // CreateActionFrom may succeed with a null action; SetActionParameters then fails on
            // it, so nothing is added.
            if (FAILED(CreateActionFrom(definition, &action))) continue;
            if (SUCCEEDED(SetActionParameters(action, report, publishing, match->pageId))) collection->Add(action);
        }
        *actions = collection.Detach();
        return S_OK;
    });
}

HRESULT CAnalysisPluginHelper::GetLocalizedText(BSTR locale, BSTR key, BSTR* text)
{
    return GuardEntryPoint(kHelperErrorPrefix, kGetLocalizedTextLine, [&]() -> HRESULT {
        if (!text) throw static_cast<long>(E_POINTER);
        *text = nullptr;
        // The resulting LCID opens the resource scope that LoadResourceString reads from; the
        // scope closes when the lambda returns or throws.
        const LCID lcid = QorLib301::SLocale::Rfc1766ToLcid(QorLib301::SWCharString(View(locale)));
        LocaleScope scope(lcid);
        // The key is read up to its first NUL, not to the BSTR length; an unknown key gives -1,
        // which the cast below turns into the largest UINT.
        const LONG id = KeyToStringId(key);
        const QorLib301::SWCharString value = LoadResourceString(u"Analysis", static_cast<UINT>(id), 0);
        // An empty string still yields a non-null BSTR, so null here means only that allocation
        // failed.
        BSTR copy = SysAllocStringLen(value.c_str(), static_cast<UINT>(value.str().size()));
        if (!copy) throw static_cast<long>(E_OUTOFMEMORY);
        *text = copy;
        return S_OK;
    });
}

HRESULT CAnalysisPluginHelper::NegateBool(VARIANT_BOOL value, SHORT* result)
{
    if (!result) return E_POINTER;
    *result = value == VARIANT_FALSE ? 1 : 0;
    return S_OK;
}

HRESULT CAnalysisPluginHelper::IsZero(LONG value, SHORT* result)
{
    if (!result) return E_POINTER;
    *result = value == 0 ? 1 : 0;
    return S_OK;
}

bool CAnalysisPluginHelper::IsPublishEnabled(IUnknown* publishing) noexcept
{
    try {
        // Starts as true, and any throw from the read is caught below as enabled, so only a value
        // read back that is not VARIANT_TRUE hides the publishing actions.
        VARIANT_BOOL enabled = VARIANT_TRUE;
        ThrowIfFailed(PublishSettings().GetEnablePublish(&enabled, publishing));
        return enabled == VARIANT_TRUE;
    } catch (...) {
        return true;
    }
}

HRESULT CAnalysisPluginHelper::CreateActionFrom(IDesktopActionDefinition* definition, IDesktopAction** action) noexcept
{
    return GuardEntryPoint(kHelperErrorPrefix, kCreateActionFromLine, [&]() -> HRESULT {
        if (action) *action = nullptr;
        if (!definition || !action) throw static_cast<long>(E_POINTER);
        CComPtr<IDesktopAction> created;
        ThrowIfFailed(CoCreateInstance(CLSID_DesktopAction, nullptr, CLSCTX_ALL, IDesktopAction::kIID,
                                       reinterpret_cast<void**>(&created)));
        // A null object from the class is not an error: the caller gets S_OK with a null action.
        if (!created) return S_OK;
        ThrowIfFailed(created->InitializeFrom(definition));
        *action = created.Detach();
        return S_OK;
    });
}

HRESULT CAnalysisPluginHelper::SetActionParameters(IDesktopAction* action, ISInfoObject* report,
                                                   IUnknown* publishing, LONG pageId) noexcept
{
    return GuardEntryPoint(kHelperErrorPrefix, kSetActionParametersLine, [&]() -> HRESULT {
        if (!action || !publishing) throw static_cast<long>(E_POINTER);
        // Without a report only requiredAction is set; with one, a failed get_ID fails the call
        // before requiredAction is written.
        if (report) {
            LONG id = 0;
            ThrowIfFailed(report->get_ID(&id));
            ThrowIfFailed(action->SetParameter(CComBSTR(u"reportID"), DecimalText(id)));
        }
        ThrowIfFailed(action->SetParameter(CComBSTR(u"requiredAction"), DecimalText(pageId)));
        return S_OK;
    });
}

LONG CAnalysisPluginHelper::KeyToStringId(const OLECHAR* key) noexcept
{
    const std::u16string_view text = key ? std::u16string_view(key) : std::u16string_view();
    for (const TextKey& entry : kTextKeys)
        if (EqualsNoCase(text, entry.key)) return entry.stringId;
    return -1;
}
