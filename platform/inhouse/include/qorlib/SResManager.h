// QorLib301::SResManager: the in-house resource manager.
//
// Process-wide: Initialize/Terminate frame the library's use by a module.
// Per thread: a stack of resource locales. ThreadInitialize pushes a locale and
// hands back a cookie naming that scope; ThreadUninitialize closes the scope of
// a cookie, which must be the innermost open scope of the calling thread. The
// top of the stack is the locale in which resources are loaded on that thread.
//
// Collections: a module's embedded resources (page templates, string table,
// images) are reached through a named, reference-counted SResCollection.
// GetCollection finds a collection by its name with ASCII letters lower-cased,
// so "Analysis" and "analysis" name the same one. The manager itself keeps one
// reference to every collection it opened until the last Terminate; a caller
// releases the reference that GetCollection handed it.
//
// The in-house library's own resources (common admin templates and strings,
// ids 10000 and above) are a collection of their own, reached through the
// static LoadStringW/LoadHTML below; every other collection falls
// back to them for an id of that range that it does not carry itself.
//
// Language: every resource exists in one language (English) here. The loaders
// take the language asked for (0 meaning the calling thread's scope locale, see
// GetThreadLocale) so that callers keep their shape, but with one language
// there is nothing to choose: any value gives the one text there is.
//
// Thread safety: GetCollection, the loaders, addRef and release may be called
// from any number of threads at once. A collection never changes after it is
// opened; the table of collections is guarded by a lock.
#pragma once

#include <cstddef>

#include "qorlib/CRefCount.h"
#include "qorlib/SSimpleBuffer.h"
#include "qorlib/SWCharString.h"
#include "win/types.h"
#include "win/winerror.h"

namespace QorLib301 {

// Ids of this range belong to the in-house library's own resources.
inline constexpr UINT kInHouseResourceIdFirst = 10000;

class SResCollection;
namespace detail {
SResCollection* NewCollection(const SWCharString& name, const SWCharString& moduleDirectory, HINSTANCE module);
}

// A collection is reference-counted (CRefCount: addRef, release, destroyed
// when the count falls to 0); GetCollection hands out a counted reference.
class SResCollection : public CRefCount {
public:
    SResCollection(const SResCollection&) = delete;
    SResCollection& operator=(const SResCollection&) = delete;

    // The string of the id (resource type 6, UTF-16), or empty when neither
    // this collection nor, for ids of the in-house range, the in-house library
    // has it.
    SWCharString LoadStringW(UINT id, DWORD language = 0) const;
    // The HTML template of the id (resource type 23): the file's UTF-8 text as
    // UTF-16 (a byte-order mark at its start is kept; a malformed byte becomes
    // U+FFFD). Empty when missing, with the same fallback as LoadStringW.
    SWCharString LoadHTML(UINT id, DWORD language = 0) const;
    // Fills buffer with the bytes of the resource of that id whose type has the
    // name typeName (such as u"GIF"; compared without regard to ASCII case).
    // The resource is looked for in module when one is given, else in this
    // collection's module, then (ids of the in-house range) in the in-house
    // library. False, with the buffer unchanged, when it is found nowhere or
    // typeName is null.
    bool LoadResource(UINT id, const OLECHAR* typeName, SSimpleBuffer& buffer, HINSTANCE module = nullptr) const;

    // The name under which the collection was opened (lower-cased), the module
    // directory that the opener gave and the module whose resources it serves.
    const SWCharString& GetName() const noexcept { return m_name; }
    const SWCharString& GetModuleDirectory() const noexcept { return m_moduleDirectory; }
    HINSTANCE GetModule() const noexcept { return m_module; }

private:
    friend SResCollection* detail::NewCollection(const SWCharString&, const SWCharString&, HINSTANCE);
    SResCollection(SWCharString name, SWCharString moduleDirectory, HINSTANCE module);
    ~SResCollection() override = default;

    SWCharString m_name;
    SWCharString m_moduleDirectory;
    HINSTANCE m_module;
};

class SResManager {
public:
    // The locale of a thread that has no open scope.
    static constexpr LCID kDefaultLocale = 0x0409;

    // Process-wide start and end; calls nest (a count). The last Terminate
    // lets go of the manager's references to the collections it opened (a
    // caller that still holds one keeps its collection until it releases it).
    static void Initialize();
    static void Terminate();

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

    // The collection of that name (ASCII letters lower-cased), with a new
    // reference for the caller, who releases it. The first call for a name
    // opens a collection over the embedded resources of module and keeps the
    // module directory with it; later calls give the same collection (a call
    // with another module that carries resources opens a new collection of
    // that name in its place, as for a library loaded again). Null when no
    // collection can be had: no module and none of that name open yet, or a
    // module without embedded resources.
    static SResCollection* GetCollection(const SWCharString& name, const SWCharString& moduleDirectory,
                                         HINSTANCE module);

    // The in-house library's own string and HTML template of the id (empty
    // when missing). The language value is as for SResCollection.
    static SWCharString LoadStringW(UINT id, DWORD language = 0);
    static SWCharString LoadHTML(UINT id, DWORD language = 0);
};

}  // namespace QorLib301
