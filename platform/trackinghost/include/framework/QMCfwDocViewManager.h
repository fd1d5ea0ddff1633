// The host's document and view manager: the document templates of the
// components, filed by component id. The manager owns the templates it is
// given; the host releases them (RemoveDocTemplates) before it unloads the
// libraries whose view classes they name.
#pragma once

#include <map>
#include <vector>

#include "afxwin.h"

class QMCfwDocViewManager {
public:
    static QMCfwDocViewManager* Instance();

    // Files a template under a component id and takes it over; a template filed
    // under the id before is deleted. False (template deleted) for a null template.
    bool RegisterDocTemplate(LONG componentId, CDocTemplate* docTemplate);
    // The template of a component, or null.
    CDocTemplate* GetDocTemplate(LONG componentId) const;
    std::vector<LONG> GetComponentIds() const;
    // Deletes every template.
    void RemoveDocTemplates();

    // A frame with a view of the component's template over a document, initially
    // updated (the views' OnInitialUpdate ran); null when there is no template
    // or the frame cannot be made. The frame is destroyed with DestroyWindow.
    CFrameWnd* CreateFrame(LONG componentId, CDocument* document);

private:
    QMCfwDocViewManager() = default;
    ~QMCfwDocViewManager();
    std::map<LONG, CDocTemplate*> m_templates;
};
