// The C++ side of the in-memory report server: users, rights, objects, and the
// COM objects handed to the plug-in.
#include "repository/objects.h"

namespace reportserver {

// Gives the object an id and a CUID when it has none, and keeps nextId above every id seen. An id
// of 0 counts as unset and takes nextId, which then advances. An empty SI_CUID gets "CUID"
// followed by the next counter value. The last step also covers ids given explicitly: with nextId
// 5 and an object that brings id 9, nextId becomes 10, so a later generated id cannot collide with
// 9. Every caller shown holds the state mutex.
void PlatformState::Identify(ObjectData& object)
{
    if (object.Id() == 0) object.properties->Set(kSI_ID, CComVariant(nextId++));
    if (object.Text(kSI_CUID).empty()) object.properties->Set(kSI_CUID, CComVariant((u"CUID" + Decimal(nextCuid++)).c_str()));
    nextId = std::max(nextId, object.Id() + 1);
}

// Every COM object the platform makes is handed this same shared state, so the state stays alive
// as long as any of them does, even after the Platform itself is destroyed.
Platform::Platform() : state_(std::make_shared<PlatformState>()) {}
Platform::~Platform() = default;

Faults& Platform::faults() { return state_->faults; }

void Platform::AddUser(const UserData& user)
{
    std::lock_guard lock(state_->mutex);
    // A user added again with the same id replaces the earlier entry.
    state_->users[user.id] = user;
}

void Platform::SetLogonToken(LONG userId, std::u16string_view text)
{
    std::lock_guard lock(state_->mutex);
    state_->logonTokens[userId] = std::u16string(text);
}

void Platform::Grant(LONG userId, LONG objectId, LONG right)
{
    std::lock_guard lock(state_->mutex);
    // Each user and object pair keeps a set of right codes, so granting the same right twice
    // changes nothing.
    state_->rights[{userId, objectId}].insert(right);
}

void Platform::Revoke(LONG userId, LONG objectId, LONG right)
{
    std::lock_guard lock(state_->mutex);
    // operator[] creates the entry when there is none, and Allowed stops its walk up the parents
    // at the first entry it finds, even an empty one. So revoking on an object with no entry of
    // its own leaves an empty set there, and that set denies the rights the object would otherwise
    // inherit.
    state_->rights[{userId, objectId}].erase(right);
}

bool Platform::HasRight(LONG userId, LONG objectId, LONG right) const
{
    std::lock_guard lock(state_->mutex);
    // Allowed takes no lock itself; it relies on the lock taken here.
    return state_->Allowed(userId, objectId, right);
}

LONG Platform::AddObject(ObjectData object)
{
    std::lock_guard lock(state_->mutex);
    state_->Identify(object);
    const LONG id = object.Id();
    // Any object already stored under the same id is replaced.
    state_->objects[id] = std::move(object);
    // This runs after storing, because the memberships waiting for this id can only apply once the
    // object is in the map.
    ApplyPendingMemberships(*state_, id);
    return id;
}

LONG Platform::AddObject(LONG parentId, std::u16string_view progId, std::u16string_view title,
                         std::u16string_view kind)
{
    ObjectData o;
    o.properties->Set(kSI_PARENTID, CComVariant(parentId));
    o.properties->Set(kSI_PROGID, CComVariant(std::u16string(progId).c_str()));
    // When no kind is given, the kind is the ProgID.
    o.properties->Set(kSI_KIND, CComVariant(std::u16string(kind.empty() ? progId : kind).c_str()));
    o.properties->Set(kSI_NAME, CComVariant(std::u16string(title).c_str()));
    return AddObject(std::move(o));
}

std::optional<ObjectData> Platform::Find(LONG id) const
{
    std::lock_guard lock(state_->mutex);
    auto it = state_->objects.find(id);
    if (it == state_->objects.end()) return std::nullopt;
    // The result is returned by value, so it stays valid after the lock is released and the map
    // changes.
    return it->second.Clone();
}

void Platform::Store(const ObjectData& object)
{
    std::lock_guard lock(state_->mutex);
    // The clone is what Identify fills in, which leaves the caller's const object untouched.
    ObjectData copy = object.Clone();
    state_->Identify(copy);
    const LONG id = copy.Id();
    state_->objects[id] = std::move(copy);
    ApplyPendingMemberships(*state_, id);
}

std::size_t Platform::ObjectCount() const
{
    std::lock_guard lock(state_->mutex);
    return state_->objects.size();
}

std::vector<LONG> Platform::ObjectIds() const
{
    std::lock_guard lock(state_->mutex);
    std::vector<LONG> ids;
    ids.reserve(state_->objects.size());
    for (const auto& [id, object] : state_->objects) ids.push_back(id);
    return ids;
}

void Platform::AddKind(std::u16string_view progId, std::u16string_view kind, std::vector<BYTE> gif)
{
    std::lock_guard lock(state_->mutex);
    state_->kinds[std::u16string(progId)] = {std::u16string(kind), std::move(gif)};
}

std::size_t Platform::AddFixedObjects()
{
    std::lock_guard lock(state_->mutex);
    std::size_t added = 0;
    for (const FixedObject& fixed : kFixedObjects) {
        // Fixed objects whose id is already stored are skipped, so a second call adds nothing and
        // returns 0.
        if (state_->objects.count(fixed.id)) continue;
        ObjectData object;
        object.table = fixed.table;
        object.properties->Set(kSI_ID, CComVariant(fixed.id));
        object.properties->Set(kSI_PARENTID, CComVariant(static_cast<LONG>(0)));
        object.properties->Set(kSI_PROGID, CComVariant(fixed.progId));
        object.properties->Set(kSI_KIND, CComVariant(fixed.progId));
        object.properties->Set(kSI_NAME, CComVariant(fixed.title));
        // The id is already set here, so Identify only supplies a CUID and raises nextId past the
        // fixed id.
        state_->Identify(object);
        state_->objects[fixed.id] = std::move(object);
        ++added;
    }
    return added;
}

CComPtr<ISZelmontSession> Platform::Logon(LONG userId)
{
    std::lock_guard lock(state_->mutex);
    // An unknown user gets no session: the result is null.
    if (!state_->users.count(userId)) return nullptr;
    return MakeSession(state_, userId);
}

CComPtr<IDepotix> Platform::OpenDepotix(LONG userId)
{
    std::lock_guard lock(state_->mutex);
    if (!state_->users.count(userId)) return nullptr;
    return MakeDepotix(state_, userId);
}

CComPtr<ISInfoObject> Platform::GetInfoObject(LONG userId, LONG objectId)
{
    std::lock_guard lock(state_->mutex);
    if (!state_->users.count(userId)) return nullptr;
    auto it = state_->objects.find(objectId);
    if (it == state_->objects.end()) return nullptr;
    // The object is wrapped in a one-object collection with a total of 1, so the info object has
    // the parent collection that MakeInfoObject takes.
    CComPtr<ISInfoObjects> collection = MakeCollection(state_, userId, {state_->WorkingCopy(it->second)}, 1);
    CComPtr<ISInfoObject> object;
    // Index 1 names the first and only item.
    CComVariant first(1L);
    if (FAILED(collection->get_Item(first, &object))) return nullptr;
    return object;
}

}  // namespace reportserver
