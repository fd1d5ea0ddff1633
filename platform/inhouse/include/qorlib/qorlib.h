// The in-house library QorLib301 in one include.
#pragma once

#include "qorlib/SAssert.h"
#include "qorlib/SIArray.h"
#include "qorlib/SResManager.h"
#include "qorlib/STrace.h"
#include "qorlib/SWCharString.h"
