// Extension modules and the process's list of extension libraries.
#include <algorithm>
#include <vector>

#include "afxwin.h"
#include "mfc/ui.h"

namespace {

std::vector<CDynLinkLibrary*>& Libraries()
{
    static auto* libraries = new std::vector<CDynLinkLibrary*>;  // never destroyed, as the windows
    return *libraries;
}

bool g_failInit = false;

}  // namespace

IMPLEMENT_DYNAMIC(CDynLinkLibrary, CCmdTarget)

CDynLinkLibrary::CDynLinkLibrary(AFX_EXTENSION_MODULE& state, BOOL bSystem)
    : m_hModule(state.hModule), m_hResource(state.hResource), m_bSystem(bSystem)
{
    // The constructor puts each library at the front, so the list and the copy DynLinkLibraries
    // returns run from the newest library to the oldest.
    Libraries().insert(Libraries().begin(), this);
}

// The destructor takes the library out of the list, so deleting one directly also keeps the list
// right.
CDynLinkLibrary::~CDynLinkLibrary() { std::erase(Libraries(), this); }

BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HMODULE hModule)
{
    // The failure switch is tested before bInitialized, so even a module that is already
    // initialised reports FALSE while the switch is on.
    if (g_failInit) return FALSE;
    if (state.bInitialized) return TRUE;
    state.hModule = hModule;
    state.hResource = hModule;
    state.bInitialized = TRUE;
    return TRUE;
}

void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL bAll)
{
    if (!state.bInitialized && !bAll) return;
    // Deleting a library erases it from Libraries() in its destructor, so the loop walks a copy
    // taken beforehand.
    const std::vector<CDynLinkLibrary*> libraries = Libraries();
    for (CDynLinkLibrary* library : libraries)
        if (bAll || (state.bInitialized && library->m_hModule == state.hModule)) delete library;
    state.bInitialized = FALSE;
}

namespace mfc {

std::vector<CDynLinkLibrary*> DynLinkLibraries() { return Libraries(); }

void SetExtensionModuleInitFailure(bool fail) { g_failInit = fail; }

}  // namespace mfc
