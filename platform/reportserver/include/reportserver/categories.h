// Categories of the repository: objects of the kind "Category" (the corporate
// tree below object 45) or "PersonalCategory" (the personal tree below 47) to
// which other objects (their documents) belong.
//
// A document's categories are the numbered entries ("1", "2", ... and their
// count SI_TOTAL) of its bags SI_CORPORATE_CATEGORIES and SI_PERSONAL_CATEGORIES;
// every view of the relation comes from these bags: the repository's
// PARENTS("SI_NAME='Category-Document'", ...) and CHILDREN(...) queries, and a
// category's documents (get_Documents).
//
// A category object answers CategoryObject (corporate) or PersonalCategoryObject
// (personal) according to its kind; another object answers neither. Its
// get_Documents lists the ids of its documents, ascending; Add(id) on that list
// makes the object a member when a commit writes the category (which takes the
// edit right on the category, as any change does): the commit fails with
// SI_E_NOT_FOUND when the object is not stored by then, and leaves everything
// as it was.
#pragma once

#include "reportserver/objectmodel.h"

// The category interfaces (the ids are the platform's; position 7 is ours).
struct CategoryObject : IDispatch {
    static constexpr IID kIID = MakeGuid("F14E66F6-35DC-436D-BA1A-C91BE5AB9773");
    // 7: the ids of the category's documents.
    virtual HRESULT get_Documents(ISObjectRelativeIDs** documents) = 0;

protected:
    ~CategoryObject() = default;
};

struct PersonalCategoryObject : IDispatch {
    static constexpr IID kIID = MakeGuid("BB32B5CF-0F53-4EC1-8C80-BA3FEA1ABD1F");
    // 7: the ids of the category's documents.
    virtual HRESULT get_Documents(ISObjectRelativeIDs** documents) = 0;

protected:
    ~PersonalCategoryObject() = default;
};

inline constexpr const IID& IID_CategoryObject = CategoryObject::kIID;
inline constexpr const IID& IID_PersonalCategoryObject = PersonalCategoryObject::kIID;

namespace reportserver {

// The kinds (SI_KIND) and ProgIDs of category objects.
inline constexpr const char16_t* kCorporateCategoryKind = u"Category";
inline constexpr const char16_t* kPersonalCategoryKind = u"PersonalCategory";
inline constexpr const char16_t* kCorporateCategoryProgId = u"VantorZelmont.Category";
inline constexpr const char16_t* kPersonalCategoryProgId = u"VantorZelmont.PersonalCategory";

// The bags of a document that list its categories of each tree.
inline constexpr const char16_t* kSI_CORPORATE_CATEGORIES = u"SI_CORPORATE_CATEGORIES";
inline constexpr const char16_t* kSI_PERSONAL_CATEGORIES = u"SI_PERSONAL_CATEGORIES";

}  // namespace reportserver
