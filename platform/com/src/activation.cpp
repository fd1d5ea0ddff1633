// Class activation: the process-wide class table, the registry's in-process servers and the
// modules loaded for them, ProgIDs.
#include <cstring>
#include <list>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "com/activation.h"
#include "internal.h"
#include "win/loader.h"
#include "win/registry.h"

namespace {

struct ClassEntry {
    DWORD cookie;
    CLSID clsid;
    IUnknown* object;  // one reference, held until revoked
    DWORD context;
};

struct Server {
    std::u16string path;  // as the registry names it
    HMODULE module;
    DllGetClassObjectProc getClassObject;
    DllCanUnloadNowProc canUnloadNow;  // null when the module does not export it
    int calls = 0;                      // DllGetClassObject calls under way; such a server is never unloaded
};

struct State {
    std::mutex classLock;
    std::vector<ClassEntry> classes;
    DWORD nextCookie = 1;

    // The list owns one loader reference of each module. No call into a module is made under the lock,
    // except DllCanUnloadNow.
    std::mutex serverLock;
    std::list<Server> servers;
};

// Never destroyed: a module may still revoke a class or release a server while the process ends.
State& Shared()
{
    static State* state = new State;
    return *state;
}

// The class object registered for clsid in a context that the caller accepts, with a reference for the caller.
// The newest registration of a class stands in front of older ones until it is revoked.
IUnknown* FindRegistered(REFCLSID clsid, DWORD context)
{
    State& state = Shared();
    std::lock_guard hold(state.classLock);
    for (auto entry = state.classes.rbegin(); entry != state.classes.rend(); ++entry)
        if (entry->clsid == clsid && (entry->context & context) != 0) {
            entry->object->AddRef();
            return entry->object;
        }
    return nullptr;
}

// The default value of a key under HKEY_CLASSES_ROOT, when the key exists and it is a text.
std::optional<std::u16string> ReadClassesText(const std::u16string& subKey)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    std::optional<std::u16string> result;
    DWORD type = REG_NONE, size = 0;
    if (RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        std::u16string text(size / sizeof(char16_t) + 1, u'\0');
        DWORD capacity = static_cast<DWORD>(text.size() * sizeof(char16_t));
        if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(text.data()), &capacity) ==
            ERROR_SUCCESS) {
            text.resize(capacity / sizeof(char16_t));
            while (!text.empty() && text.back() == u'\0') text.pop_back();
            result = std::move(text);
        }
    }
    RegCloseKey(key);
    return result;
}

std::u16string ClassKey(REFCLSID clsid) { return u"CLSID\\" + com::detail::GuidText(clsid); }

Server* FindServer(State& state, const std::u16string& path, HMODULE module)
{
    for (Server& server : state.servers)
        if (server.path == path || server.module == module) return &server;
    return nullptr;
}

// The loaded server for path, loading it when needed, with one call counted on it.
HRESULT AcquireServer(const std::u16string& path, Server*& acquired)
{
    State& state = Shared();
    {
        std::lock_guard hold(state.serverLock);
        if (Server* server = FindServer(state, path, nullptr)) {
            ++server->calls;
            acquired = server;
            return S_OK;
        }
    }
    HMODULE module = LoadLibraryW(path.c_str());
    if (!module) return CO_E_DLLNOTFOUND;
    auto getClassObject = reinterpret_cast<DllGetClassObjectProc>(GetProcAddress(module, "DllGetClassObject"));
    if (!getClassObject) {
        FreeLibrary(module);
        return CO_E_ERRORINDLL;
    }
    auto canUnloadNow = reinterpret_cast<DllCanUnloadNowProc>(GetProcAddress(module, "DllCanUnloadNow"));
    bool loadedTwice = false;
    {
        std::lock_guard hold(state.serverLock);
        // Another thread may have loaded it meanwhile, or under another path.
        Server* server = FindServer(state, path, module);
        loadedTwice = server != nullptr;
        if (!server) server = &state.servers.emplace_back(Server{path, module, getClassObject, canUnloadNow});
        ++server->calls;
        acquired = server;
    }
    if (loadedTwice) FreeLibrary(module);
    return S_OK;
}

