// Everything of the COM and OLE Automation stand-in in one include.
#pragma once

#include "com/activation.h"
#include "com/comerror.h"
#include "com/dispatch.h"
#include "com/errorinfo.h"
#include "com/guid.h"
#include "com/oleauto.h"
#include "com/unknown.h"
