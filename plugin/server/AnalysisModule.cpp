// The plug-in library's entry: DllMain, the COM module with its object map,
// and the four exports of an in-process server. The library exports nothing
// else but DllMain and its resource table (added by the resource build);
// everything here and in the plug-in's units stays hidden.
#include "server/AnalysisModule.h"

#include <new>

#include "server/AnalysisPlugin.h"
#include "server/AnalysisPluginHelper.h"
#include "server/EntryPoint.h"
#include "server/PageLanguage.h"
#include "atl/atl.h"
#include "qorlib/SResManager.h"
#include "win/loader.h"

#define ANALYSIS_EXPORT extern "C" __attribute__((visibility("default")))

// The library's COM module: one per library, as every in-process server has.
CComModule _Module;

namespace {

// Process attaches not yet matched by a detach.
LONG g_attachCount = 0;
// The one language helper of the process; null until created, and null for good
// when creating it failed.
SupportedLanguageHelper* g_languageHelper = nullptr;

BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_AnalysisPlugin, CAnalysisPlugin)
OBJECT_ENTRY(CLSID_AnalysisHelper, CAnalysisPluginHelper)
END_OBJECT_MAP()

}  // namespace

HRESULT CreateLanguageHelper() noexcept
{
    return GuardEntryPoint(kPluginErrorPrefix, kCreateLanguageHelperLine, [] {
        if (g_languageHelper) return;
        BSTR directory = nullptr;
        ThrowIfFailed(GetStylesheetPath(&directory));
        // The helper takes over the copy (and frees it, also when it throws);
        // the original is freed here.
        BSTR copy = SysAllocStringLen(directory, SysStringLen(directory));
        SysFreeString(directory);
        g_languageHelper = new (std::nothrow) SupportedLanguageHelper(copy);
        if (!g_languageHelper) {
            SysFreeString(copy);  // never handed over
            return;
        }
        CAnalysisPlugin::SetSupportedLanguages(g_languageHelper);
    });
}

HRESULT DestroyLanguageHelper() noexcept
{
    return GuardEntryPoint(kPluginErrorPrefix, kDestroyLanguageHelperLine, [] {
        if (!g_languageHelper) return;
        CAnalysisPlugin::SetSupportedLanguages(nullptr);
        delete g_languageHelper;
        g_languageHelper = nullptr;
    });
}

// Wide Win32 functions are native here: there is no Unicode layer to bind on
// attach and no hook through which it would find its library.
ANALYSIS_EXPORT BOOL DllMain(HINSTANCE hInstance, DWORD reason, LPVOID /*reserved*/)
{
    if (reason == DLL_PROCESS_ATTACH) {
        _Module.Init(ObjectMap, hInstance, &LIBID_AnalysisLib);
        DisableThreadLibraryCalls(hInstance);
        CreateLanguageHelper();
        ++g_attachCount;
        QorLib301::SResManager::Initialize();
    } else if (reason == DLL_PROCESS_DETACH) {
        if (--g_attachCount == 0) DestroyLanguageHelper();
        QorLib301::SResManager::Terminate();
        _Module.Term();
    }
    return TRUE;
}

ANALYSIS_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv)
{
    return _Module.DllGetClassObject(rclsid, riid, ppv);
}

ANALYSIS_EXPORT HRESULT DllCanUnloadNow() { return _Module.DllCanUnloadNow(); }

ANALYSIS_EXPORT HRESULT DllRegisterServer() { return _Module.DllRegisterServer(TRUE); }

ANALYSIS_EXPORT HRESULT DllUnregisterServer() { return _Module.DllUnregisterServer(TRUE); }