void EndCall(Server* server)
{
    State& state = Shared();
    std::lock_guard hold(state.serverLock);
    --server->calls;
}

HRESULT GetFromServer(const std::u16string& path, REFCLSID clsid, REFIID riid, LPVOID* ppv)
{
    Server* server = nullptr;
    const HRESULT loaded = AcquireServer(path, server);
    if (FAILED(loaded)) return loaded;
    const HRESULT hr = server->getClassObject(clsid, riid, ppv);
    EndCall(server);
    return hr;
}

}  // namespace

extern "C" {


HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, DWORD dwClsContext, DWORD /*flags*/,
                              LPDWORD lpdwRegister)
{
    if (!pUnk || !lpdwRegister) return E_INVALIDARG;
    try {
        State& state = Shared();
        std::lock_guard hold(state.classLock);
        const DWORD cookie = state.nextCookie++;
        state.classes.push_back(ClassEntry{cookie, rclsid, pUnk, dwClsContext});
        pUnk->AddRef();
        *lpdwRegister = cookie;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CoRevokeClassObject(DWORD dwRegister)
{
    IUnknown* revoked = nullptr;
    {
        State& state = Shared();
        std::lock_guard hold(state.classLock);
        for (auto it = state.classes.begin(); it != state.classes.end(); ++it)
            if (it->cookie == dwRegister) {
                revoked = it->object;
                state.classes.erase(it);
                break;
            }
    }
    if (!revoked) return E_INVALIDARG;
    revoked->Release();
    return S_OK;
}

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID /*pvReserved*/, REFIID riid, LPVOID* ppv)
{
    if (!ppv) return E_INVALIDARG;
    *ppv = nullptr;
    if (IUnknown* registered = FindRegistered(rclsid, dwClsContext)) {
        const HRESULT hr = registered->QueryInterface(riid, ppv);
        registered->Release();
        return hr;
    }
    if (!(dwClsContext & CLSCTX_INPROC)) return REGDB_E_CLASSNOTREG;
    try {
        const std::optional<std::u16string> path = ReadClassesText(ClassKey(rclsid) + u"\\InprocServer32");
        if (!path) return REGDB_E_CLASSNOTREG;
        if (path->empty()) return CO_E_DLLNOTFOUND;
        return GetFromServer(*path, rclsid, riid, ppv);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    if (!factory) return E_NOINTERFACE;
    hr = factory->CreateInstance(pUnkOuter, riid, ppv);
    factory->Release();
    return hr;
}

HRESULT CoFreeUnusedLibraries()
{
    std::vector<HMODULE> unused;
    {
        State& state = Shared();
        std::lock_guard hold(state.serverLock);
        for (auto it = state.servers.begin(); it != state.servers.end();) {
            if (it->calls == 0 && it->canUnloadNow && it->canUnloadNow() == S_OK) {
                unused.push_back(it->module);
                it = state.servers.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Unloaded outside the lock: a module's DllMain may call back into COM.
    for (HMODULE module : unused) FreeLibrary(module);
    return S_OK;
}

HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid)
{
    if (!lpszProgID || !lpclsid) return E_INVALIDARG;
    try {
        const std::u16string progId = lpszProgID;
        // A ProgID is one key name; a path would lead elsewhere in the registry.
        if (progId.empty() || progId.find(u'\\') != std::u16string::npos) return CO_E_CLASSSTRING;
        const std::optional<std::u16string> text = ReadClassesText(progId + u"\\CLSID");
        CLSID clsid{};
        if (!text || !com::detail::ParseGuid(*text, clsid)) return CO_E_CLASSSTRING;
        *lpclsid = clsid;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // extern "C"
