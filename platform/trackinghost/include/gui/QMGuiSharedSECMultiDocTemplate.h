// The GUI library's shared document templates: the toolkit's multi-document
// template whose frames all use the application's one shared menu
// (QMVGuiSharedmenuManager::GetMenu) instead of a menu of their own. The
// template neither loads nor destroys a menu.
#pragma once

#include "afxwin.h"
#include "toolkit/secdoctemplate.h"

class QMVGuiSharedmenuManager {
public:
    // The application's shared menu (resource 14000), made on first use and kept.
    static HMENU GetMenu();
};

class QMGuiSharedSECMultiDocTemplate : public SECMultiDocTemplate {
    DECLARE_DYNAMIC(QMGuiSharedSECMultiDocTemplate)
public:
    QMGuiSharedSECMultiDocTemplate(HMENU hSharedMenu, UINT nIDResource, CRuntimeClass* pDocClass,
                                   CRuntimeClass* pFrameClass, CRuntimeClass* pViewClass, UINT nIDFloatingResource = 0,
                                   CRuntimeClass* pFloatingFrameClass = nullptr);
    ~QMGuiSharedSECMultiDocTemplate() override;

    // Loads the template's strings; the menu is the shared one.
    void LoadTemplate() override;
    HMENU GetSharedMenu() const { return m_hSharedMenu; }

private:
    HMENU m_hSharedMenu;
};
