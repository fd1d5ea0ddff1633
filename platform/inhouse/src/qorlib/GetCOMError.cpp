#include "qorlib/GetCOMError.h"

#include "com/comerror.h"

namespace QorLib301 {

// The system's message text for the HRESULT, as _com_error gives it.
SWCharString GetCOMError(HRESULT hr) { return SWCharString(_com_error(hr).ErrorMessage()); }

}  // namespace QorLib301
