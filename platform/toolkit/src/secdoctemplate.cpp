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
    CCreateContext context;
    context.m_pCurrentFrame = pOther;
    context.m_pCurrentDoc = pDoc;
    context.m_pNewViewClass = m_pViewClass;
    context.m_pNewDocTemplate = this;
    CObject* object = m_pFloatingFrameClass->CreateObject();
    if (!object) return nullptr;
    if (!object->IsKindOf(RUNTIME_CLASS(CFrameWnd))) {
        delete object;
        return nullptr;
    }
    auto* frame = static_cast<CFrameWnd*>(object);
    // A floating frame is a top-level window: it takes the frame's own LoadFrame, not an MDI child's.
    if (!frame->CFrameWnd::LoadFrame(GetFloatingResource(), WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr, &context))
        return nullptr;
    return frame;
}
