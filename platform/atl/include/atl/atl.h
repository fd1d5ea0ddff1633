// Everything of the ATL stand-in in one include. As with ATL, the names of
// namespace ATL are made available unqualified unless ATL_NO_AUTOMATIC_NAMESPACE
// is defined.
#pragma once

#include "atl/atlcom.h"
#include "atl/atlcomcli.h"
#include "atl/atlcore.h"
#include "atl/atlmodule.h"
#include "atl/atlregistrar.h"
#include "atl/atltypelib.h"

#ifndef ATL_NO_AUTOMATIC_NAMESPACE
using namespace ATL;
#endif
