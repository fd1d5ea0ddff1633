// The in-memory report server: a repository of info objects with properties,
// nested bags, files and rights, users and their sessions, and the COM objects
// of objectmodel.h over them. Hosts and tests build the repository through the
// C++ API below and hand the COM objects to the plug-in.
//
// Working copies: an info object handed out (by a query, GetInfoObject or
// AddNewObject) is a copy of the stored object; its changes stay in the copy
// until IDepotix::Commit of a collection that holds it writes them back.
// Objects of one collection share their copies (get_Item twice gives the same
// data, through a new COM object each time).
//
// Test hooks (faults(), a com::TestHooks): every COM method of these objects
// passes "Interface::Method" to the hooks first, which record it while a test
// records (StartRecording) and answer an injected failure (FailCall); a
// switched-off interface (DisableInterface) is refused by every object's
// QueryInterface. All of it is off until a test turns it on. IDepotix::Query
// records its query text with the call (CallTexts("IDepotix::Query")).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "atl/atlcomcli.h"
#include "com/testhooks.h"
#include "reportserver/objectmodel.h"
#include "reportserver/query.h"

namespace reportserver {

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;

// Well-known property names.
inline constexpr const char16_t* kSI_ID = u"SI_ID";
inline constexpr const char16_t* kSI_CUID = u"SI_CUID";
inline constexpr const char16_t* kSI_NAME = u"SI_NAME";
inline constexpr const char16_t* kSI_DESCRIPTION = u"SI_DESCRIPTION";
inline constexpr const char16_t* kSI_PARENTID = u"SI_PARENTID";
inline constexpr const char16_t* kSI_PROGID = u"SI_PROGID";
inline constexpr const char16_t* kSI_KIND = u"SI_KIND";
inline constexpr const char16_t* kSI_OWNERID = u"SI_OWNERID";
inline constexpr const char16_t* kSI_INSTANCE = u"SI_INSTANCE";
inline constexpr const char16_t* kSI_TOTAL = u"SI_TOTAL";

// Right numbers. An administrator holds every right, and so does the owner
// (SI_OWNERID) of an object on it; AddNewObject makes the user the owner.
// Otherwise a user's rights on an object are those of the user's own entry on
// it (Grant and Revoke make one); an object without one takes its parent's
// (SI_PARENTID), and so on up to an object that has one; none at all: no right.
inline constexpr LONG kRightView = 1;
inline constexpr LONG kRightAdd = 2;     // on the parent, to commit a new child
inline constexpr LONG kRightDelete = 3;  // to commit a deletion
inline constexpr LONG kRightEdit = 6;    // to commit a change

struct BagData;
struct SchedulingData;  // reportserver/scheduling.h

// A property: its value, its flags and, for a bag property, the nested bag.
struct PropertyData {
    std::u16string name;
    CComVariant value;
    LONG flags = 0;
    std::shared_ptr<BagData> bag;
};

// An ordered set of properties. As a numbered list (BagCollection) its entries
// are the properties named "1", "2", ...; the property named by totalName (once
// BindTotal has set it) holds their count.
struct BagData {
    std::vector<PropertyData> properties;
    std::u16string totalName;

    PropertyData* Find(std::u16string_view name);
    const PropertyData* Find(std::u16string_view name) const;
    // Sets (adds or replaces) a plain property.
    void Set(std::u16string_view name, const VARIANT& value, LONG flags = 0);
    // The nested bag of a property, made (flag kPropertyFlagBag) when missing.
    BagData& Nested(std::u16string_view name, LONG flags = kPropertyFlagBag);
    // The numbered list's values in order.
    std::vector<CComVariant> ListValues() const;
    void SetList(const std::vector<CComVariant>& values);
    // A deep copy (nested bags are copied too).
    std::shared_ptr<BagData> Clone() const;
};

struct FileData {
    std::u16string name;
    std::vector<BYTE> bytes;
};

// A stored object. Its id, CUID, name, description, parent id, ProgID and kind
// are the properties SI_ID, SI_CUID, SI_NAME, SI_DESCRIPTION, SI_PARENTID,
// SI_PROGID and SI_KIND of its bag; the accessors read and write them there.
struct ObjectData {
    std::shared_ptr<BagData> properties = std::make_shared<BagData>();
    std::vector<FileData> files;
    query::Table table = query::Table::InfoObjects;
    LCID locale = 1033;
    // The scheduling info of an instance (reportserver/scheduling.h); none for other objects.
    std::shared_ptr<const SchedulingData> scheduling;

