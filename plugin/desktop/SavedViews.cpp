// The saved views of a report: the desktop list (page 999) and the save-view
// operation of the XML request.
#include <initializer_list>
#include <string>

#include "admin/AnalysisAdminPage.h"
#include "server/AnalysisPlugin.h"
#include "desktop/DesktopRequest.h"
#include "server/ExtendedComError.h"
#include "server/PluginResources.h"
#include "server/TempReportFile.h"
#include "atl/atlcomcli.h"
#include "com/activation.h"
#include "com/comerror.h"
#include "com/errorinfo.h"
#include "msxml/msxml.h"
#include "reportserver/pageclasses.h"
#include "reportserver/request.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using namespace desktop;

namespace {

// The status of setAttribute goes to ThrowIfFailed instead of being returned, so the list-building
// code below checks nothing after each attribute.
void SetAttribute(IXMLDOMElement* element, const OLECHAR* name, const VARIANT& value)
{
    ThrowIfFailed(element->setAttribute(CComBSTR(name), value));
}

// The value is passed on as a C string, so it ends at its first NUL character.
void SetAttribute(IXMLDOMElement* element, const OLECHAR* name, const std::u16string& value)
{
    SetAttribute(element, name, CComVariant(value.c_str()));
}

// A null element that comes with a success status also becomes E_POINTER, so every caller gets an
// element it can use.
CComPtr<IXMLDOMElement> CreateElement(IXMLDOMDocument* document, const OLECHAR* name)
{
    CComPtr<IXMLDOMElement> element;
    ThrowIfFailed(document->createElement(CComBSTR(name), &element));
    if (!element) Throw(E_POINTER);
    return element;
}

// The node that appendChild hands back is released at once; only the status counts.
void AppendChild(IXMLDOMNode* parent, IXMLDOMNode* child)
{
    CComPtr<IXMLDOMNode> appended;
    ThrowIfFailed(parent->appendChild(child, &appended));
}

// One of the plug-in's strings with its "%s" filled in order by the values. A
// value is inserted as it is and never scanned again; "%%" stands for one "%".
std::u16string FormatString(UINT id, std::initializer_list<std::u16string> values)
{
    CComBSTR pattern;
    ThrowIfFailed(LoadResourceStringAsBstr(id, &pattern));
    const std::u16string text = Text(pattern);
    std::u16string result;
    auto next = values.begin();
    // Example: the pattern "%s of %s (100%%)" with {"A", "B"} gives "A of B (100%)". A "%s" with
    // no value left gives nothing, and values left over go unused. Any other "%" pair, such as
    // "%d", is copied as it is, and so is a "%" at the very end.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'%' && i + 1 < text.size()) {
            if (text[i + 1] == u's') {
                if (next != values.end()) result += *next++;
                ++i;
                continue;
            }
            if (text[i + 1] == u'%') {
                result += u'%';
                ++i;
                continue;
            }
        }
        result += text[i];
    }
    return result;
}

// Only the renamed-view notice in SaveView passes true. Every other message goes out as an error.
void ReportString(CAnalysisPlugin::ErrorReporter& reporter, const std::u16string& text, bool warning)
{
    CComBSTR message(text.c_str());
    if (warning)
        reporter.ReportWarning(message);
    else
        reporter.ReportError(message);
}

// A property of a listed object: as read, or converted to text; a property
// that cannot be read is the empty text.
CComVariant ReadListedProperty(ISInfoObject* object, const OLECHAR* name, bool asText)
{
    CComVariant value;
    if (FAILED(object->get_Property(CComBSTR(name), &value))) return CComVariant(u"");
    // A value that is already text, or one wanted as read, is returned as it is. A failed
    // conversion also returns the original value, not the empty text.
    if (!asText || value.vt == VT_BSTR) return value;
    CComVariant converted;
    if (FAILED(VariantChangeType(&converted, &value, 0, VT_BSTR))) return value;
    return converted;
}

// The server script opener can never come out of the transformed list: the
// stylesheet escapes outside text, and whatever an HTML serializer leaves raw
// inside attribute values is neutralized here. "&lt;" reads as "<" in HTML text
// and attribute values alike.
std::u16string NeutralizeScriptOpeners(const std::u16string& text)
{
    std::u16string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Example: "a<%b" becomes "a&lt;%b". A "<" at the end of the text, or one not followed by
        // "%", is copied unchanged.
        if (text[i] == u'<' && i + 1 < text.size() && text[i + 1] == u'%') {
            result += u"&lt;";
            continue;
        }
        result += text[i];
    }
    return result;
}

constexpr UINT kStringSavedViewExists = 1356;
constexpr UINT kStringUnknownError = 1357;
constexpr UINT kStringViewOfSavedView = 1358;
constexpr UINT kStringNameHoldsControlCharacter = 1390;
constexpr int kSavedViewsSection = 2;
// Renamed tries run from "(1)" to "(99)", so Store is called at most 100 times.
constexpr int kMaxRenameAttempts = 100;

