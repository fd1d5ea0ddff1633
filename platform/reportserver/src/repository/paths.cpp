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
#include <set>

#include "repository/objects.h"

namespace reportserver {

namespace {

// The objects at whose top a path ends.
bool IsTop(LONG id) { return id == 0 || id == kCorporateCategoriesId || id == kPersonalCategoriesId; }

constexpr LONG kFolderType = 1;

}  // namespace

std::shared_ptr<BagData> PlatformState::DerivedPath(const ObjectData& object) const
{
    std::vector<const ObjectData*> folders;
    std::set<LONG> seen{object.Id()};
    LONG top = 0;
    for (LONG id = object.ParentId(); seen.insert(id).second;) {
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
    path->Set(u"SI_NUM_FOLDERS", CComVariant(static_cast<LONG>(folders.size())));
    for (std::size_t k = 1; k <= folders.size(); ++k) {
        const ObjectData& folder = *folders[k - 1];
        const std::u16string n = Decimal(static_cast<long long>(k));
        path->Set(u"SI_FOLDER_NAME" + n, CComVariant(folder.Text(kSI_NAME).c_str()));
        path->Set(u"SI_FOLDER_ID" + n, CComVariant(folder.Id()));
        path->Set(u"SI_FOLDER_OBTYPE" + n, CComVariant(type));
    }
    return path;
}

std::shared_ptr<WorkingObject> PlatformState::WorkingCopy(const ObjectData& object) const
{
    auto copy = std::make_shared<WorkingObject>();
    copy->data = object.Clone();
    if (!FindNoCase(*copy->data.properties, u"SI_PATH"))
        copy->data.properties->Nested(u"SI_PATH").properties = DerivedPath(object)->properties;
    return copy;
}

}  // namespace reportserver
