#include "QMVAnaModule.h"

#include "QMVAnaGrid.h"
#include "afxwin.h"
#include "framework/QMCfwDocViewManager.h"
#include "framework/QMVZcfComponentFrameWnd.h"
#include "framework/Zcf.h"
#include "gui/QMGuiSharedSECMultiDocTemplate.h"
#include "win/loader.h"

namespace {

// The library's extension module state, and its one module object.
AFX_EXTENSION_MODULE g_extensionModule;
QMVAnaModule g_module;

constexpr UINT kAnalysisTemplateResource = 14001;

}  // namespace

extern "C" __attribute__((visibility("default"))) BOOL DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID)
{
    switch (dwReason) {
    case DLL_PROCESS_ATTACH:
        if (!AfxInitExtensionModule(g_extensionModule, hInstance)) return FALSE;
        // MFC keeps the object in its list of extension libraries and deletes it on termination.
        new CDynLinkLibrary(g_extensionModule);
        QMGenModuleManager::AddModule(&g_module);
        break;
    case DLL_PROCESS_DETACH:
        QMGenModuleManager::RemoveModule(&g_module);
        AfxTermExtensionModule(g_extensionModule);
        break;
    default:
        break;
    }
    return TRUE;
}

void QMVAnaModule::RegisterDocTemplates()
{
    HMENU sharedMenu = QMVGuiSharedmenuManager::GetMenu();
    QMCfwDocViewManager* manager = QMCfwDocViewManager::Instance();
    // The document is made by the host through the document's own constructor,
    // not by the template: the template names MFC's CDocument.
    auto* docTemplate = new QMGuiSharedSECMultiDocTemplate(sharedMenu, kAnalysisTemplateResource,
                                                           RUNTIME_CLASS(CDocument),
                                                           RUNTIME_CLASS(QMVZcfComponentFrameWnd),
                                                           RUNTIME_CLASS(QMVAnaGrid), 0, nullptr);
    manager->RegisterDocTemplate(Zcf::ComponentAnalysis, docTemplate);
    docTemplate->LoadTemplate();
}
