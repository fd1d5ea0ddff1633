// The toolkit's multi-document template.
#include "toolkit/secdoctemplate.h"

IMPLEMENT_DYNAMIC(SECMultiDocTemplate, CMultiDocTemplate)

SECMultiDocTemplate::SECMultiDocTemplate(UINT nIDResource, CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass,
                                         CRuntimeClass* pViewClass, UINT nIDFloatingResource,
                                         CRuntimeClass* pFloatingFrameClass)
    : CMultiDocTemplate(nIDResource, pDocClass, pFrameClass, pViewClass),
      m_nIDFloatingResource(nIDFloatingResource),
      m_pFloatingFrameClass(pFloatingFrameClass)
{
}

BOOL SECMultiDocTemplate::SetFloating(BOOL bFloating)
{
    if (bFloating && !m_pFloatingFrameClass) return FALSE;
    m_bFloating = bFloating;
    return TRUE;
}

CFrameWnd* SECMultiDocTemplate::CreateNewFrame(CDocument* pDoc, CFrameWnd* pOther)
{
    if (!m_bFloating) return CMultiDocTemplate::CreateNewFrame(pDoc, pOther);
    // A floating frame is a top-level window, whatever its class does as an MDI child.
    return MakeFrame(m_pFloatingFrameClass, GetFloatingResource(), pDoc, pOther, TRUE);
}
