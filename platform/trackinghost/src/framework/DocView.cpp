/*
 * Document and view plumbing. A hint object carries an action through UpdateAllViews, and
 * GetZorAction recovers it on the view side. A singleton manager owns one document template per
 * component id and builds frames from them.
 */
#include "framework/QMCfwDocViewManager.h"
#include "framework/QMVZcfComponentFrameWnd.h"
#include "framework/QMVZcfZorActions.h"

IMPLEMENT_DYNCREATE(QMVZcfComponentFrameWnd, CMDIChildWnd)
IMPLEMENT_DYNAMIC(QMVZcfZorActionHint, CObject)

Zcf::ZorActions QMVZcfZorActions::GetZorAction(LPARAM, CObject* pHint)
{
    // A null hint, or a hint of any other class, yields ActionNone.
    if (pHint && pHint->IsKindOf(RUNTIME_CLASS(QMVZcfZorActionHint)))
        return static_cast<QMVZcfZorActionHint*>(pHint)->GetAction();
    return Zcf::ActionNone;
}

void QMVZcfZorActions::UpdateViews(CDocument* document, Zcf::ZorActions action)
{
    if (!document) return;
    // The hint lives on the stack, so views may use it only during the UpdateAllViews call.
    QMVZcfZorActionHint hint(action);
    document->UpdateAllViews(nullptr, 0, &hint);
}

QMCfwDocViewManager* QMCfwDocViewManager::Instance()
{
    static QMCfwDocViewManager manager;
    return &manager;
}

QMCfwDocViewManager::~QMCfwDocViewManager() { RemoveDocTemplates(); }

bool QMCfwDocViewManager::RegisterDocTemplate(LONG componentId, CDocTemplate* docTemplate)
{
    if (!docTemplate) return false;
    auto it = m_templates.find(componentId);
    if (it != m_templates.end()) {
        // The manager owns its templates: registering a new template for an existing id deletes
        // the old one, but registering the same pointer again keeps it.
        if (it->second != docTemplate) delete it->second;
        it->second = docTemplate;
    } else {
        m_templates.emplace(componentId, docTemplate);
    }
    return true;
}

CDocTemplate* QMCfwDocViewManager::GetDocTemplate(LONG componentId) const
{
    auto it = m_templates.find(componentId);
    return it == m_templates.end() ? nullptr : it->second;
}

std::vector<LONG> QMCfwDocViewManager::GetComponentIds() const
{
    std::vector<LONG> ids;
    for (const auto& [id, t] : m_templates) ids.push_back(id);
    return ids;
}

void QMCfwDocViewManager::RemoveDocTemplates()
{
    std::map<LONG, CDocTemplate*> taken;
    // Swapping first leaves the member map empty while templates are deleted, so any lookup made
    // during deletion finds nothing.
    taken.swap(m_templates);
    for (auto& [id, t] : taken) delete t;
}

CFrameWnd* QMCfwDocViewManager::CreateFrame(LONG componentId, CDocument* document)
{
    CDocTemplate* docTemplate = GetDocTemplate(componentId);
    if (!docTemplate || !document) return nullptr;
    // Null is returned for an unknown id, a null document, or a failed frame creation.
    CFrameWnd* frame = docTemplate->CreateNewFrame(document, nullptr);
    if (!frame) return nullptr;
    docTemplate->InitialUpdateFrame(frame, document, TRUE);
    return frame;
}
