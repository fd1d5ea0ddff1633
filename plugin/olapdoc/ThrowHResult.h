// How the OLAP document functions report a failing step inside: its HRESULT is
// thrown as a `long`, and each entry point catches it and gives it back.
#pragma once

#include "win/types.h"
#include "win/winerror.h"

namespace olapdoc {

[[noreturn]] inline void Throw(HRESULT hr) { throw static_cast<long>(hr); }

// Returns for a success code; throws the failure as a `long`.
inline void Check(HRESULT hr)
{
    if (FAILED(hr)) Throw(hr);
}

}  // namespace olapdoc
