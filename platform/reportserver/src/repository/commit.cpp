// The commit of a collection: its changed and new objects are written and its
// deletions carried out, all or nothing.
#include "repository/objects.h"

namespace reportserver {

HRESULT CommitChanges(PlatformState& state, LONG userId, const std::vector<std::shared_ptr<WorkingObject>>& objects,
                      std::vector<std::shared_ptr<WorkingObject>>& deleted)
{
    for (const auto& w : objects) {
        const LONG id = w->data.Id();
        if (w->isNew) {
            if (!state.Allowed(userId, w->data.ParentId(), kRightAdd)) return E_ACCESSDENIED;
        } else if (w->changed) {
            if (!state.objects.count(id)) return SI_E_NOT_FOUND;
            if (!state.Allowed(userId, id, kRightEdit)) return E_ACCESSDENIED;
        }
    }
    for (const auto& w : deleted)
        if (!state.Allowed(userId, w->data.Id(), kRightDelete)) return E_ACCESSDENIED;
    for (const auto& w : objects) {
        if (!w->isNew && !w->changed) continue;
        state.objects[w->data.Id()] = w->data.Clone();
        w->isNew = false;
        w->changed = false;
    }
    for (const auto& w : deleted) state.objects.erase(w->data.Id());
    deleted.clear();
    return S_OK;
}

}  // namespace reportserver
