// The COM objects of the in-memory repository: each lives in a file of its own
// and is made through the function declared here.
#pragma once

#include <optional>
#include <vector>

#include "internal.h"

namespace reportserver {

// Reading VARIANT arguments.
std::optional<LONG> IntegerOf(const VARIANT& v);
std::optional<std::u16string> TextOf(const VARIANT& v);
std::u16string AsText(const VARIANT& v);
PropertyData* FindNoCase(BagData& bag, std::u16string_view name);
// Whether the names are equal with ASCII letters compared ignoring case (as FoldCase folds them).
bool EqualNoCase(std::u16string_view a, std::u16string_view b);
// The bytes as a new VT_ARRAY|VT_UI1 VARIANT in *out (E_OUTOFMEMORY when the array cannot be had).
HRESULT GiveBytes(const std::vector<BYTE>& bytes, VARIANT* out);

// A bag of properties (an object's own, or a nested one) with its list view;
// owner (may be null) is the working copy that a change marks as changed.
CComPtr<PropertyBag> MakeBag(std::shared_ptr<PlatformState> state, std::shared_ptr<BagData> bag,
                             std::shared_ptr<WorkingObject> owner);
// The property of that name in the bag.
CComPtr<Property> MakeProperty(std::shared_ptr<PlatformState> state, std::shared_ptr<BagData> bag,
                               std::u16string name, std::shared_ptr<WorkingObject> owner);

// An info object over a working copy, in its parent collection.
CComPtr<ISInfoObject> MakeInfoObject(std::shared_ptr<PlatformState> state, LONG userId,
                                     std::shared_ptr<WorkingObject> object, CComPtr<ISInfoObjects> parent);
// The working copy under an info object of the platform; null for another object.
std::shared_ptr<WorkingObject> WorkingObjectOf(ISInfoObject* object, const PlatformState& state);
CComPtr<ISFiles> MakeFiles(std::shared_ptr<PlatformState> state, std::shared_ptr<WorkingObject> object);
CComPtr<ISDesktopActions> MakeObjectActions(std::shared_ptr<PlatformState> state,
                                            std::shared_ptr<WorkingObject> object);
// The rights of the user: on one object (HasRight), or on any (CheckRight) when objectId is empty.
CComPtr<ISSecurityInfo> MakeSecurityInfo(std::shared_ptr<PlatformState> state, LONG userId,
                                         std::optional<LONG> objectId);

// A collection over working copies, for the user's repository; total is what
// get_ResultCount answers.
CComPtr<ISInfoObjects> MakeCollection(std::shared_ptr<PlatformState> state, LONG userId,
                                      std::vector<std::shared_ptr<WorkingObject>> objects, LONG total);
// Commits a collection that MakeCollection made (E_INVALIDARG for any other).
HRESULT CommitCollection(ISInfoObjects* objects, LONG userId);

CComPtr<IDepotix> MakeDepotix(std::shared_ptr<PlatformState> state, LONG userId);
CComPtr<ISPluginManager> MakePluginManager(std::shared_ptr<PlatformState> state);
CComPtr<ISPluginInfo> MakePluginInfo(std::shared_ptr<PlatformState> state, std::u16string progId,
                                     std::u16string kind);

CComPtr<ISZelmontSession> MakeSession(std::shared_ptr<PlatformState> state, LONG userId);
CComPtr<ISZelmontUserInfo> MakeUserInfo(std::shared_ptr<PlatformState> state, LONG userId);

// The objects the query text selects among those the user may view, as working copies.
struct QueryAnswer {
    std::vector<std::shared_ptr<WorkingObject>> objects;
    LONG total = 0;  // matched without the TOP limit, or the aggregate count
};
QueryAnswer RunQuery(PlatformState& state, LONG userId, const query::Query& parsed);

// Writes the collection's changed and new objects and its deletions, all or
// nothing, with the user's rights; see commit.cpp for the rules.
HRESULT CommitChanges(PlatformState& state, LONG userId, const std::vector<std::shared_ptr<WorkingObject>>& objects,
                      std::vector<std::shared_ptr<WorkingObject>>& deleted);

// --- categories (categories.cpp)

// Whether the object is a category of the corporate or the personal tree (its kind).
bool IsCorporateCategory(const ObjectData& object);
bool IsPersonalCategory(const ObjectData& object);
// The ids of the categories the object belongs to, of both trees: the entries
// 1 .. SI_TOTAL of its category bags.
std::vector<LONG> CategoryIdsOf(const ObjectData& object);
// The documents of a category's working copy, as its get_Documents hands them out.
CComPtr<ISObjectRelativeIDs> MakeCategoryDocuments(std::shared_ptr<PlatformState> state,
                                                   std::shared_ptr<WorkingObject> category);
// Before a commit: SI_E_NOT_FOUND when a document added to a category of the
// collection is not stored, else S_OK.
HRESULT CheckAddedDocuments(const PlatformState& state, const std::vector<std::shared_ptr<WorkingObject>>& objects);
// After a commit has stored the collection's objects: the documents added to
// its categories become members, and memberships waiting for its new objects apply.
void WriteMemberships(PlatformState& state, const std::vector<std::shared_ptr<WorkingObject>>& objects);
// Applies the memberships that wait for the object of that id, when it is stored.
void ApplyPendingMemberships(PlatformState& state, LONG id);

}  // namespace reportserver