struct StringAttribute {
    const OLECHAR* name;
    UINT id;
};
// Each pair becomes one attribute of the Strings element: the attribute name as listed, valued by
// the plug-in string with that id.
constexpr StringAttribute kListStrings[] = {
    {u"Title", 1353},     {u"SubTitle", 1354},  {u"Refresh", 1339}, {u"Cancel", 2036}, {u"Back", 1355},
    {u"Name", 1316},      {u"CreatedOn", 1349}, {u"SavedBy", 1350}, {u"View", 2057},   {u"description", 1319},
};

// The prefix is added after neutralization, so its own script openers stay intact. It sets
// JavaScript and the UTF-8 code page for the page.
constexpr const OLECHAR* kPagePrefix =
    u"<% @language=JavaScript codepage=65001%><% Response.Expires = 0;Session.CodePage = 65001;  "
    u"Response.ContentType=\"text/html; charset=utf-8\" %>";

}  // namespace

// ---------------------------------------------------------------------------
// Page 999: delete the views that the request names, then list the rest.

void CAnalysisPlugin::ShowSavedViews(IUnknown* request)
{
    // If building throws, the exception leaves this method and WriteDesktopPage is never called.
    CComBSTR page;
    BuildSavedViewsPage(request, &page);
    WriteDesktopPage(request, page);
}

void CAnalysisPlugin::BuildSavedViewsPage(IUnknown* request, BSTR* page)
{
    if (!request || !page) Throw(E_POINTER);
    *page = nullptr;
    // The output is cleared only once both pointers are known to be good. Every later throw then
    // leaves the caller a null page, not an old value.
    if (!m_pInfoObject) Throw(E_FAIL);

    {
        CComPtr<ErrorLog> log;
        ThrowIfFailed(request->QueryInterface(IID_ErrorLog, reinterpret_cast<void**>(&log)));
        AdminPageHold admin(m_pInfoObject);
        // The error log and the admin hold live only for the deletion. A negative count is
        // rethrown as the HRESULT it holds, so nothing is listed after a failed deletion.
        const int deleted = admin->HandleDeleteSavedViews(request, log);
        if (deleted < 0) Throw(static_cast<HRESULT>(deleted));
    }

    LONG reportId = 0;
    ThrowIfFailed(get_ID(&reportId));
    // This one decimal text serves both as the root's ID and as the parent id in the query. Since
    // it comes from a LONG, it holds only digits and perhaps a minus sign.
    const std::u16string id = Decimal(reportId);

    CComPtr<IXMLDOMDocument> document = NewDocument();
    CComPtr<IXMLDOMElement> root = CreateElement(document, u"SavedViews");
    ThrowIfFailed(document->putref_documentElement(root));
    SetAttribute(root, u"ID", id);
    std::u16string language = Text(PageLanguage);
    // Only "jp" is rewritten. Every other page language is passed through unchanged.
    if (language == u"jp") language = u"ja";
    SetAttribute(root, u"Lang", language);

    CComPtr<ISSecurityInfo> security;
    ThrowIfFailed(m_pInfoObject->get_SecurityInfo(&security));
    if (!security) Throw(E_POINTER);
    VARIANT_BOOL mayDelete = VARIANT_FALSE;
    ThrowIfFailed(security->HasRight(-1, &mayDelete));
    // The attribute is present only when the right is granted. Without it the attribute is absent,
    // not false.
    if (mayDelete == VARIANT_TRUE) SetAttribute(root, u"HasDeleteRight", std::u16string(u"HasDeleteRight"));

    CComPtr<IXMLDOMElement> strings = CreateElement(document, u"Strings");
    AppendChild(root, strings);
    FillSavedViewStrings(strings);

    CComPtr<IDepotix> depotix;
    ThrowIfFailed(GetRepository(&depotix));
    if (!depotix) Throw(E_POINTER);
    const std::u16string query =
        u"select SI_ID, SI_NAME, SI_CREATION_TIME, SI_OWNER, SI_DESCRIPTION from CI_INFOOBJECTS where SI_PARENTID =" +
        id;
    CComPtr<ISInfoObjects> views;
    ThrowIfFailed(depotix->Query(CComBSTR(query.c_str()), &views));
    if (!views) Throw(E_POINTER);
    LONG count = 0;
    ThrowIfFailed(views->get_Count(&count));
    // Items are read by position from 1 to count inclusive. A count of zero leaves the list empty
    // and skips the loop.
    for (LONG position = 1; position <= count; ++position) {
        CComPtr<IXMLDOMElement> entry = CreateElement(document, u"OLAPView");
        CComPtr<ISInfoObject> view;
        ThrowIfFailed(views->get_Item(CComVariant(position), &view));
        if (!view) Throw(E_POINTER);
        const CComVariant viewId = ReadListedProperty(view, u"SI_ID", true);
        // The name is kept in the type it was read in. The other four properties are turned into
        // text where possible.
        const CComVariant name = ReadListedProperty(view, u"SI_NAME", false);
        const CComVariant created = ReadListedProperty(view, u"SI_CREATION_TIME", true);
        const CComVariant owner = ReadListedProperty(view, u"SI_OWNER", true);
        const CComVariant description = ReadListedProperty(view, u"SI_DESCRIPTION", true);
        SetAttribute(entry, u"ID", viewId);
        SetAttribute(entry, u"Created", created);
        SetAttribute(entry, u"Name", name);
        SetAttribute(entry, u"Owner", owner);
        SetAttribute(entry, u"description", description);
        AppendChild(root, entry);
    }

    CComPtr<IXMLDOMDocument> stylesheet;
    LoadApplicationStylesheet(kSavedViewsSection, &stylesheet);
    if (!stylesheet) Throw(E_POINTER);
    CComBSTR transformed;
    ThrowIfFailed(document->transformNode(stylesheet, &transformed));

    // Only the transformed list is neutralized. The fixed prefix goes in front of it afterwards.
    const std::u16string text = kPagePrefix + NeutralizeScriptOpeners(Text(transformed));
    *page = Allocate(text);
}

