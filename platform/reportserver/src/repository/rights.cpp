// Who may do what: the rights of a user on a stored object.
#include <unordered_map>

#include "repository/objects.h"

namespace reportserver {

namespace {

bool OwnedBy(const ObjectData& object, LONG userId)
{
    const PropertyData* owner = object.properties->Find(kSI_OWNERID);
    CComVariant id;
    return owner && SUCCEEDED(VariantChangeType(&id, &owner->value, 0, VT_I4)) && id.lVal == userId;
}

}  // namespace

bool PlatformState::Allowed(LONG userId, LONG objectId, LONG right) const
{
    auto u = users.find(userId);
    if (u == users.end()) return false;
    if (u->second.administrator) return true;
    // The owner of an object holds every right on it.
    auto o = objects.find(objectId);
    if (o != objects.end() && OwnedBy(o->second, userId)) return true;
    // The user's own entry on the object, or on the nearest object above it
    // that has one. A chain that loops ends after as many steps as there are
    // objects.
    LONG id = objectId;
    for (std::size_t steps = 0; steps <= objects.size(); ++steps) {
        if (auto entry = rights.find({userId, id}); entry != rights.end()) return entry->second.count(right) != 0;
        auto at = objects.find(id);
        if (at == objects.end()) return false;
        id = at->second.ParentId();
    }
    return false;
}

std::vector<const ObjectData*> PlatformState::Viewable(LONG userId) const
{
    std::vector<const ObjectData*> viewable;
    auto u = users.find(userId);
    if (u == users.end()) return viewable;
    viewable.reserve(objects.size());
    if (u->second.administrator) {
        for (const auto& [id, object] : objects) viewable.push_back(&object);
        return viewable;
    }
    // What the nearest entry of the user's at or above an id says of the view
    // right (false: none), found once for every id a walk passes.
    std::unordered_map<LONG, bool> entryAnswer;
    std::vector<LONG> walk;
    auto inherited = [&](LONG objectId) {
        walk.clear();
        bool answer = false;
        LONG id = objectId;
        // A chain that loops ends after as many steps as there are objects, as in Allowed.
        for (std::size_t steps = 0; steps <= objects.size(); ++steps) {
            if (auto known = entryAnswer.find(id); known != entryAnswer.end()) {
                answer = known->second;
                break;
            }
            if (auto entry = rights.find({userId, id}); entry != rights.end()) {
                answer = entry->second.count(kRightView) != 0;
                break;
            }
            auto at = objects.find(id);
            if (at == objects.end()) break;
            walk.push_back(id);
            id = at->second.ParentId();
        }
        for (const LONG passed : walk) entryAnswer.emplace(passed, answer);
        return answer;
    };
    for (const auto& [id, object] : objects)
        if (OwnedBy(object, userId) || inherited(id)) viewable.push_back(&object);
    return viewable;
}

}  // namespace reportserver
