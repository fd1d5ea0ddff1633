// Who may do what: the rights of a user on a stored object.
#include "repository/objects.h"

namespace reportserver {

bool PlatformState::Allowed(LONG userId, LONG objectId, LONG right) const
{
    auto u = users.find(userId);
    if (u == users.end()) return false;
    if (u->second.administrator) return true;
    if (rights.count({userId, objectId, right})) return true;
    // The owner of an object holds every right on it.
    auto o = objects.find(objectId);
    if (o == objects.end() || !o->second.properties->Find(kSI_OWNERID)) return false;
    CComVariant owner;
    return SUCCEEDED(VariantChangeType(&owner, &o->second.properties->Find(kSI_OWNERID)->value, 0, VT_I4)) &&
           owner.lVal == userId;
}

}  // namespace reportserver