void CAnalysisPlugin::FillSavedViewStrings(IXMLDOMElement* strings)
{
    if (!strings) Throw(E_POINTER);
    for (const StringAttribute& label : kListStrings) {
        CComBSTR text;
        ThrowIfFailed(LoadResourceStringAsBstr(label.id, &text));
        // A null string from the loader becomes an empty attribute instead of a missing one.
        SetAttribute(strings, label.name, CComVariant(text.m_str ? text.m_str : u""));
    }
}

// ---------------------------------------------------------------------------
// The save-view operation of page 997.

HRESULT CAnalysisPlugin::SaveView(BSTR name, BSTR description, IXMLDOMDocument* view, LONG reportId,
                                  ErrorReporter& reporter)
{
    // The name goes into the repository and, when it is taken, into the reply:
    // one holding a control character is refused before anything is stored.
    if (HoldsControlCharacter(View(name))) {
        // The refusal returns S_OK. The caller sees success, and only the reporter carries the
        // error.
        ReportString(reporter, FormatString(kStringNameHoldsControlCharacter, {}), false);
        return S_OK;
    }
    // When IsSavedView holds, the save is refused and the message names the current title.
    if (IsSavedView()) {
        CComBSTR title;
        ThrowIfFailed(get_Title(&title));
        ReportString(reporter, FormatString(kStringViewOfSavedView, {Text(title)}), false);
        return S_OK;
    }

    // Error information left on the thread by an earlier call must not be
    // taken for this save's.
    SetErrorInfo(0, nullptr);
    try {
        // The temporary file lives for the whole try block, so its path stays valid for the save
        // and for every Store attempt below.
        TempReportFile file;
        if (!view) Throw(E_POINTER);
        ThrowIfFailed(view->save(CComVariant(file.GetPath())));

        CComPtr<ISZelmontSession> session;
        ThrowIfFailed(GetRepositorySession(&session));
        CComPtr<ISavedViewWriter> writer;
        ThrowIfFailed(CoCreateInstance(CLSID_SavedViewWriter, nullptr, CLSCTX_ALL, IID_ISavedViewWriter,
                                       reinterpret_cast<void**>(&writer)));
        if (!writer) Throw(E_POINTER);
        ThrowIfFailed(writer->putref_Session(session));

        HRESULT result = writer->Store(file.GetPath(), name, description, reportId);
        // Example: if "Q3" is taken, "Q3(1)", "Q3(2)" and so on are tried in turn. A success
        // reports both names as a warning. Any other failure ends the loop and is returned. After
        // "(99)" is still taken, that result is returned as it is.
        for (int attempt = 1; result == SAVEDVIEW_E_NAMETAKEN && attempt < kMaxRenameAttempts; ++attempt) {
            const std::u16string renamed = Text(name) + u"(" + Decimal(attempt) + u")";
            result = writer->Store(file.GetPath(), CComBSTR(renamed.c_str()), description, reportId);
            if (SUCCEEDED(result))
                ReportString(reporter, FormatString(kStringSavedViewExists, {Text(name), renamed}), true);
        }
        // A failing Store result is returned here without any message to the reporter.
        return result;
    } catch (...) {
        HRESULT result = E_FAIL;
        bool comError = true;
        try {
            // Rethrowing sorts the exception. A _com_error or a long supplies its code; anything
            // else keeps E_FAIL and gets the generic message.
            throw;
        } catch (const _com_error& error) {
            result = error.Error();
        } catch (long hr) {
            result = static_cast<HRESULT>(hr);
        } catch (...) {
            comError = false;
        }
        try {
            if (comError) {
                CComPtr<IErrorInfo> info;
                // For COM errors, a message is sent only when error information is set on the
                // thread. The earlier SetErrorInfo call keeps stale information from being used
                // here.
                if (GetErrorInfo(0, &info) == S_OK && info) {
                    CComBSTR text;
                    info->GetDescription(&text);
                    // An empty description falls back to the plug-in's unknown-error string.
                    if (text.Length() > 0)
                        ReportString(reporter, Text(text), false);
                    else
                        ReportString(reporter, FormatString(kStringUnknownError, {}), false);
                }
            } else {
                ReportString(reporter, FormatString(kStringUnknownError, {}), false);
            }
        } catch (...) {
            // The message could not be built; the result says enough.
        }
        return result;
    }
}
