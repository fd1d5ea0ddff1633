// The toolkit's multi-document template: an MFC multi-document template whose
// documents can also be shown in floating frames (undocked from the MDI client)
// of a class of their own.
#pragma once

#include "afxwin.h"

class SECMultiDocTemplate : public CMultiDocTemplate {
    DECLARE_DYNAMIC(SECMultiDocTemplate)
public:
    // nIDFloatingResource and pFloatingFrameClass: the resource and frame class of floating
    // frames; 0 and null when the template has none (its frames are then MDI children as with
    // CMultiDocTemplate). A floating frame without a resource of its own takes nIDResource.
    SECMultiDocTemplate(UINT nIDResource, CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass,
                        CRuntimeClass* pViewClass, UINT nIDFloatingResource = 0,
                        CRuntimeClass* pFloatingFrameClass = nullptr);

    CRuntimeClass* GetFloatingFrameClass() const { return m_pFloatingFrameClass; }
    UINT GetFloatingResource() const { return m_nIDFloatingResource ? m_nIDFloatingResource : m_nIDResource; }
    // Whether new frames float; only a template with a floating frame class can float them.
    BOOL SetFloating(BOOL bFloating);
    BOOL IsFloating() const { return m_bFloating; }

    // A floating frame (no parent, the floating resource) when floating, else as CMultiDocTemplate.
    CFrameWnd* CreateNewFrame(CDocument* pDoc, CFrameWnd* pOther) override;

protected:
    UINT m_nIDFloatingResource;
    CRuntimeClass* m_pFloatingFrameClass;
    BOOL m_bFloating = FALSE;
};
