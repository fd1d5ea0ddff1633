// The plug-in library's COM module: one per library, as every in-process server has.
#include "atl/atl.h"

CComModule _Module;
