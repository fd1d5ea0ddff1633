#include "gui/QMGuiSharedSECMultiDocTemplate.h"

IMPLEMENT_DYNAMIC(QMGuiSharedSECMultiDocTemplate, SECMultiDocTemplate)

HMENU QMVGuiSharedmenuManager::GetMenu()
{
    // Made (and the MFC stand-in's menu table with it) before the static object
    // is complete, so that it is destroyed before that table at exit.
    struct SharedMenu {
        SharedMenu()
        {
            if (!menu.LoadMenu(14000)) menu.CreatePopupMenu();
        }
        CMenu menu;
    };
    static SharedMenu shared;
    return shared.menu.GetSafeHmenu();
}

QMGuiSharedSECMultiDocTemplate::QMGuiSharedSECMultiDocTemplate(HMENU hSharedMenu, UINT nIDResource,
                                                               CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass,
                                                               CRuntimeClass* pViewClass, UINT nIDFloatingResource,
                                                               CRuntimeClass* pFloatingFrameClass)
    : SECMultiDocTemplate(nIDResource, pDocClass, pFrameClass, pViewClass, nIDFloatingResource, pFloatingFrameClass),
      m_hSharedMenu(hSharedMenu)
{
}

QMGuiSharedSECMultiDocTemplate::~QMGuiSharedSECMultiDocTemplate()
{
    // The shared menu is the application's: the base must not destroy it.
    m_hMenuShared = nullptr;
}

void QMGuiSharedSECMultiDocTemplate::LoadTemplate()
{
    CDocTemplate::LoadTemplate();
    m_hMenuShared = m_hSharedMenu;
}
