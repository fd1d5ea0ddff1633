// The commit of a collection: its changed and new objects are written and its
// deletions carried out, all or nothing.
//
// - A change needs the edit right, a new object the add right on its parent, a
//   moved object (its SI_PARENTID changed) the add right on the new parent as
//   well, a deletion the delete right.
// - A changed object that is no longer stored (another session deleted it) is
//   not stored again: SI_E_NOT_FOUND. So is a new or moved object whose parent
//   (other than 0, the top) is no longer stored, or is deleted by this commit.
// - A container is deleted only when it holds nothing afterwards (its objects
//   may be deleted or moved away by the same commit): SI_E_NOT_EMPTY. No object
//   is ever left without its parent.
// - Otherwise the later of two commits of an object wins: its whole working
//   copy replaces the stored object.
// - Documents added to a category of the collection become its members; one
//   that is not stored fails the commit (SI_E_NOT_FOUND). Memberships that
//   wait for a new object of the collection apply (categories.cpp).
#include <set>

#include "repository/objects.h"

namespace reportserver {

namespace {

// The parent of every object as the commit would leave them.
std::map<LONG, LONG> ParentsAfter(const PlatformState& state, const std::vector<std::shared_ptr<WorkingObject>>& objects,
                                  const std::set<LONG>& deleted)
{
    std::map<LONG, LONG> parents;
    for (const auto& [id, object] : state.objects) parents[id] = object.ParentId();
    for (const auto& w : objects)
        if (w->isNew || w->changed) parents[w->View().Id()] = w->View().ParentId();
    for (LONG id : deleted) parents.erase(id);
    return parents;
}

}  // namespace

HRESULT CommitChanges(PlatformState& state, LONG userId, const std::vector<std::shared_ptr<WorkingObject>>& objects,
                      std::vector<std::shared_ptr<WorkingObject>>& deleted)
{
    std::set<LONG> deletedIds;
    for (const auto& w : deleted) deletedIds.insert(w->View().Id());
    const std::map<LONG, LONG> parents = ParentsAfter(state, objects, deletedIds);
    const auto parentGone = [&](LONG parent) { return parent != 0 && !parents.count(parent); };

    for (const auto& w : objects) {
        const LONG id = w->View().Id();
        const LONG parent = w->View().ParentId();
        if (w->isNew) {
            if (parentGone(parent)) return deletedIds.count(parent) ? SI_E_NOT_EMPTY : SI_E_NOT_FOUND;
            if (!state.Allowed(userId, parent, kRightAdd)) return E_ACCESSDENIED;
        } else if (w->changed) {
            auto stored = state.objects.find(id);
            if (stored == state.objects.end()) return SI_E_NOT_FOUND;
            if (!state.Allowed(userId, id, kRightEdit)) return E_ACCESSDENIED;
            if (parent != stored->second.ParentId()) {
                if (parentGone(parent)) return deletedIds.count(parent) ? SI_E_NOT_EMPTY : SI_E_NOT_FOUND;
                if (!state.Allowed(userId, parent, kRightAdd)) return E_ACCESSDENIED;
            }
        }
    }
    for (const auto& w : deleted)
        if (!state.Allowed(userId, w->View().Id(), kRightDelete)) return E_ACCESSDENIED;
    for (const auto& [id, parent] : parents)
        if (deletedIds.count(parent)) return SI_E_NOT_EMPTY;
    if (const HRESULT hr = CheckAddedDocuments(state, objects); FAILED(hr)) return hr;

    for (const auto& w : objects) {
        if (!w->isNew && !w->changed) continue;
        state.objects[w->Data().Id()] = w->Data().Clone();
        w->isNew = false;
        w->changed = false;
    }
    for (LONG id : deletedIds) state.objects.erase(id);
    deleted.clear();
    WriteMemberships(state, objects);
    return S_OK;
}

}  // namespace reportserver
