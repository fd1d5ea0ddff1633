// The base of every administration page: a short-lived, reference-counted page
// object that answers one request, and the static helpers that every page
// shares: access to the request URL, no-cache response headers, reports to the
// request's error log and the common message, notice and error pages built
// from the in-house library's templates.
//
// A handler's first two arguments are the request object and its ErrorLog
// (null: the handler queries it); its result is a COM result code (below 0 a
// failure, S_OK and S_FALSE both done).
#pragma once

#include "atl/atlcomcli.h"
#include "com/oleauto.h"
#include "qorlib/CRefCount.h"
#include "qorlib/SResString.h"
#include "qorlib/SWCharString.h"
#include "reportserver/objectmodel.h"
#include "reportserver/request.h"

// The in-house messages the pages report with.
inline constexpr UINT kMsgServiceUnavailable = 42254;   // a request interface is missing
inline constexpr UINT kMsgRequestVariable = 47310;      // followed by the variable's name
inline constexpr UINT kMsgPageNotSent = 47369;          // PageOutput refused the page

class CBasicPage : public QorLib301::CRefCount {
public:
    CBasicPage() = default;
    ~CBasicPage() override = default;

    // Writes one page for the request; the result is a COM result code.
    virtual int HandleRequest(IUnknown* request, ErrorLog* errorLog) = 0;

    // --- request access
    // The path information, script name and "server" field of the request
    // (server empty when the field is absent). False when the request has no
    // ErrorLog (nothing reported), no ClientData (reported with 42254) or a
    // variable cannot be read (failedVariable names it; reported with 47310).
    // Outputs of steps that did not run keep their contents.
    static bool GetInfoFromURL(IUnknown* request, QorLib301::SWCharString& scriptName,
                               QorLib301::SWCharString& pathInfo, QorLib301::SWCharString& server,
                               QorLib301::SWCharString& failedVariable);
    // The directory of the requested page, from any facet of the request object.
    static bool GetScriptDirectory(IUnknown* output, QorLib301::SWCharString& directory,
                                   QorLib301::SWCharString& failedVariable);

    // --- headers and reports
    // No-cache headers on the request; false (reported with 42254) when it has no HttpHeader.
    static bool SetPageTimeout(IUnknown* request, ErrorLog* errorLog, bool setDate);
    // ErrorLog::ReportError with the location "file(line)"; E_POINTER without a log.
    static HRESULT ReportError(ErrorLog* errorLog, const QorLib301::SAnsiString& file, int line,
                               const QorLib301::SAnsiString& function, const QorLib301::SWCharString& message);
    // message = the text of hr, then reported as ReportError; gives the log's result.
    static HRESULT ReportCOMError(ErrorLog* errorLog, HRESULT hr, const QorLib301::SAnsiString& file, int line,
                                  const QorLib301::SAnsiString& function, QorLib301::SWCharString& message);
    // LogMessage(2, message); E_POINTER without a log.
    static HRESULT LogError(ErrorLog* errorLog, const QorLib301::SWCharString& message);
    // An in-house HTML template ready to be filled with operator<<.
    static QorLib301::SResString LoadHTMLTemplate(unsigned long templateId);

    // --- common pages: no-cache headers, then the template written through
    // PageOutput; the result is that of WriteText (E_POINTER for a null output,
    // the QueryInterface failure when the output has no HttpHeader).
    static HRESULT DisplayHTMLMessage(IUnknown* output, const QorLib301::SWCharString& text);
    static HRESULT DisplayHTMLResult(IUnknown* output, const QorLib301::SWCharString& text);
    static HRESULT DisplayHTMLTemplateMessage(IUnknown* output, unsigned long templateId);
    static HRESULT DisplayHTMLMessage11648(IUnknown* output);
    // extra empty: template 11232; otherwise 13030 with extra inserted as it is (markup).
    static HRESULT DisplayHTMLNotice(IUnknown* output, const QorLib301::SWCharString& text,
                                     const QorLib301::SWCharString& extra);
    static HRESULT DisplayHTMLNoticeText(IUnknown* output, const QorLib301::SWCharString& text);
    static HRESULT DisplayHTMLError(IUnknown* output, const QorLib301::SWCharString& message);
    static HRESULT DisplayHTMLFailure(IUnknown* output, const ATL::CComBSTR& message);
    static HRESULT DisplayHTMLGeneralError(IUnknown* output);
};

// The directory part of the request's path information ("\" separated).
bool GetRequestDirectory(IUnknown* request, QorLib301::SWCharString& directory,
                         QorLib301::SWCharString& failedVariable);

// Pragma and Cache-Control no-cache lines, an expiry one day in the past and,
// with setDate, the current data date.
void SetNoCacheHeaders(HttpHeader* header, bool setDate);
void SetNoCacheHeaders(HttpHeader* header);

// The value of the named property of a bag.
HRESULT GetPropValue(ISProperties* bag, VARIANT name, VARIANT* value);
HRESULT GetPropValue(ISProperties* bag, const QorLib301::SWCharString& name, VARIANT* value);
// The nested bag of the named property of an object.
HRESULT GetPropertyBag(ISInfoObject* object, VARIANT name, ISProperties** bag);
