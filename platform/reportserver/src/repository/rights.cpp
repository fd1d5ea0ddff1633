// Who may do what: the rights of a user on a stored object.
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

}  // namespace reportserver
