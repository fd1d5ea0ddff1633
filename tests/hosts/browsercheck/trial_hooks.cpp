// What a trial copy of the plug-in calls in place of the encoder it takes out
// (make-trial-archive renames the calls): the text, unchanged.
#include "com/oleauto.h"
#include "qorlib/SWCharString.h"

#if defined(__clang__)
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif

// One function for each encoder that a trial takes out (a symbol may be renamed
// to a name only once in a unit).
extern "C" {
QorLib301::SWCharString trial_passthrough_html(const QorLib301::SWCharString& text) { return text; }
QorLib301::SWCharString trial_passthrough_script(const QorLib301::SWCharString& text) { return text; }
QorLib301::SWCharString trial_passthrough_url(const QorLib301::SWCharString& text) { return text; }
// A new BSTR of the text, as the BSTR encoders give one.
BSTR trial_passthrough_bstr(BSTR text) { return SysAllocStringLen(text, SysStringLen(text)); }
}
