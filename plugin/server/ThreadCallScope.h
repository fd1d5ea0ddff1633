// ThreadCallScope: prepares the calling thread for the in-house libraries for
// the length of one call. It adopts the thread into the threads library, then
// opens the resource manager's thread scope for the object's locale (its
// GetObjectLocale()). At its end, on every way out, it closes the thread scope
// and then ends the adoption.
#pragma once

#include "jtc/JTCThread.h"
#include "qorlib/SResManager.h"
#include "win/types.h"

// The adoption and the resource manager are parameters so that the order of the
// calls can be observed; the plug-in uses ThreadCallScope.
template <class Adoption, class ResourceManager>
class BasicThreadCallScope {
public:
    template <class Object>
    explicit BasicThreadCallScope(Object& object) : m_adoption()
    {
        m_open = SUCCEEDED(ResourceManager::ThreadInitialize(object.GetObjectLocale(), &m_cookie));
    }
    template <class Object>
    explicit BasicThreadCallScope(Object* object) : BasicThreadCallScope(*object)
    {
    }

    // The scope closes first; the adoption (a member) ends after this body.
    ~BasicThreadCallScope()
    {
        if (m_open) ResourceManager::ThreadUninitialize(m_cookie);
    }

    BasicThreadCallScope(const BasicThreadCallScope&) = delete;
    BasicThreadCallScope& operator=(const BasicThreadCallScope&) = delete;

    DWORD Cookie() const noexcept { return m_cookie; }

private:
    Adoption m_adoption;
    DWORD m_cookie = 0;
    bool m_open = false;
};

using ThreadCallScope = BasicThreadCallScope<Etc1001204::JTCAdoptCurrentThread, QorLib301::SResManager>;
