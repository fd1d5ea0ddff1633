// The folder path of an object (its SI_PATH bag), made from its parents.
//
//   SI_NUM_FOLDERS       the number of folders above the object
//   SI_FOLDER_NAMEk      the title of the k-th folder above it (k = 1 the parent)
//   SI_FOLDER_IDk        its id
//   SI_FOLDER_OBTYPEk    its type: 45 in the corporate categories, 47 in the
//                        personal ones, 1 elsewhere (a folder)
//
// The top of a tree (0, or the category tops 45 and 47) is left out; so is
// anything above a parent that is not stored, or that the chain meets twice.
#include <algorithm>
#include <set>

#include "repository/objects.h"

namespace reportserver {

namespace {

// The objects at whose top a path ends.
bool IsTop(LONG id) { return id == 0 || id == kCorporateCategoriesId || id == kPersonalCategoriesId; }

constexpr LONG kFolderType = 1;

// The bag of the walk up from parent; the walk stops at a top, at an object
// not stored, or at an id it met before (self counts as met). visited (may be
// null) gets every id the walk met, the one it stopped at included.
std::shared_ptr<BagData> WalkUp(const std::map<LONG, ObjectData>& objects, std::optional<LONG> self, LONG parent,
                                std::vector<LONG>* visited)
{
    std::vector<const ObjectData*> folders;
    std::set<LONG> seen;
    if (self) seen.insert(*self);
    LONG top = 0;
    for (LONG id = parent;;) {
        if (visited) visited->push_back(id);
        if (!seen.insert(id).second) break;
        if (IsTop(id)) {
            top = id;
            break;
        }
        auto it = objects.find(id);
        if (it == objects.end()) break;
        folders.push_back(&it->second);
        id = it->second.ParentId();
    }
    const LONG type = top == 0 ? kFolderType : top;
    auto path = std::make_shared<BagData>();
    // Every name is new to the bag: each property is appended, without a search.
    std::vector<PropertyData>& properties = path->properties;
    properties.reserve(1 + 3 * folders.size());
    auto add = [&](std::u16string name, CComVariant value) {
        PropertyData& p = properties.emplace_back();
        p.name = std::move(name);
        p.value = std::move(value);
    };
    add(u"SI_NUM_FOLDERS", CComVariant(static_cast<LONG>(folders.size())));
    for (std::size_t k = 1; k <= folders.size(); ++k) {
        const ObjectData& folder = *folders[k - 1];
        const std::u16string n = Decimal(static_cast<long long>(k));
        add(u"SI_FOLDER_NAME" + n, CComVariant(folder.Text(kSI_NAME).c_str()));
        add(u"SI_FOLDER_ID" + n, CComVariant(folder.Id()));
        add(u"SI_FOLDER_OBTYPE" + n, CComVariant(type));
    }
    return path;
}

}  // namespace

std::shared_ptr<BagData> PlatformState::DerivedPath(const ObjectData& object) const
{
    return WalkUp(objects, object.Id(), object.ParentId(), nullptr);
}

std::shared_ptr<const BagData> DerivedPaths::Of(const ObjectData& object)
{
    const LONG self = object.Id();
    const LONG parent = object.ParentId();
    auto it = byParent_.find(parent);
    if (it == byParent_.end()) {
        Walk walk;
        walk.bag = WalkUp(state_.objects, std::nullopt, parent, &walk.visited);
        it = byParent_.emplace(parent, std::move(walk)).first;
    }
    // The shared walk did not count the object itself as met: when it met the
    // object, the object's own walk stops earlier.
    const std::vector<LONG>& visited = it->second.visited;
    if (std::find(visited.begin(), visited.end(), self) != visited.end()) return state_.DerivedPath(object);
    return it->second.bag;
}

std::shared_ptr<WorkingObject> PlatformState::WorkingCopy(const ObjectData& object, DerivedPaths* paths) const
{
    std::shared_ptr<const BagData> path;
    if (!FindNoCase(*object.properties, u"SI_PATH")) path = paths ? paths->Of(object) : DerivedPath(object);
    return std::make_shared<WorkingObject>(object, std::move(path));
}

BagData& PlatformState::OwnProperties(ObjectData& stored) const
{
    if (stored.properties.use_count() > 1) stored.properties = stored.properties->Clone();
    return *stored.properties;
}

WorkingObject::WorkingObject(const ObjectData& stored, std::shared_ptr<const BagData> derivedPath)
    : data_(stored), shared_(true), derivedPath_(std::move(derivedPath))
{
}

bool WorkingObject::AddsProperty(std::u16string_view name) const
{
    return shared_ && derivedPath_ && EqualNoCase(name, u"SI_PATH");
}

void WorkingObject::Own()
{
    data_.properties = data_.properties->Clone();
    if (derivedPath_) data_.properties->Nested(u"SI_PATH").properties = derivedPath_->properties;
    derivedPath_.reset();
    shared_ = false;
}

}  // namespace reportserver
