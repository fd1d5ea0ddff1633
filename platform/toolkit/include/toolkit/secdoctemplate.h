// The toolkit's multi-document template: an MFC multi-document template that
// is told the resource and frame class of floating frames (undocked from the MDI
// client). Nothing here floats a frame: its frames are MDI children, as with
// CMultiDocTemplate.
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

protected:
    UINT m_nIDFloatingResource;
    CRuntimeClass* m_pFloatingFrameClass;
};
