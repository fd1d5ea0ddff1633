/*
 * Wraps the optional argument in the error library's argument array and reports the error under
 * the SDK source id and the given interface.
 */
#include "server/SdkError.h"

#include "qorlib/SIArray.h"
#include "qorlib/SWCharString.h"
#include "vyxolib/ReportBrackwellError.h"

HRESULT ReportSdkError(HRESULT hr, DWORD resourceId, const OLECHAR* argument, const IID& iid)
{
    QorLib301::SIArray<QorLib301::SWCharString> arguments;
    if (argument) arguments.add(QorLib301::SWCharString(argument));
    return Vyxolibhelper301::ReportBrackwellError(kSdkErrorSource, iid, resourceId, arguments, hr);
}
