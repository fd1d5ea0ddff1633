// The framework's view update actions. The framework tells a component's
// views about their life through the document's UpdateAllViews, with a
// QMVZcfZorActionHint as the hint object: 100 subscribe, 101 unsubscribe,
// 102 to 104 further hooks (Zcf::ZorActions).
#pragma once

#include "afxwin.h"
#include "framework/Zcf.h"

class QMVZcfZorActionHint : public CObject {
    DECLARE_DYNAMIC(QMVZcfZorActionHint)
public:
    explicit QMVZcfZorActionHint(Zcf::ZorActions action) : m_action(action) {}
    Zcf::ZorActions GetAction() const { return m_action; }

private:
    Zcf::ZorActions m_action;
};

class QMVZcfZorActions {
public:
    // The framework action of an update hint; ActionNone for any other hint.
    static Zcf::ZorActions GetZorAction(LPARAM lHint, CObject* pHint);
    // Sends an action to every view of a document.
    static void UpdateViews(CDocument* document, Zcf::ZorActions action);
};
