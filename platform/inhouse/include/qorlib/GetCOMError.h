// QorLib301::GetCOMError: the message text of an HRESULT.
#pragma once

#include "qorlib/SWCharString.h"
#include "win/types.h"

namespace QorLib301 {

// The system message of the code (_com_error::ErrorMessage), e.g. "Unspecified error" for E_FAIL.
SWCharString GetCOMError(HRESULT hr);

}  // namespace QorLib301
