// The toolkit's multi-document template.
#include "toolkit/secdoctemplate.h"

// Pairs with DECLARE_DYNAMIC and names CMultiDocTemplate as the base, so
// RUNTIME_CLASS(SECMultiDocTemplate) exists and IsKindOf checks against either class succeed for
// this template.
IMPLEMENT_DYNAMIC(SECMultiDocTemplate, CMultiDocTemplate)

SECMultiDocTemplate::SECMultiDocTemplate(UINT nIDResource, CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass,
                                         CRuntimeClass* pViewClass, UINT nIDFloatingResource,
                                         CRuntimeClass* pFloatingFrameClass)
    : CMultiDocTemplate(nIDResource, pDocClass, pFrameClass, pViewClass),
      m_nIDFloatingResource(nIDFloatingResource),
      m_pFloatingFrameClass(pFloatingFrameClass)
{
}