    LONG Id() const;
    LONG ParentId() const;
    std::u16string Text(std::u16string_view name) const;
    ObjectData Clone() const;
};

struct UserData {
    LONG id = 0;
    std::u16string name;
    LCID locale = 1033;
    // The zone as the in-house list of zones names it (see TimeZoneStringId).
    std::u16string timeZone = u"UTC";
    std::map<std::u16string, std::u16string> settings;
    bool administrator = false;
};

// The platform's fixed objects: the favourites root (the users' favourites
// folders are its children), the object of the folder picker's top level,
// the parent of the destination plug-ins (a system object) and the tops of the
// corporate and personal categories.
struct FixedObject {
    LONG id;
    const char16_t* progId;
    const char16_t* title;
    query::Table table;
};
inline constexpr LONG kFavouritesRootId = 18;
inline constexpr LONG kFolderTopId = 23;
inline constexpr LONG kDestinationsId = 29;
inline constexpr LONG kCorporateCategoriesId = 45;
inline constexpr LONG kPersonalCategoriesId = 47;
inline constexpr FixedObject kFixedObjects[] = {
    {kFavouritesRootId, u"VantorZelmont.Folder", u"Favorites", query::Table::InfoObjects},
    {kFolderTopId, u"VantorZelmont.Folder", u"Root Folder", query::Table::InfoObjects},
    {kDestinationsId, u"VantorZelmont.Folder", u"Destination Plugins", query::Table::SystemObjects},
    {kCorporateCategoriesId, u"VantorZelmont.Category", u"Corporate Categories", query::Table::InfoObjects},
    {kPersonalCategoriesId, u"VantorZelmont.Category", u"Personal Categories", query::Table::InfoObjects},
};

// Time zones are named by strings of the in-house library (ids from
// kFirstTimeZoneString to kLastTimeZoneString, one zone a string). The id of
// the string that names the zone (exactly), or nothing.
inline constexpr LONG kFirstTimeZoneString = 62000;
inline constexpr LONG kLastTimeZoneString = 62099;
std::optional<LONG> TimeZoneStringId(std::u16string_view zone);

// The test hooks of the platform's objects (com/testhooks.h): off until a test
// turns them on.
using Faults = com::TestHooks;

struct PlatformState;

class Platform {
public:
    Platform();
    ~Platform();
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    Faults& faults();

    // Users and rights. Grant and Revoke change the user's own entry on the
    // object, making one when it has none: after Revoke the parent's rights no
    // longer reach the object for that user.
    void AddUser(const UserData& user);
    // The text of the logon token that the user's sessions give ("LT-" and the
    // user's id until one is set).
    void SetLogonToken(LONG userId, std::u16string_view text);
    void Grant(LONG userId, LONG objectId, LONG right);
    void Revoke(LONG userId, LONG objectId, LONG right);
    bool HasRight(LONG userId, LONG objectId, LONG right) const;

    // Objects. AddObject gives the object an id (when SI_ID is missing or 0)
    // and a CUID (when missing) and stores it; the id is returned.
    LONG AddObject(ObjectData object);
    // A simple object of the kind under the parent with a title.
    LONG AddObject(LONG parentId, std::u16string_view progId, std::u16string_view title,
                   std::u16string_view kind = {});
    std::optional<ObjectData> Find(LONG id) const;  // a copy of the stored object
    void Store(const ObjectData& object);           // replaces the stored object of its id
    std::size_t ObjectCount() const;
    // The ids of the stored objects, in increasing order.
    std::vector<LONG> ObjectIds() const;

    // Kinds the plug-in manager knows: ProgID -> kind, with the kind's GIF
    // (what get_Icon(2) of an object of that ProgID gives; none when empty).
    void AddKind(std::u16string_view progId, std::u16string_view kind, std::vector<BYTE> gif = {});

    // The platform's fixed objects, stored at the top when they are not there
    // yet (kFixedObjects); gives how many were added.
    std::size_t AddFixedObjects();

    // --- categories (reportserver/categories.h) and the repository's batch size
    // Makes the object a member of the category (a stored object of the kind
    // "Category" or "PersonalCategory"): the category's id joins the object's
    // bag of that tree. When no object of that id is stored yet, the membership
    // waits and applies when one is (AddObject, Store, a commit of a new
    // object). False, and nothing kept, when the category is no stored category.
    // A membership given twice counts once.
    bool AddMembership(LONG categoryId, LONG documentId);
    // AddMembership of each (category, document) in order, at a cost that grows
    // with the memberships given and the bags they write, not with their
    // product. False when any category is no stored category (the others are kept).
    bool AddMemberships(const std::vector<std::pair<LONG, LONG>>& memberships);
    // The most objects that one query result holds, whatever its TOP (the
    // repository's batch size); nothing: no limit, the default. get_ResultCount
    // still counts every object the query matches.
    void SetBatchSize(std::optional<std::size_t> objects);

    // COM objects for a user (the user must exist; null otherwise).
    CComPtr<ISZelmontSession> Logon(LONG userId);
    CComPtr<IDepotix> OpenDepotix(LONG userId);
    // A working copy of a stored object, in a collection of its own (its parent
    // collection), for that user's repository; null when there is no such object.
    CComPtr<ISInfoObject> GetInfoObject(LONG userId, LONG objectId);

    // Objects of the desktop actions (what CoCreateInstance of their class ids makes).
    CComPtr<IDesktopActionCollection> NewDesktopActionCollection();
    CComPtr<IDesktopAction> NewDesktopAction();
    // Action definitions with these names.
    CComPtr<IDesktopActionDefinitions> NewActionDefinitions(const std::vector<std::u16string>& names);

private:
    std::shared_ptr<PlatformState> state_;
};

}  // namespace reportserver
