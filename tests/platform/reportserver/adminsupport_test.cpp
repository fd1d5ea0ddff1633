// What the admin pages need of the repository: aggregate counts, kind icons,
// requested properties, the fixed objects and folder paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reportserver/platform.h"
#include "server_texts.h"

using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComVariant;
using reportserver::Platform;

namespace {

using rs_test::kAdmin;
constexpr LONG kReader = 2;

using rs_test::Text;

class AdminSupport : public ::testing::Test {
protected:
    // Each test gets a fresh fixture, so every test starts with these two users, no fixed objects
    // and an empty repository.
    AdminSupport()
    {
        // The name and the administrator flag are both chosen by comparing the id with kAdmin, so
        // only kAdmin is an administrator.
        for (const LONG id : {kAdmin, kReader}) {
            reportserver::UserData user;
            user.id = id;
            user.name = id == kAdmin ? u"administrator" : u"reader";
            user.administrator = id == kAdmin;
            platform.AddUser(user);
        }
    }

    // The Depotix is opened anew for the given user on each call. A failed query records only a
    // non-fatal expectation, so a caller that goes on to use the result checks it first with
    // ASSERT_TRUE.
    CComPtr<ISInfoObjects> Query(const char16_t* text, LONG user = kAdmin)
    {
        CComPtr<ISInfoObjects> result;
        EXPECT_EQ(platform.OpenDepotix(user)->Query(CComBSTR(text), &result), S_OK);
        return result;
    }

    // The value at a dotted path of the object's bags ("SI_PATH.SI_NUM_FOLDERS").
    static CComVariant Value(ISInfoObject* object, std::u16string path)
    {
        CComPtr<PropertyBag> bag;
        EXPECT_EQ(object->get_PropertyBag(&bag), S_OK);
        // Each pass takes the segment before the first dot, descends into that property's nested
        // bag and keeps the rest. For example, "SI_PATH.SI_NUM_FOLDERS" descends once into SI_PATH
        // and leaves "SI_NUM_FOLDERS" for the final lookup.
        for (std::size_t dot; (dot = path.find(u'.')) != std::u16string::npos; path = path.substr(dot + 1)) {
            CComPtr<Property> property;
            // A missing segment, or one without a nested bag, gives an empty variant (VT_EMPTY),
            // which the tests use to check that an entry is absent.
            if (FAILED(bag->get_Item(CComVariant(path.substr(0, dot).c_str()), &property))) return CComVariant();
            CComPtr<PropertyBag> nested;
            if (FAILED(property->get_Properties(&nested))) return CComVariant();
            bag = nested;
        }
        CComPtr<Property> property;
        CComVariant value;
        // If the last name is not in the bag, value stays VT_EMPTY. The HRESULT of get_Value is
        // not checked.
        if (SUCCEEDED(bag->get_Item(CComVariant(path.c_str()), &property))) property->get_Value(&value);
        return value;
    }

