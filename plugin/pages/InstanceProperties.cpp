// The instance properties page: one run of a schedule of the page's object,
// found by its posted id, with its status, times, the detail of its status
// (error message, file name or recurrence), the machine that ran it, where its
// output went and a link back to the list it was opened from.
#include "pages/AdminUrls.h"
#include "pages/InstancePageParts.h"
#include "pages/InstancePages.h"
#include "pages/ObjectAdminPage.h"
#include "qorlib/SDateTime.h"
#include "qorlib/SWebEncode.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using QorLib301::SResString;
using QorLib301::SWCharString;
using QorLib301::SWebEncode;
using namespace pages::instance;

namespace {

// Every report this handler makes carries this function name together with kSourceFile and the
// line of the report.
constexpr const char* kFunction = "CObjectAdminPage::HandleGetInstanceProperty";

constexpr UINT kMsgFieldMissing = 47414;  // followed by the field's name

// The page template is filled in order: status, start, end, detail (%4), recurrence (%5),
// directory, back link, machine (%8), destination, then six fixed values.
constexpr UINT kPageTemplate = 11931;
constexpr UINT kErrorMessageRow = 11532;
constexpr UINT kFileNameRow = 11644;
constexpr UINT kMachineRow = 11743;

// Only the parsed LONG is appended after "SI_ID = ", so no posted text reaches the query itself.
constexpr const OLECHAR* kInstanceQuery =
    u"SELECT SI_ID, SI_NAME, SI_RECURRING, SI_SCHEDULE_STATUS, SI_FILES, "
    u"SI_SCHEDULEINFO, SI_STATUSINFO, SI_STARTTIME, SI_ENDTIME, SI_MACHINE_USED, SI_NEXTRUNTIME, SI_OWNER,"
    u"SI_PROCESSINFO FROM CI_INFOOBJECTS WHERE SI_ID = ";

// The result of a handler after a page it wrote: 1 when the output took it.
int Written(HRESULT hr) { return SUCCEEDED(hr) ? 1 : 0; }

// A property of the object as a date text (empty when it cannot be read).
SWCharString DateText(ISInfoObject* object, const OLECHAR* name)
{
    CComVariant value;
    // On a failed read the variant is cleared, so the conversion gets an empty value and the date
    // text is empty.
    if (FAILED(object->get_Property(CComBSTR(name), &value))) value.Clear();
    return QorLib301::sicVariantDateToSString(value);
}

}  // namespace

// Any early return leaves *stringId at kStatusUnknown: a null object, missing scheduling info or
// an unreadable status.
void GetScheduleStatusStringId(ISInfoObject* object, LONG* stringId)
{
    if (!stringId) return;
    *stringId = kStatusUnknown;
    CComPtr<ISSchedulingInfo> scheduling;
    if (FAILED(GetSchedulingInfo(object, scheduling))) return;
    LONG status = 0;
    if (FAILED(scheduling->get_Status(&status))) return;
    switch (status) {
    // SI_RECURRING is read from the object itself, not its scheduling info, and converted in
    // place; a VT_I4 of 1 becomes VARIANT_TRUE and gives recurring, while an unreadable or
    // unconvertible value gives pending.
    case 9: {
        CComVariant recurring;
        const bool yes = SUCCEEDED(object->get_Property(CComBSTR(u"SI_RECURRING"), &recurring)) &&
                         SUCCEEDED(VariantChangeType(&recurring, &recurring, 0, VT_BOOL)) &&
                         recurring.boolVal != VARIANT_FALSE;
        *stringId = yes ? kStatusRecurring : kStatusPending;
        break;
    }
    case 0: *stringId = kStatusRunning; break;
    case 8: *stringId = kStatusPaused; break;
    case 1: *stringId = kStatusSuccess; break;
    case 3: *stringId = kStatusFailed; break;
    default: break;
    }
}

