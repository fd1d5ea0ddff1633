// The catch convention of the plug-in's COM entry points.
//
// Every entry point that does work of its own runs its body through
// GuardEntryPoint, naming its message prefix and its own fixed source line:
//
//   return GuardEntryPoint(kPluginErrorPrefix, 441, [&] { ...; return S_OK; });
//
// An ExtendedComError is written to the event log (when logging is on) and its
// HRESULT returned. Anything else (a _com_error from ThrowIfFailed, an HRESULT
// thrown as a long, any other exception) is written as the prefix followed by
// the entry point's line, and the entry point returns E_FAIL. No exception
// leaves.
#pragma once

#include <type_traits>
#include <utility>

#include "server/ExtendedComError.h"

inline constexpr const OLECHAR* kPluginErrorPrefix = u"Analysis Plugin: Unexpected Error at line: ";
inline constexpr const OLECHAR* kHelperErrorPrefix = u"Analysis Plugin Helper: Unexpected Error at line: ";

// Runs body (returning HRESULT, or nothing for S_OK) under the catch convention.
template <class Body>
HRESULT GuardEntryPoint(const OLECHAR* prefix, LONG line, Body&& body) noexcept
{
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
            body();
            return S_OK;
        } else {
            return static_cast<HRESULT>(body());
        }
    } catch (const ExtendedComError& error) {
        error.ReportToEventLog();
        return error.Error();
    } catch (...) {
        try {
            ExtendedComError(E_FAIL, prefix, line).ReportToEventLog();
        } catch (...) {
            // Not even the report could be built (out of memory): the result stays E_FAIL.
        }
        return E_FAIL;
    }
}