    Platform platform;
};

TEST_F(AdminSupport, ACountQueryAnswersOneObjectWithTheCountInItsAggregateBag)
{
    // One top-level parent with three children gives four objects in all, because no fixed objects
    // are added here.
    const LONG parent = platform.AddObject(0, u"VantorZelmont.Folder", u"Top");
    for (const char16_t* name : {u"a", u"b", u"c"}) platform.AddObject(parent, u"VantorZelmont.Folder", name);
    // A view right granted on the parent alone lets the reader count all four objects in the last
    // case, so the grant also reaches the three children.
    platform.Grant(kReader, parent, reportserver::kRightView);

    struct Case {
        std::u16string text;
        LONG user;
        LONG count;
    };
    // The parent id is written in decimal and widened character by character, which works because
    // the digits are ASCII.
    const std::string digits = std::to_string(parent);
    const std::u16string under = u" FROM CI_INFOOBJECTS WHERE SI_PARENTID = " +
                                 std::u16string(digits.begin(), digits.end());
    // Three children match. The condition SI_NAME > 'a' drops "a", leaving b and c, so 2. No
    // object has id 99999, so 0.
    const Case cases[] = {
        {u"SELECT COUNT(SI_ID)" + under, kAdmin, 3},
        {u"SELECT COUNT(SI_ID)" + under + u" AND SI_NAME > 'a'", kAdmin, 2},
        {u"SELECT COUNT(SI_ID) FROM CI_INFOOBJECTS WHERE SI_ID = 99999", kAdmin, 0},
        {u"SELECT COUNT(SI_ID) FROM CI_INFOOBJECTS", kReader, 4},  // only what the user may view
    };
    for (const Case& c : cases) {
        CComPtr<ISInfoObjects> result = Query(c.text.c_str(), c.user);
        ASSERT_TRUE(result);
        LONG objects = 0;
        ASSERT_EQ(result->get_Count(&objects), S_OK);
        // Even a count of zero comes back as one result object that carries the count; it is never
        // an empty collection.
        EXPECT_EQ(objects, 1);
        CComPtr<ISInfoObject> first;
        // Collection items are numbered from 1.
        ASSERT_EQ(result->get_Item(CComVariant(1L), &first), S_OK);
        const CComVariant count = Value(first, u"SI_AGGREGATE_COUNT.SI_ID");
        EXPECT_EQ(count.vt, VT_I4);
        EXPECT_EQ(count.lVal, c.count);
    }
    // The bag holds the counted field by its name.
    CComPtr<ISInfoObjects> owners = Query((u"SELECT COUNT(SI_NAME)" + under).c_str());
    // With COUNT(SI_NAME) the key inside SI_AGGREGATE_COUNT is SI_NAME, not SI_ID.
    CComPtr<ISInfoObject> first;
    ASSERT_EQ(owners->get_Item(CComVariant(1L), &first), S_OK);
    EXPECT_EQ(Value(first, u"SI_AGGREGATE_COUNT.SI_NAME").lVal, 3);
}

TEST_F(AdminSupport, AnObjectGivesTheGifOfItsKind)
{
    const std::vector<BYTE> gif = {'G', 'I', 'F', '8', '9', 'a', 0, 1, 2};
    // Three cases follow: a kind registered with picture bytes, a kind registered without any, and
    // an object whose kind was never registered.
    platform.AddKind(u"VantorZelmont.Folder", u"Folder", gif);
    platform.AddKind(u"VantorZelmont.Plain", u"Plain");
    const LONG folder = platform.AddObject(0, u"VantorZelmont.Folder", u"F");
    const LONG plain = platform.AddObject(0, u"VantorZelmont.Plain", u"P");
    const LONG unknown = platform.AddObject(0, u"VantorZelmont.Unknown", u"U");

    CComVariant picture;
    // With argument 2, the picture comes back as a one-dimensional SAFEARRAY of bytes.
    ASSERT_EQ(platform.GetInfoObject(kAdmin, folder)->get_Icon(2, &picture), S_OK);
    ASSERT_EQ(picture.vt, VT_ARRAY | VT_UI1);
    void* data = nullptr;
    // The data must be accessed to compare the bytes, and the lock is released again before the
    // bound is read.
    ASSERT_EQ(SafeArrayAccessData(picture.parray, &data), S_OK);
    EXPECT_EQ(std::vector<BYTE>(static_cast<BYTE*>(data), static_cast<BYTE*>(data) + gif.size()), gif);
    SafeArrayUnaccessData(picture.parray);
    LONG upper = -1;
    // The upper bound is size minus one (8 for these 9 bytes), so the array holds exactly the
    // registered bytes with nothing added.
    SafeArrayGetUBound(picture.parray, 1, &upper);
    EXPECT_EQ(upper, static_cast<LONG>(gif.size()) - 1);

    // Both a kind without a picture and an unregistered kind answer SI_E_NOT_FOUND and leave the
    // out variant empty.
    for (const LONG id : {plain, unknown}) {
        CComVariant none;
        EXPECT_EQ(platform.GetInfoObject(kAdmin, id)->get_Icon(2, &none), SI_E_NOT_FOUND) << id;
        EXPECT_EQ(none.vt, VT_EMPTY);
    }
    CComVariant icon;
    // Argument 0 is answered with E_NOTIMPL, and a null out pointer with E_POINTER.
    EXPECT_EQ(platform.GetInfoObject(kAdmin, folder)->get_Icon(0, &icon), E_NOTIMPL);
    EXPECT_EQ(platform.GetInfoObject(kAdmin, folder)->get_Icon(2, nullptr), E_POINTER);
}

TEST_F(AdminSupport, RequestedPropertiesCanBeRead)
{
    // The object is built directly with an owner property and no id; AddObject assigns the id and
    // returns it.
    reportserver::ObjectData object;
    object.properties->Set(reportserver::kSI_OWNERID, CComVariant(kReader));
    const LONG id = platform.AddObject(std::move(object));
    CComPtr<ISInfoObject> info = platform.GetInfoObject(kAdmin, id);
    // A property is requested by its name as a string. A numeric argument such as 7 is refused
    // with E_INVALIDARG.
    EXPECT_EQ(info->RequestProperty(CComVariant(u"SI_OWNERID")), S_OK);
    EXPECT_EQ(Value(info, u"SI_OWNERID").lVal, kReader);
    EXPECT_EQ(info->RequestProperty(CComVariant(7L)), E_INVALIDARG);
}

TEST_F(AdminSupport, FixedObjectsAreAddedOnlyWhenAsked)
{
    // Adding users creates no objects.
    EXPECT_EQ(platform.ObjectCount(), 0u);
    // The return value is the number of objects added, so the second call adds none: the fixed
    // objects are added at most once.
    EXPECT_EQ(platform.AddFixedObjects(), 5u);
    EXPECT_EQ(platform.AddFixedObjects(), 0u);  // once
    // Every fixed object is stored at the top level with its title and its table.
    for (const reportserver::FixedObject& fixed : reportserver::kFixedObjects) {
        const auto stored = platform.Find(fixed.id);
        ASSERT_TRUE(stored.has_value()) << fixed.id;
        EXPECT_EQ(stored->ParentId(), 0);
        EXPECT_EQ(stored->Text(reportserver::kSI_NAME), fixed.title);
        EXPECT_EQ(stored->table, fixed.table);
    }
    // New objects are numbered after them, and the favourites root answers its query.
    EXPECT_GT(platform.AddObject(0, u"P", u"T"), 47);
    CComPtr<ISInfoObjects> root = Query(u"SELECT SI_ID FROM CI_INFOOBJECTS WHERE SI_ID = 18");
    LONG count = 0;
    root->get_Count(&count);
    EXPECT_EQ(count, 1);
    // Id 29 is found through CI_SYSTEMOBJECTS, so the fixed objects are split between tables
    // according to their table field.
    CComPtr<ISInfoObjects> destinations = Query(u"SELECT SI_ID FROM CI_SYSTEMOBJECTS WHERE SI_ID = 29");
    destinations->get_Count(&count);
    EXPECT_EQ(count, 1);
}

TEST_F(AdminSupport, FolderPathsComeFromTheParentsUnlessAnObjectHasItsOwn)
{
    platform.AddFixedObjects();
    const LONG a = platform.AddObject(0, u"VantorZelmont.Folder", u"A");
    const LONG b = platform.AddObject(a, u"VantorZelmont.Folder", u"B");
    const LONG c = platform.AddObject(b, u"VantorZelmont.Folder", u"C");
    // Finance and Mine hang directly under the tops 45 and 47. The orphan's parent 777 does not
    // exist.
    const LONG corporate = platform.AddObject(45, u"VantorZelmont.Category", u"Finance");
    const LONG budget = platform.AddObject(corporate, u"VantorZelmont.Category", u"Budget");
    const LONG personal = platform.AddObject(47, u"VantorZelmont.Category", u"Mine");
    const LONG inPersonal = platform.AddObject(personal, u"VantorZelmont.Category", u"Sub");
    const LONG orphan = platform.AddObject(777, u"VantorZelmont.Folder", u"Orphan");
    reportserver::ObjectData own;
    own.properties->Set(reportserver::kSI_PARENTID, CComVariant(c));
    // This object carries its own SI_PATH, claiming 9 folders, and its parent is c.
    own.properties->Nested(u"SI_PATH").Set(u"SI_NUM_FOLDERS", CComVariant(static_cast<LONG>(9)));
    const LONG withOwn = platform.AddObject(std::move(own));

    struct Entry {
        const char16_t* name;
        LONG id;
        LONG type;
    };
    struct Case {
        LONG object;
        std::vector<Entry> entries;  // k = 1 the parent
    };
    // Entries run from the nearest parent upward, and a top (45 or 47) is never listed itself.
    // Folder entries carry type 1, and entries in a category tree carry their top's id as type. An
    // object directly under a top, at the top level, or under a missing parent has an empty path.
    const Case cases[] = {
        {a, {}},
        {c, {{u"B", b, 1}, {u"A", a, 1}}},
        {budget, {{u"Finance", corporate, 45}}},
        {inPersonal, {{u"Mine", personal, 47}}},
        {corporate, {}},
        {orphan, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.object);
        CComPtr<ISInfoObject> object = platform.GetInfoObject(kAdmin, k.object);
        // The folder count must equal the number of expected entries.
        EXPECT_EQ(Value(object, u"SI_PATH.SI_NUM_FOLDERS").lVal, static_cast<LONG>(k.entries.size()));
        for (std::size_t i = 0; i < k.entries.size(); ++i) {
            // The suffix is the single character '1' + i, which gives digits only for up to 9
            // entries.
            const std::u16string n(1, static_cast<char16_t>(u'1' + i));
            EXPECT_EQ(Text(Value(object, u"SI_PATH.SI_FOLDER_NAME" + n)), k.entries[i].name);
            EXPECT_EQ(Value(object, u"SI_PATH.SI_FOLDER_ID" + n).lVal, k.entries[i].id);
            EXPECT_EQ(Value(object, u"SI_PATH.SI_FOLDER_OBTYPE" + n).lVal, k.entries[i].type);
        }
        // The entry after the last one must be absent, so no stale entries lie beyond the count.
        EXPECT_EQ(Value(object, u"SI_PATH.SI_FOLDER_NAME" + std::u16string(1, static_cast<char16_t>(u'1' + k.entries.size()))).vt,
                  VT_EMPTY);
    }
    // An object's own path stands; a query sees the paths too, and the stored objects keep none.
    EXPECT_EQ(Value(platform.GetInfoObject(kAdmin, withOwn), u"SI_PATH.SI_NUM_FOLDERS").lVal, 9);
    // The path is computed when queried, so a query can filter on it. Only c has exactly two
    // folders (B, A); budget and inPersonal have one each, and withOwn keeps its 9.
    CComPtr<ISInfoObjects> deep = Query(u"SELECT SI_ID, SI_PATH FROM CI_INFOOBJECTS WHERE SI_PATH.SI_NUM_FOLDERS = 2");
    LONG count = 0;
    deep->get_Count(&count);
    EXPECT_EQ(count, 1);
    CComPtr<ISInfoObject> first;
    ASSERT_EQ(deep->get_Item(CComVariant(1L), &first), S_OK);
    LONG id = 0;
    first->get_ID(&id);
    EXPECT_EQ(id, c);
    // The stored object itself has no SI_PATH, so the path is computed when the object is handed
    // out and never written back.
    EXPECT_EQ(platform.Find(c)->properties->Find(u"SI_PATH"), nullptr);
}

TEST_F(AdminSupport, APathThatLoopsEnds)
{
    reportserver::ObjectData x;
    x.properties->Set(reportserver::kSI_ID, CComVariant(static_cast<LONG>(500)));
    x.properties->Set(reportserver::kSI_PARENTID, CComVariant(static_cast<LONG>(501)));
    x.properties->Set(reportserver::kSI_NAME, CComVariant(u"X"));
    // 500 and 501 name each other as parent, forming a loop.
    platform.AddObject(x.Clone());
    reportserver::ObjectData y;
    y.properties->Set(reportserver::kSI_ID, CComVariant(static_cast<LONG>(501)));
    y.properties->Set(reportserver::kSI_PARENTID, CComVariant(static_cast<LONG>(500)));
    y.properties->Set(reportserver::kSI_NAME, CComVariant(u"Y"));
    platform.AddObject(std::move(y));
    CComPtr<ISInfoObject> object = platform.GetInfoObject(kAdmin, 500);
    // The walk stops when it would come back to 500, so the path holds Y once.
    EXPECT_EQ(Value(object, u"SI_PATH.SI_NUM_FOLDERS").lVal, 1);
    EXPECT_EQ(Text(Value(object, u"SI_PATH.SI_FOLDER_NAME1")), u"Y");
}

TEST_F(AdminSupport, ASessionGivesItsUsersLogonToken)
{
    const auto token = [&](LONG user) {
        CComPtr<ISZelmontSession> session;
        EXPECT_EQ(platform.OpenDepotix(user)->get_Session(&session), S_OK);
        CComPtr<ISLogonToken> object;
        EXPECT_EQ(session->get_LogonToken(&object), S_OK);
        CComBSTR text;
        if (object) {
            EXPECT_EQ(object->get_TokenText(&text), S_OK);
        }
        return text ? std::u16string(text) : std::u16string(u"<none>");
    };
    // The administrator has a token although none was set with SetLogonToken.
    EXPECT_EQ(token(kAdmin), u"LT-1");
    // The text is handed back unchanged, including the characters <, & and >.
    platform.SetLogonToken(kReader, u"zt:2<&>");
    EXPECT_EQ(token(kReader), u"zt:2<&>");
    // Setting the reader's token leaves the administrator's token as it was.
    EXPECT_EQ(token(kAdmin), u"LT-1");

    // The injected fault makes get_TokenText return E_ACCESSDENIED. Getting the token object still
    // succeeds; only reading its text fails.
    platform.faults().FailCall("ISLogonToken::get_TokenText", E_ACCESSDENIED);
    CComPtr<ISZelmontSession> session;
    platform.OpenDepotix(kAdmin)->get_Session(&session);
    CComPtr<ISLogonToken> object;
    ASSERT_EQ(session->get_LogonToken(&object), S_OK);
    CComBSTR text;
    EXPECT_EQ(object->get_TokenText(&text), E_ACCESSDENIED);
    // A null out pointer is answered with E_POINTER.
    EXPECT_EQ(session->get_LogonToken(nullptr), E_POINTER);
}

TEST_F(AdminSupport, ObjectIdsListTheStoredObjectsInOrder)
{
    EXPECT_TRUE(platform.ObjectIds().empty());
    // b is stored first and gets the lower id, so the list gives b before a by either order.
    const LONG b = platform.AddObject(0, u"P", u"b");
    const LONG a = platform.AddObject(b, u"P", u"a");
    EXPECT_EQ(platform.ObjectIds(), (std::vector<LONG>{b, a}));
}

}  // namespace