// Written turns the result of a fallback page into the handler's 1 or 0, so a fallback page that
// was written also returns 1.
int CObjectAdminPage::HandleGetInstanceProperty(IUnknown* request, ErrorLog* errorLog)
{
    auto report = [&](int line, const SWCharString& message) {
        ReportError(errorLog, kSourceFile, line, kFunction, message);
    };

    CComPtr<PageOutput> output;
    CComPtr<ClientData> client;
    // Without output or client data no page can be written, so the failure is only reported.
    if (FAILED(server::QueryFacet(request, output)) || FAILED(server::QueryFacet(request, client))) {
        report(__LINE__, Message(kMsgServiceUnavailable));
        return 0;
    }
    if (!SetPageTimeout(request, errorLog, true)) return Written(DisplayHTMLGeneralError(request));

    SWCharString directory;
    SWCharString failedVariable;
    // When the request directory cannot be read, the message page shows failedVariable instead.
    if (!GetRequestDirectory(request, directory, failedVariable))
        return Written(DisplayHTMLMessage(request, failedVariable));

    CComBSTR iid;
    if (FAILED(client->GetPostValue(CComBSTR(u"iid"), &iid))) {
        report(__LINE__, Message(kMsgFieldMissing) + u"iid");
        return Written(DisplayHTMLMessage(request, u"iid"));
    }
    // Only a whole number names an instance; any other text matches none.
    LONG instanceId = 0;
    // A posted id that FromString rejects shows the failure page with the raw posted text.
    if (!QorLib301::SWCharStringConv::FromString(Text(iid), instanceId, 10))
        return Written(DisplayHTMLFailure(request, iid));

    // The page cannot look for the instance without the repository of its own object.
    CComPtr<IDepotix> repository;
    // A missing object, parent collection or repository all give the general error page.
    if (FAILED(GetObjectRepository(m_pInfoObj, repository))) {
        report(__LINE__, Message(kMsgServiceUnavailable));
        return Written(DisplayHTMLGeneralError(request));
    }
    CComPtr<ISInfoObjects> found;
    SWCharString query(kInstanceQuery);
    query << instanceId;
    // RunQuery also fails with E_POINTER for a query that succeeds without a collection;
    // ReportCOMError fills message, which the error page then shows.
    if (const HRESULT hr = RunQuery(repository, query, found); FAILED(hr)) {
        SWCharString message;
        ReportCOMError(errorLog, hr, kSourceFile, __LINE__, kFunction, message);
        return Written(DisplayHTMLError(request, message));
    }
    LONG count = 0;
    // An unreadable count counts as zero, so the instance is treated as not found rather than as
    // an error.
    if (FAILED(found->get_Count(&count))) count = 0;
    if (count < 1) return Written(DisplayHTMLFailure(request, iid));
    CComPtr<ISInfoObject> instance = FetchOne(found);
    // A positive count whose first fetch is not S_OK gives the general error page.
    if (!instance) return Written(DisplayHTMLGeneralError(request));

    // When the status stays unknown, detail, recurrence and machine all stay empty.
    LONG statusId = kStatusUnknown;
    GetScheduleStatusStringId(instance, &statusId);
    SResString page = LoadHTMLTemplate(kPageTemplate);
    // The status id doubles as a string id, for example kStatusFailed loads string 47501.
    page << SWebEncode::HTMLEncode(Message(static_cast<UINT>(statusId)));
    page << SWebEncode::HTMLEncode(DateText(instance, u"SI_STARTTIME"));
    page << SWebEncode::HTMLEncode(DateText(instance, u"SI_ENDTIME"));

    SWCharString detail;      // %4
    SWCharString recurrence;  // %5
    // An unreadable error message or file name becomes an empty row, not an error; only missing
    // scheduling info stops the page.
    if (statusId == kStatusFailed) {
        CComPtr<ISSchedulingInfo> scheduling;
        if (FAILED(GetSchedulingInfo(instance, scheduling))) {
            report(__LINE__, Message(kMsgServiceUnavailable));
            return 0;
        }
        CComBSTR message;
        if (FAILED(scheduling->get_ErrorMessage(&message))) message.Empty();
        detail = (LoadHTMLTemplate(kErrorMessageRow) << SWebEncode::HTMLEncode(Text(message))).getString();
    } else if (statusId == kStatusSuccess) {
        CComBSTR fileName;
        if (FAILED(GetObjectFileName(instance, &fileName))) fileName.Empty();
        detail = (LoadHTMLTemplate(kFileNameRow) << SWebEncode::HTMLEncode(Text(fileName))).getString();
    } else if (statusId == kStatusRecurring || statusId == kStatusPending) {
        CComPtr<CookieData> cookies;
        if (FAILED(server::QueryFacet(request, cookies))) {
            report(__LINE__, Message(kMsgServiceUnavailable));
            return 0;
        }
        SWCharString errorText;
        // The cookies decide whether calendar and event entries become links; errorText can be
        // empty after a failure.
        if (!GetRecurrInfoFromInst(cookies, repository, instance, errorLog, recurrence, errorText))
            return Written(DisplayHTMLError(request, errorText));
    }

    SWCharString machine;  // %8
    if (statusId == kStatusSuccess || statusId == kStatusFailed) {
        CComPtr<ISSchedulingInfo> scheduling;
        if (FAILED(GetSchedulingInfo(instance, scheduling))) {
            report(__LINE__, Message(kMsgServiceUnavailable));
            return 0;
        }
        CComVariant name;
        // The conversion is in place; on failure name is reset to an empty string so bstrVal is
        // valid for Text.
        if (FAILED(scheduling->get_Property(CComBSTR(u"SI_MACHINE_USED"), &name)) ||
            FAILED(VariantChangeType(&name, &name, 0, VT_BSTR)))
            name = CComVariant(u"");
        machine = (LoadHTMLTemplate(kMachineRow) << SWebEncode::HTMLEncode(Text(name.bstrVal))).getString();
    }

    // The link back: to the list the page was opened from, or to the object's instances.
    SWCharString parameters;
    CComBSTR back;
    // sreturn is used verbatim as the parameters; without it the link opens the instances tab of
    // the page's object, for example "id=42&tab=inst", with id 0 when that cannot be read.
    if (SUCCEEDED(client->GetPostValue(CComBSTR(u"sreturn"), &back))) {
        parameters = Text(back);
    } else {
        LONG ownId = 0;
        if (!m_pInfoObj || FAILED(m_pInfoObj->get_ID(&ownId))) ownId = 0;
        parameters << u"id=" << ownId << u"&tab=inst";
    }
    const SWCharString returnUrl = BuildInfoObjectURL(-10005, parameters);

    SWCharString destination;
    SWCharString errorText;
    // statusId lets a successful run show its own file name in the destination summary.
    if (!BuildDestinationInformation(errorLog, instance, statusId, destination, errorText))
        return Written(DisplayHTMLError(request, errorText));

    // Directory and link are encoded here, while detail, machine and destination are template rows
    // whose values were encoded when they were built.
    page << detail << recurrence << SWebEncode::HTMLEncode(directory) << SWebEncode::HTMLEncode(returnUrl) << machine
         << destination;
    page << u"false" << u"" << u"" << u"" << u"false" << u"";
    const SWCharString filled = page.getString();
    // A refused page is reported and returns 0 without any fallback page.
    if (FAILED(output->WriteText(CComBSTR(filled.str())))) {
        report(__LINE__, Message(kMsgPageNotSent));
        return 0;
    }
    return 1;
}
