// QorLib301::SResManager: the in-house resource manager.
//
// Process-wide: Initialize/Terminate frame the library's use by a module.
// Per thread: a stack of resource locales. ThreadInitialize pushes a locale and
// hands back a cookie naming that scope; ThreadUninitialize closes the scope of
// a cookie, which must be the innermost open scope of the calling thread. The
// top of the stack is the locale in which resources are loaded on that thread.
#pragma once

#include "win/types.h"
#include "win/winerror.h"

namespace QorLib301 {

class SResManager {
public:
    // The locale of a thread that has no open scope.
    static constexpr LCID kDefaultLocale = 0x0409;

    // Process-wide start and end; calls nest (a count).
    static void Initialize();
    static void Terminate();
    static bool IsInitialized();

    // Opens a thread scope for the locale. E_POINTER when cookie is null.
    static HRESULT ThreadInitialize(LCID locale, DWORD* cookie);
    // Closes the calling thread's innermost scope. A cookie that is not the
    // innermost scope of the calling thread (closed twice, misnested, from
    // another thread, or never handed out) is reported as an assertion, changes
    // nothing and gives E_INVALIDARG.
    static HRESULT ThreadUninitialize(DWORD cookie);

    // The calling thread's resource locale: the innermost open scope's locale,
    // or kDefaultLocale when none is open.
    static LCID GetThreadLocale();
    // Number of open scopes on the calling thread.
    static std::size_t ThreadScopeDepth();
};

}  // namespace QorLib301
