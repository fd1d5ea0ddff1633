#include "qorlib/SResManager.h"

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "SResCollectionTable.h"
#include "qorlib/SAssert.h"

namespace QorLib301 {
namespace {

std::mutex g_processLock;
int g_initializeCount = 0;

// Cookies are unique in the process, so that one thread's cookie never names a
// scope of another thread. 0 is never handed out.
std::atomic<DWORD> g_nextCookie{1};

struct ThreadScope {
    DWORD cookie;
    LCID locale;
};
thread_local std::vector<ThreadScope> t_scopes;

DWORD NewCookie()
{
    DWORD cookie = g_nextCookie.fetch_add(1, std::memory_order_relaxed);
    while (cookie == 0) cookie = g_nextCookie.fetch_add(1, std::memory_order_relaxed);
    return cookie;
}

}  // namespace

void SResManager::Initialize()
{
    std::lock_guard<std::mutex> lock(g_processLock);
    ++g_initializeCount;
}

void SResManager::Terminate()
{
    bool last = false;
    {
        std::lock_guard<std::mutex> lock(g_processLock);
        if (g_initializeCount == 0) {
            SAssert(__FILE__, __LINE__, "initializeCount > 0", u"SResManager::Terminate without Initialize");
            return;
        }
        last = --g_initializeCount == 0;
    }
    // The modules whose resources the collections serve may be unloaded after
    // this: the manager keeps none of them open beyond its own use.
    if (last) detail::DropCollections();
}

HRESULT SResManager::ThreadInitialize(LCID locale, DWORD* cookie)
{
    if (!cookie) {
        SAssert(__FILE__, __LINE__, "cookie != NULL");
        return E_POINTER;
    }
    const DWORD newCookie = NewCookie();
    t_scopes.push_back(ThreadScope{newCookie, locale});
    *cookie = newCookie;
    return S_OK;
}

HRESULT SResManager::ThreadUninitialize(DWORD cookie)
{
    if (t_scopes.empty() || t_scopes.back().cookie != cookie) {
        SWCharString message(u"SResManager::ThreadUninitialize: cookie ");
        message << cookie << u" is not the innermost thread scope";
        SAssert(__FILE__, __LINE__, "cookie == innermost thread scope", message.c_str());
        return E_INVALIDARG;
    }
    t_scopes.pop_back();
    return S_OK;
}

LCID SResManager::GetThreadLocale()
{
    return t_scopes.empty() ? kDefaultLocale : t_scopes.back().locale;
}

std::size_t SResManager::ThreadScopeDepth() { return t_scopes.size(); }

}  // namespace QorLib301
