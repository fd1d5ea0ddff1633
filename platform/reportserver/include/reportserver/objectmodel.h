// The report server's object model as a plug-in sees it: info objects, their
// property bags and files, object collections, the repository (IDepotix), the
// session with its user and security information, the desktop plug-in
// interfaces and the desktop actions.
//
// Each interface is an abstract class whose virtual functions stand in the
// platform's method order: position 0 is QueryInterface, 1 AddRef, 2 Release;
// an IDispatch-based interface has GetTypeInfoCount, GetTypeInfo,
// GetIDsOfNames and Invoke at 3 to 6 and its own methods from 7 on. A plug-in
// forwards and calls methods by position, so methods are only ever appended.
//
// Where the platform's definitions leave a method unnamed, the name here is
// ours: "ReservedNN" marks a position whose meaning nobody relies on (its
// argument shape is kept). Interfaces and ids that the platform does not fix
// are ours too and marked so.
#pragma once

#include "com/dispatch.h"
#include "reportserver/session.h"

struct ISInfoObject;
struct ISInfoObjects;
struct ISFiles;
struct ISSecurityInfo;
struct ISDesktopActions;
struct ISPluginManager;
struct ISPluginInfo;
struct IDepotix;
struct PropertyBag;
struct Property;

// ---------------------------------------------------------------------------
// Property bags.

// The property collection of an info object, or the nested bag of a property.
// Ours beyond get_Item and Add (ids and the later positions).
struct PropertyBag : IDispatch {
    static constexpr IID kIID = MakeGuid("7A1C5E10-3B2D-4C8E-9F01-6D2A4B8C0E11");
    // 7: the property of that name (VT_BSTR) or at that 1-based position (an
    // integer); SI_E_PROPERTY_NOT_FOUND when there is none.
    virtual HRESULT get_Item(VARIANT index, Property** property) = 0;
    // 8: a new property (fails with SI_E_PROPERTY_EXISTS when the name is taken).
    // A property added with flag kPropertyFlagBag holds a nested bag.
    virtual HRESULT Add(BSTR name, VARIANT value, LONG flags, Property** property) = 0;
    // 9: the number of properties.
    virtual HRESULT get_Count(LONG* count) = 0;
    // 10: removes the property of that name or position.
    virtual HRESULT Remove(VARIANT index) = 0;

protected:
    ~PropertyBag() = default;
};
// The names used by the admin pages.
using ISProperties = PropertyBag;

// One property of a bag.
struct Property : IDispatch {
    static constexpr IID kIID = MakeGuid("7A1C5E11-3B2D-4C8E-9F01-6D2A4B8C0E11");
    virtual HRESULT get_Name(BSTR* name) = 0;                 // 7
    virtual HRESULT get_Value(VARIANT* value) = 0;            // 8
    virtual HRESULT put_Value(VARIANT value) = 0;             // 9
    virtual HRESULT get_Flags(LONG* flags) = 0;               // 10
    // 11: the bag held by the property (a PropertyBag that also answers
    // BagCollection); E_FAIL for a property that holds none.
    virtual HRESULT GetNestedBag(IUnknown** bag) = 0;
    // 12: the same bag as a PropertyBag.
    virtual HRESULT get_Properties(PropertyBag** bag) = 0;

protected:
    ~Property() = default;
};
using ISProperty = Property;

// The list view of a bag: a numbered list of values ("1", "2", ... with the
// count kept under the total's name once BindTotal has named it).
struct BagCollection : IDispatch {
    static constexpr IID kIID = MakeGuid("94FA048B-08F1-4AD5-807E-C69FE4DE90E2");
    virtual HRESULT get_Count(LONG* count) = 0;                       // 7
    // 8: the value of the entry at a 1-based VT_I4 index.
    virtual HRESULT get_Item(VARIANT index, VARIANT* value) = 0;
    // 9: names the property that holds the count ("SI_TOTAL").
    virtual HRESULT BindTotal(BSTR totalName, BSTR prefix) = 0;
    // 10: appends an entry; SI_E_DUPLICATE_VALUE when the value is already listed.
    virtual HRESULT Add(VARIANT value) = 0;
    // 11: removes the entry at a 1-based VT_I4 position, or the entry whose value
    // reads as the given VT_BSTR text; SI_E_PROPERTY_NOT_FOUND when there is none.
    virtual HRESULT Remove(VARIANT index) = 0;
    virtual HRESULT RemoveAll() = 0;                                  // 12
    // 13: clears the flag bits of mask on the named property of the bag.
    virtual HRESULT ClearPropertyFlags(VARIANT name, LONG mask) = 0;

protected:
    ~BagCollection() = default;
};

// ---------------------------------------------------------------------------
// Info objects.

// IDispatch-based, 49 positions.
struct ISInfoObject : IDispatch {
    static constexpr IID kIID = MakeGuid("3E1E163E-C798-11D2-902A-00A0C9DAC8C2");
    virtual HRESULT get_PropertyBag(PropertyBag** bag) = 0;                     // 7
    virtual HRESULT get_Property(BSTR name, VARIANT* value) = 0;                 // 8
    virtual HRESULT put_Property(BSTR name, VARIANT value) = 0;                  // 9
    virtual HRESULT get_ID(LONG* id) = 0;                                        // 10
    virtual HRESULT get_ParentID(LONG* id) = 0;                                  // 11
    virtual HRESULT get_Title(BSTR* title) = 0;                                  // 12
    virtual HRESULT put_Title(BSTR title) = 0;                                   // 13
    virtual HRESULT get_Description(BSTR* description) = 0;                      // 14
    virtual HRESULT put_Description(BSTR description) = 0;                       // 15
    virtual HRESULT get_Instance(VARIANT_BOOL* instance) = 0;                    // 16
    virtual HRESULT get_Locale(LCID* locale) = 0;                                // 17
    virtual HRESULT get_DesktopActions(ISDesktopActions** actions) = 0;          // 18
    virtual HRESULT get_ParentInfoObjects(ISInfoObjects** collection) = 0;       // 19
    // 20: picture type 2: the GIF of the object's kind (SI_PROGID) as VT_ARRAY|VT_UI1,
    // SI_E_NOT_FOUND for a kind without one; types 0 and 1 (icons) E_NOTIMPL.
    virtual HRESULT get_Icon(LONG pictureType, VARIANT* picture) = 0;
    virtual HRESULT ResolveAction(LONG value, LONG action, VARIANT argument) = 0;  // 21
    virtual HRESULT get_Files(ISFiles** files) = 0;                              // 22
    // 23: asks the platform to have the named property (VT_BSTR) in the object,
    // so that its bag can be read; E_INVALIDARG for a name that is no text.
    virtual HRESULT RequestProperty(VARIANT name) = 0;
    virtual HRESULT get_SchedulingInfo(IUnknown** info) = 0;                     // 24
    virtual HRESULT get_ProcessingInfo(IUnknown** info) = 0;                     // 25
    virtual HRESULT Reserved26(IUnknown** out) = 0;                              // 26
    // 27: the plug-in interface of that name ("ISDesktopPluginInfo").
    virtual HRESULT GetPluginInterface(BSTR interfaceName, IUnknown** out) = 0;
    virtual HRESULT DispatchDesktopPage(IUnknown* request, LONG page, LONG extra) = 0;  // 28
    virtual HRESULT Reserved29(LONG a, LONG b) = 0;                              // 29
    virtual HRESULT get_CUID(BSTR* cuid) = 0;                                    // 30
    virtual HRESULT get_SecurityInfo(ISSecurityInfo** security) = 0;             // 31 (ours)
    virtual HRESULT Reserved32(IUnknown** out) = 0;                              // 32
    virtual HRESULT put_ParentID(LONG id) = 0;                                   // 33
    virtual HRESULT Reserved34(IUnknown** out) = 0;                              // 34
    virtual HRESULT get_ProgID(BSTR* progId) = 0;                                // 35
    virtual HRESULT Reserved36(IUnknown** out) = 0;                              // 36
    virtual HRESULT Reserved37(IUnknown** out) = 0;                              // 37
    virtual HRESULT Reserved38(LONG value) = 0;                                  // 38
    virtual HRESULT Reserved39(IUnknown** out) = 0;                              // 39
    virtual HRESULT Reserved40() = 0;                                            // 40
    virtual HRESULT Reserved41() = 0;                                            // 41
    virtual HRESULT Reserved42(IUnknown** out) = 0;                              // 42
    virtual HRESULT get_Kind(BSTR* kind) = 0;                                    // 43
    virtual HRESULT Reserved44(IUnknown** out) = 0;                              // 44
    virtual HRESULT Reserved45(IUnknown** out) = 0;                              // 45
    virtual HRESULT Reserved46(LONG value) = 0;                                  // 46
    virtual HRESULT UpdateVersion(LONG version) = 0;                             // 47
    virtual HRESULT SetPropertyValue(BSTR name, VARIANT value) = 0;              // 48

    // The names the admin pages use for positions 7 and 20.
    HRESULT get_Properties(PropertyBag** bag) { return get_PropertyBag(bag); }
    HRESULT get_Picture(LONG pictureType, VARIANT* picture) { return get_Icon(pictureType, picture); }

protected:
    ~ISInfoObject() = default;
};

// Version information of an info object (ours beyond the name).
struct ISVersionedInfoObject : IDispatch {
    static constexpr IID kIID = MakeGuid("7A1C5E12-3B2D-4C8E-9F01-6D2A4B8C0E11");
    virtual HRESULT get_Version(LONG* version) = 0;  // 7

protected:
    ~ISVersionedInfoObject() = default;
};

// An object's files: nine methods whose argument shapes the plug-in forwards.
// Ours: the names and meanings. A file is named by its 1-based position (VT_I4)
// or its name (VT_BSTR); contents are VT_ARRAY|VT_UI1.
struct ISFiles : IDispatch {
    static constexpr IID kIID = MakeGuid("69F6797B-F862-4189-BE62-105235FF72EB");
    // 7: the name of the file at a 1-based position, and its size.
    virtual HRESULT GetFileInfo(LONG position, BSTR* name, LONG* size) = 0;
    virtual HRESULT Reset() = 0;                                                  // 8
    virtual HRESULT get_Count(LONG* count) = 0;                                   // 9
    virtual HRESULT get_TotalSize(LONG* size) = 0;                                // 10
    // 11: the folder of the object's files in the file repository,
    // "repository://Input/<SI_CUID>/": a file's URL is this text and its name.
    virtual HRESULT get_Path(BSTR* path) = 0;
    // 12: the contents of a file (out VT_ARRAY|VT_UI1).
    virtual HRESULT GetContents(VARIANT file, VARIANT* contents) = 0;
    virtual HRESULT Reserved13(LONG value) = 0;                                   // 13
    // 14: adds a file named by the VT_BSTR name, or replaces it; contents VT_ARRAY|VT_UI1 or VT_BSTR.
    // With flag 1 and empty contents (VT_EMPTY) the name is the Windows path of a
    // local file: its bytes are read now and it is stored under its file name
    // (HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when it cannot be read).
    virtual HRESULT Add(VARIANT name, LONG flags, VARIANT contents, LONG reserved) = 0;
    // 15: removes a file.
    virtual HRESULT Delete(VARIANT file) = 0;

protected:
    ~ISFiles() = default;
};

// Object collections: a query's result, an object's parent collection, or a
// new collection for additions. Ours beyond the names the pages use.
struct ISInfoObjects : IDispatch {
    static constexpr IID kIID = MakeGuid("7A1C5E13-3B2D-4C8E-9F01-6D2A4B8C0E11");
    virtual HRESULT get_Count(LONG* count) = 0;                                   // 7
    // 8: the object at a 1-based position (VT_I4) or with that CUID (VT_BSTR).
    virtual HRESULT get_Item(VARIANT index, ISInfoObject** object) = 0;
    // 9: up to count objects from the cursor on (count 1: object points at one
    // pointer); S_FALSE when fewer were fetched.
    virtual HRESULT FetchNext(LONG count, ISInfoObject** objects, LONG* fetched) = 0;
    virtual HRESULT Reset() = 0;                                                  // 10
    // 11: the number of objects the query matched without its TOP limit.
    virtual HRESULT get_ResultCount(LONG* count) = 0;
    virtual HRESULT get_Depotix(IDepotix** depotix) = 0;                          // 12
    // 13: a new object of the kind the plug-in description names.
    virtual HRESULT AddNewObject(ISPluginInfo* description, ISInfoObject** object) = 0;
    // 14: marks the object at that position (or with that CUID, or the object
    // itself: VT_DISPATCH/VT_UNKNOWN holding an info object of the same id) for
    // deletion at the next commit and takes it out of the collection.
    virtual HRESULT Delete(VARIANT index) = 0;
    // 15: appends an info object of the same platform that another collection
    // holds (its working copy, shared), so that a commit of this collection
    // writes its changes too; S_FALSE when the collection holds it already,
    // E_INVALIDARG for an object of another platform.
    virtual HRESULT Add(ISInfoObject* object) = 0;

protected:
    ~ISInfoObjects() = default;
};

// A kind's plug-in as the plug-in manager describes it.
struct ISPluginInfo : IDispatch {
    static constexpr IID kIID = MakeGuid("7A1C5E14-3B2D-4C8E-9F01-6D2A4B8C0E11");
    virtual HRESULT get_ProgID(BSTR* progId) = 0;   // 7
    virtual HRESULT get_Kind(BSTR* kind) = 0;       // 8

protected:
    ~ISPluginInfo() = default;
};

struct ISPluginManager : IDispatch {
    static constexpr IID kIID = MakeGuid("7A1C5E15-3B2D-4C8E-9F01-6D2A4B8C0E11");
    // 7: the description of a kind's plug-in; S_FALSE and null for an unknown kind.
    virtual HRESULT GetPluginInfo(VARIANT progId, ISPluginInfo** info) = 0;

protected:
    ~ISPluginManager() = default;
};

// ---------------------------------------------------------------------------
// Session, user and security.

struct ISZelmontUserInfo;
struct ISLogonToken;

// The platform session: ISSession's get_UserInfo stays at position 3 and its id
// is kept; the methods below are appended after it.
struct ISZelmontSession : ISSession {
    using ISSession::kIID;
    virtual HRESULT get_SecurityInfo(ISSecurityInfo** security) = 0;  // 4
    virtual HRESULT get_UserName(BSTR* name) = 0;                     // 5
    // 6: the user's time zone as the id of an in-house string whose text names
    // the zone ("Europe/Berlin"); SI_E_NOT_FOUND when the user's zone is none
    // of the in-house list.
    virtual HRESULT get_TimeZone(LONG* zoneStringId) = 0;
    // 7: the session's logon token (a new object each call).
    virtual HRESULT get_LogonToken(ISLogonToken** token) = 0;
    // 8: the locale id (LCID) of the session's user.
    virtual HRESULT get_Locale(LCID* locale) = 0;

protected:
    ~ISZelmontSession() = default;
};

// The logon token of a session: a text that logs a web request on as the
// session's user. Ours beyond the names.
struct ISLogonToken : IDispatch {
    static constexpr IID kIID = MakeGuid("7A1C5E40-3B2D-4C8E-9F01-6D2A4B8C0E11");
    virtual HRESULT get_TokenText(BSTR* text) = 0;  // 7

protected:
    ~ISLogonToken() = default;
};

// The user's information: ISUserInfo's get_Locale stays at position 3.
struct ISZelmontUserInfo : ISUserInfo {
    using ISUserInfo::kIID;
    virtual HRESULT get_UserId(LONG* id) = 0;                          // 4
    virtual HRESULT get_UserName(BSTR* name) = 0;                      // 5
    // 6: a value of the user's profile ("desktopsettings") or a web setting
    // ("PXN_ADMIN_OBJSPERPAGE"); S_FALSE and an empty text when the user has
    // none of that name.
    virtual HRESULT GetSettingValue(BSTR name, BSTR* value) = 0;

protected:
    ~ISZelmontUserInfo() = default;
};

// Rights: the session's security object answers CheckRight for any object, an
// object's security object HasRight for that object. Ours beyond the names.
struct ISSecurityInfo : IDispatch {
    static constexpr IID kIID = MakeGuid("7A1C5E16-3B2D-4C8E-9F01-6D2A4B8C0E11");
    // 7: result 1 when the session's user has the right on the object, else 0.
    // The object is named by its key, "#" and its id in decimal ("#23");
    // E_INVALIDARG for another key.
    virtual HRESULT CheckRight(LONG right, BSTR objectKey, BSTR kind, LONG* result) = 0;
    // 8: the right on the security object's own object (E_FAIL for a session's).
    virtual HRESULT HasRight(LONG right, VARIANT_BOOL* granted) = 0;

protected:
    ~ISSecurityInfo() = default;
};

// ---------------------------------------------------------------------------
// The repository.

struct IDepotix : IDispatch {
    static constexpr IID kIID = MakeGuid("7A1C5E17-3B2D-4C8E-9F01-6D2A4B8C0E11");
    virtual HRESULT get_Session(ISZelmontSession** session) = 0;              // 7
    // 8: the objects the query text selects; a failure (never an empty result)
    // for a text that cannot be parsed.
    virtual HRESULT Query(BSTR query, ISInfoObjects** result) = 0;
    // 9: writes the changed, added and deleted objects of the collection, all
    // or nothing: E_ACCESSDENIED when the user lacks a right for any of them
    // (edit for a change, add on the parent for a new or moved object, delete
    // for a deletion); SI_E_NOT_FOUND when a changed object, or the parent of
    // a new or moved one, is no longer stored (another session deleted it);
    // SI_E_NOT_EMPTY when a deleted object would still hold objects afterwards.
    // Otherwise the later of two commits of an object wins: its whole working
    // copy is stored.
    virtual HRESULT Commit(ISInfoObjects* objects) = 0;
    virtual HRESULT NewInfoObjects(ISInfoObjects** objects) = 0;              // 10
    virtual HRESULT get_PluginManager(ISPluginManager** manager) = 0;         // 11

protected:
    ~IDepotix() = default;
};

// ---------------------------------------------------------------------------
// Plug-in interfaces.

// The platform's relative-id list (the plug-in implements it).
struct ISObjectRelatives : IDispatch {
    static constexpr IID kIID = MakeGuid("7A1C5E18-3B2D-4C8E-9F01-6D2A4B8C0E11");

protected:
    ~ISObjectRelatives() = default;
};

struct ISObjectRelativeIDs : ISObjectRelatives {
    static constexpr IID kIID = MakeGuid("67D8F0B0-F9A5-41DA-BE3F-D23EEEF5D27B");
    virtual HRESULT Reset() = 0;                                           // 7
    virtual HRESULT Skip(ULONG count) = 0;                                 // 8
    virtual HRESULT get_Count(LONG* count) = 0;                            // 9
    virtual HRESULT _NewEnum(IUnknown** enumerator) = 0;                   // 10
    virtual HRESULT Delete(VARIANT index) = 0;                             // 11
    virtual HRESULT Clear() = 0;                                           // 12
    virtual HRESULT Next(LONG celt, LONG* elements, LONG* fetched) = 0;    // 13
    virtual HRESULT get_Item(VARIANT index, LONG* element) = 0;            // 14
    virtual HRESULT Clone(ISObjectRelativeIDs** clone) = 0;                // 15
    virtual HRESULT Add(LONG id) = 0;                                      // 16

protected:
    ~ISObjectRelativeIDs() = default;
};

struct ISCategoryContent : IDispatch {
    static constexpr IID kIID = MakeGuid("767D94F5-A05E-4B4D-8AA2-7D88895E11C8");
    virtual HRESULT get_CorporateCategories(ISObjectRelativeIDs** categories) = 0;  // 7
    virtual HRESULT get_PersonalCategories(ISObjectRelativeIDs** categories) = 0;   // 8

protected:
    ~ISCategoryContent() = default;
};

// IUnknown-based, 17 positions.
struct ISDesktopPlugin : IUnknown {
    static constexpr IID kIID = MakeGuid("1E45F804-D354-11D2-902D-00A0C9DAC8C2");
    virtual HRESULT get_InfoObject(ISInfoObject** object) = 0;                   // 3
    virtual HRESULT OnNewObject(VARIANT_BOOL isNew) = 0;                         // 4
    virtual HRESULT Initialize(ISInfoObject* object, VARIANT_BOOL isNew) = 0;    // 5
    virtual HRESULT Reserved6(LONG value) = 0;                                   // 6
    virtual HRESULT FormatObjectMessage(PropertyBag* bag, BSTR* message) = 0;    // 7
    virtual HRESULT GetResourceString(LONG id, BSTR* text) = 0;                  // 8
    virtual HRESULT Reserved9(LONG a, LONG b) = 0;                               // 9
    virtual HRESULT Reserved10() = 0;                                            // 10
    virtual HRESULT AfterCommit(VARIANT_BOOL committed) = 0;                     // 11
    virtual HRESULT Reserved12() = 0;                                            // 12
    virtual HRESULT Reserved13() = 0;                                            // 13
    virtual HRESULT Reserved14(VARIANT_BOOL* value) = 0;                         // 14
    virtual HRESULT get_PluginFlag(VARIANT_BOOL* flag) = 0;                      // 15
    virtual HRESULT put_PluginFlag(VARIANT_BOOL flag) = 0;                       // 16

protected:
    ~ISDesktopPlugin() = default;
};

// The same method table under its own id.
struct ISDesktopPluginEx : ISDesktopPlugin {
    static constexpr IID kIID = MakeGuid("20006013-7D81-46E8-9F8D-0541CC84A30B");

protected:
    ~ISDesktopPluginEx() = default;
};

struct ISEnumFileExtensions;

struct ISDesktopPluginInfo : IDispatch {
    static constexpr IID kIID = MakeGuid("FC78B092-08D3-4264-8230-5A36D1931DBF");
    virtual HRESULT Reserved7(LONG value) = 0;                                    // 7
    virtual HRESULT Reserved8(VARIANT_BOOL* value) = 0;                           // 8
    virtual HRESULT get_FileExtensions(ISEnumFileExtensions** extensions) = 0;    // 9
    virtual HRESULT get_DisplayName(BSTR* name) = 0;                              // 10

protected:
    ~ISDesktopPluginInfo() = default;
};

struct ISEnumFileExtensions : IDispatch {
    static constexpr IID kIID = MakeGuid("0626D9B5-AE39-44AD-8CE6-03BBAD991C98");
    virtual HRESULT Next(LONG count, BSTR* patterns, LONG* fetched) = 0;   // 7
    virtual HRESULT Reset() = 0;                                            // 8
    virtual HRESULT Skip(LONG count) = 0;                                   // 9
    virtual HRESULT Clone(ISEnumFileExtensions** clone) = 0;                // 10
    virtual HRESULT get_Count(LONG* count) = 0;                             // 11
    virtual HRESULT get_Item(VARIANT index, BSTR* pattern) = 0;             // 12
    virtual HRESULT _NewEnum(IUnknown** enumerator) = 0;                    // 13

protected:
    ~ISEnumFileExtensions() = default;
};

// ---------------------------------------------------------------------------
// Desktop actions.

// An info object's own action collection (position 18 of ISInfoObject).
// Ours: the id and positions 7 to 14; 15 adds and 16 empties.
struct ISDesktopActions : IDispatch {
    static constexpr IID kIID = MakeGuid("7A1C5E19-3B2D-4C8E-9F01-6D2A4B8C0E11");
    virtual HRESULT get_Count(LONG* count) = 0;                                    // 7
    // 8: the action at a 0-based position: its id, name and number.
    virtual HRESULT GetAction(LONG position, LONG* id, BSTR* name, LONG* number) = 0;
    virtual HRESULT Reserved9() = 0;                                               // 9
    virtual HRESULT Reserved10() = 0;                                              // 10
    virtual HRESULT Reserved11() = 0;                                              // 11
    virtual HRESULT Reserved12() = 0;                                              // 12
    virtual HRESULT Reserved13() = 0;                                              // 13
    virtual HRESULT Reserved14() = 0;                                              // 14
    virtual HRESULT Add(LONG id, BSTR name, LONG number, LONG reserved) = 0;       // 15
    virtual HRESULT RemoveAll() = 0;                                               // 16

protected:
    ~ISDesktopActions() = default;
};

// One of the platform's action definitions (what get_Actions reads).
struct IDesktopActionDefinition : IDispatch {
    static constexpr IID kIID = MakeGuid("7A1C5E1A-3B2D-4C8E-9F01-6D2A4B8C0E11");
    virtual HRESULT get_ID(LONG* id) = 0;                // 7
    virtual HRESULT get_Title(BSTR* title) = 0;          // 8
    virtual HRESULT get_Url(BSTR* url) = 0;              // 9
    virtual HRESULT get_Category(BSTR* category) = 0;    // 10
    virtual HRESULT get_Name(BSTR* name) = 0;            // 11

protected:
    ~IDesktopActionDefinition() = default;
};

// The platform's action definitions.
struct IDesktopActionDefinitions : IDispatch {
    static constexpr IID kIID = MakeGuid("7A1C5E1B-3B2D-4C8E-9F01-6D2A4B8C0E11");
    virtual HRESULT get_Count(LONG* count) = 0;                                           // 7
    virtual HRESULT get_Item(LONG index, IDesktopActionDefinition** definition) = 0;       // 8 (0-based)

protected:
    ~IDesktopActionDefinitions() = default;
};

// A desktop action made from a definition.
inline constexpr CLSID CLSID_DesktopAction = MakeGuid("D2ED0ADD-6694-49BE-941E-E2D383E3B12D");
struct IDesktopAction : IDispatch {
    static constexpr IID kIID = MakeGuid("621C189F-6522-4D9A-A055-D40D69CBC205");
    virtual HRESULT get_Name(BSTR* name) = 0;                        // 7
    // 8: a parameter's value; S_FALSE and null when it is not set.
    virtual HRESULT GetParameter(BSTR name, BSTR* value) = 0;
    virtual HRESULT get_ParameterCount(LONG* count) = 0;             // 9
    virtual HRESULT SetParameter(BSTR name, BSTR value) = 0;         // 10
    virtual HRESULT InitializeFrom(IDesktopActionDefinition* definition) = 0;  // 11

protected:
    ~IDesktopAction() = default;
};

inline constexpr CLSID CLSID_DesktopActionCollection = MakeGuid("953B1E90-D8B0-46E5-BD9E-BB5B3327686F");
struct IDesktopActionCollection : IDispatch {
    static constexpr IID kIID = MakeGuid("B533E23F-C98D-443F-8F94-5FC04DA408C4");
    virtual HRESULT get_Count(LONG* count) = 0;                             // 7
    virtual HRESULT get_Item(LONG index, IDesktopAction** action) = 0;      // 8 (0-based)
    virtual HRESULT Add(IDesktopAction* action) = 0;                        // 9

protected:
    ~IDesktopActionCollection() = default;
};

// The helper a desktop plug-in offers for its actions and texts.
inline constexpr IID LIBID_APPPLUGINMGRLib = MakeGuid("41B308E1-24FB-41CB-BC21-D0CAF1365E4F");
struct IDesktopPluginHelper : IDispatch {
    static constexpr IID kIID = MakeGuid("E653E164-FBA1-4BAD-BF7A-AA9A5140EED8");
    virtual HRESULT get_Actions(IDesktopActionDefinitions* definitions, IUnknown* publishing, LONG unused,
                                ISInfoObject* report, IDesktopActionCollection** actions) = 0;   // 7
    virtual HRESULT GetLocalizedText(BSTR locale, BSTR key, BSTR* text) = 0;                     // 8
    virtual HRESULT NegateBool(VARIANT_BOOL value, SHORT* result) = 0;                           // 9
    virtual HRESULT IsZero(LONG value, SHORT* result) = 0;                                       // 10

protected:
    ~IDesktopPluginHelper() = default;
};

// ---------------------------------------------------------------------------
// Scheduling: the scheduling info of an object (what get_SchedulingInfo of
// ISInfoObject gives, asked for ISSchedulingInfo), its calendar days, event
// dependencies and destination; the destination plug-ins (system objects below
// object 29) and the options of their schedules. The ids of the destination
// plug-in and of the four option interfaces are the platform's; every other id
// and position is ours.

struct ISCalendarDays;
struct ISCalendarDay;
struct ISEventDependencies;
struct ISDestination;
struct ISDestinationPlugin;
struct ISDestinationFiles;
struct ISAddressList;
struct ISRecipientIds;

// Schedule types (get_Type).
inline constexpr LONG vzScheduleTypeOnce = 0;
inline constexpr LONG vzScheduleTypeHourly = 1;
inline constexpr LONG vzScheduleTypeDaily = 2;
inline constexpr LONG vzScheduleTypeMonthly = 4;
inline constexpr LONG vzScheduleTypeNthDay = 5;
inline constexpr LONG vzScheduleType1stMonday = 6;
inline constexpr LONG vzScheduleTypeLastDay = 7;
inline constexpr LONG vzScheduleTypeCalendar = 8;
// Server-group choices (get_ServerGroupChoice).
inline constexpr LONG vzGroupFirstAvailable = 0;
inline constexpr LONG vzGroupPreferred = 1;
inline constexpr LONG vzGroupSpecified = 2;

struct ISSchedulingInfo : IDispatch {
    static constexpr IID kIID = MakeGuid("7A1C5E50-3B2D-4C8E-9F01-6D2A4B8C0E11");
    // 7: the status of the run (0 running, 1 success, 3 failed, 8 paused, 9 pending, ...).
    virtual HRESULT get_Status(LONG* status) = 0;
    // 8: the error message of a failed run ("" when there is none).
    virtual HRESULT get_ErrorMessage(BSTR* message) = 0;
    // 9: a property of the run ("SI_MACHINE_USED"); SI_E_PROPERTY_NOT_FOUND when it has none.
    virtual HRESULT get_Property(BSTR name, VARIANT* value) = 0;
    virtual HRESULT get_Type(LONG* type) = 0;                              // 10
    virtual HRESULT get_IntervalMinutes(SHORT* minutes) = 0;               // 11
    virtual HRESULT get_IntervalHours(SHORT* hours) = 0;                   // 12
    virtual HRESULT get_IntervalDays(SHORT* days) = 0;                     // 13
    virtual HRESULT get_IntervalMonths(SHORT* months) = 0;                 // 14
    virtual HRESULT get_IntervalNthDay(SHORT* day) = 0;                    // 15
    // 16: the id of the calendar template (a system object) of a type-9 schedule.
    virtual HRESULT get_CalendarTemplate(LONG* id) = 0;
    // 17: the calendar days (always there; empty when the schedule uses none).
    virtual HRESULT get_CalendarDays(ISCalendarDays** days) = 0;
    virtual HRESULT get_ServerGroupChoice(LONG* choice) = 0;              // 18
    // 19: the id of the server group (a system object).
    virtual HRESULT get_ServerGroup(LONG* id) = 0;
    // 20: the ids of the events (system objects) that the run waits for.
    virtual HRESULT get_Dependencies(ISEventDependencies** events) = 0;
    virtual HRESULT get_Destination(ISDestination** destination) = 0;     // 21

protected:
    ~ISSchedulingInfo() = default;
};

struct ISCalendarDays : IDispatch {
    static constexpr IID kIID = MakeGuid("7A1C5E51-3B2D-4C8E-9F01-6D2A4B8C0E11");
    virtual HRESULT get_Count(LONG* count) = 0;                            // 7
    // 8: the day at a 1-based position (VT_I4); DISP_E_BADINDEX outside 1 .. count.
    virtual HRESULT get_Item(VARIANT index, ISCalendarDay** day) = 0;

protected:
    ~ISCalendarDays() = default;
};

// One entry of a calendar: a range of dates (a part 0 when not given), a day of
// the week (0 every day, 1 Sunday .. 7 Saturday) and a week of the month (0 none,
// 1 .. 5, 6 the last).
struct ISCalendarDay : IDispatch {
    static constexpr IID kIID = MakeGuid("7A1C5E52-3B2D-4C8E-9F01-6D2A4B8C0E11");
    virtual HRESULT get_StartDay(LONG* day) = 0;        // 7
    virtual HRESULT get_StartMonth(LONG* month) = 0;    // 8
    virtual HRESULT get_StartYear(LONG* year) = 0;      // 9
    virtual HRESULT get_EndDay(LONG* day) = 0;          // 10
    virtual HRESULT get_EndMonth(LONG* month) = 0;      // 11
    virtual HRESULT get_EndYear(LONG* year) = 0;        // 12
    virtual HRESULT get_DayOfWeek(LONG* day) = 0;       // 13
    virtual HRESULT get_WeekNumber(LONG* week) = 0;     // 14

protected:
    ~ISCalendarDay() = default;
};

// The ids of the events a run waits for, in order.
struct ISEventDependencies : IDispatch {
    static constexpr IID kIID = MakeGuid("7A1C5E53-3B2D-4C8E-9F01-6D2A4B8C0E11");
    virtual HRESULT get_Count(LONG* count) = 0;                            // 7
    // 8: up to count ids from the cursor on; S_FALSE when fewer were delivered.
    virtual HRESULT Next(LONG count, LONG* ids, LONG* fetched) = 0;
    virtual HRESULT Reset() = 0;                                           // 9

protected:
    ~ISEventDependencies() = default;
};

// Where the output of a run goes: its name is the kind of its plug-in.
struct ISDestination : IDispatch {
    static constexpr IID kIID = MakeGuid("7A1C5E54-3B2D-4C8E-9F01-6D2A4B8C0E11");
    virtual HRESULT get_Name(BSTR* name) = 0;                              // 7
    // 8: hands the destination's options to the plug-in of its kind, whose
    // schedule options then show them; E_INVALIDARG for a plug-in of another
    // kind or of another platform.
    virtual HRESULT CopyToPlugin(ISDestinationPlugin* plugin) = 0;
    // 9: VARIANT_TRUE when the destination has no options of its own (the
    // plug-in's defaults apply).
    virtual HRESULT get_Empty(VARIANT_BOOL* empty) = 0;

protected:
    ~ISDestination() = default;
};

// The destination kinds (the names of the plug-ins).
inline constexpr const char16_t* kFtpDestinationKind = u"VantorZelmont.Ftp";
inline constexpr const char16_t* kSmtpDestinationKind = u"VantorZelmont.Smtp";
inline constexpr const char16_t* kDiskDestinationKind = u"VantorZelmont.DiskUnmanaged";
inline constexpr const char16_t* kManagedDestinationKind = u"VantorZelmont.Managed";

// A destination plug-in: answered by the system objects below object 29.
struct ISDestinationPlugin : IDispatch {
    static constexpr IID kIID = MakeGuid("FE111353-4074-4070-9F0D-F90A72726E87");
    // 7: the options of a schedule, as the last CopyToPlugin handed them over
    // (empty before): a new object that answers the options interface of the
    // plug-in's kind.
    virtual HRESULT get_ScheduleOptions(IUnknown** options) = 0;

protected:
    ~ISDestinationPlugin() = default;
};

struct ISFtpOptions : IDispatch {
    static constexpr IID kIID = MakeGuid("38DDB9AC-4256-455B-956C-2087EAB1416A");
    virtual HRESULT get_ServerName(BSTR* name) = 0;                              // 7
    virtual HRESULT get_DestinationFiles(ISDestinationFiles** files) = 0;        // 8

protected:
    ~ISFtpOptions() = default;
};

struct ISSmtpOptions : IDispatch {
    static constexpr IID kIID = MakeGuid("7B4038EF-71C4-45B4-B80C-F4A6EB3FEFDD");
    virtual HRESULT get_FirstAddressList(ISAddressList** addresses) = 0;         // 7
    virtual HRESULT get_SecondAddressList(ISAddressList** addresses) = 0;        // 8
    virtual HRESULT get_Subject(BSTR* subject) = 0;                              // 9

protected:
    ~ISSmtpOptions() = default;
};

struct ISDiskOptions : IDispatch {
    static constexpr IID kIID = MakeGuid("9DCA7C9C-4900-4400-991D-C12924999590");
    virtual HRESULT get_DestinationFiles(ISDestinationFiles** files) = 0;        // 7

protected:
    ~ISDiskOptions() = default;
};

struct ISManagedOptions : IDispatch {
    static constexpr IID kIID = MakeGuid("3AF1551E-0DF8-4771-B115-B8BAE517E431");
    virtual HRESULT get_Recipients(ISRecipientIds** recipients) = 0;             // 7
    // 8: how the output is delivered (1: as a shortcut).
    virtual HRESULT get_Flag(LONG* flag) = 0;

protected:
    ~ISManagedOptions() = default;
};

// The paths of a destination's files, in order.
struct ISDestinationFiles : IDispatch {
    static constexpr IID kIID = MakeGuid("7A1C5E55-3B2D-4C8E-9F01-6D2A4B8C0E11");
    // 7: up to count paths from the cursor on; S_FALSE when fewer were given.
    virtual HRESULT FetchNext(LONG count, BSTR* paths, LONG* fetched) = 0;
    virtual HRESULT Reset() = 0;                                                 // 8

protected:
    ~ISDestinationFiles() = default;
};

// E-mail addresses, in order.
struct ISAddressList : IDispatch {
    static constexpr IID kIID = MakeGuid("7A1C5E56-3B2D-4C8E-9F01-6D2A4B8C0E11");
    // 7: up to count addresses from the cursor on; S_FALSE when fewer were given.
    virtual HRESULT FetchNext(LONG count, BSTR* addresses, LONG* fetched) = 0;
    virtual HRESULT get_Count(LONG* count) = 0;                                  // 8

protected:
    ~ISAddressList() = default;
};

// The ids of the users and groups an inbox destination delivers to.
struct ISRecipientIds : IDispatch {
    static constexpr IID kIID = MakeGuid("7A1C5E57-3B2D-4C8E-9F01-6D2A4B8C0E11");
    virtual HRESULT get_Count(LONG* count) = 0;                                  // 7
    // 8: the id at a 1-based position (VT_I4); DISP_E_BADINDEX outside 1 .. count.
    virtual HRESULT get_Item(VARIANT index, LONG* id) = 0;

protected:
    ~ISRecipientIds() = default;
};

inline constexpr IID LIBID_VantorDepotixLib = MakeGuid("B29391CA-B4FA-4F82-A617-228AE1113825");

inline constexpr const IID& IID_ISInfoObject = ISInfoObject::kIID;
inline constexpr const IID& IID_ISFiles = ISFiles::kIID;
inline constexpr const IID& IID_ISObjectRelativeIDs = ISObjectRelativeIDs::kIID;
inline constexpr const IID& IID_ISCategoryContent = ISCategoryContent::kIID;
inline constexpr const IID& IID_ISDesktopPlugin = ISDesktopPlugin::kIID;
inline constexpr const IID& IID_ISDesktopPluginEx = ISDesktopPluginEx::kIID;
inline constexpr const IID& IID_ISDesktopPluginInfo = ISDesktopPluginInfo::kIID;
inline constexpr const IID& IID_ISEnumFileExtensions = ISEnumFileExtensions::kIID;
inline constexpr const IID& IID_IDesktopPluginHelper = IDesktopPluginHelper::kIID;
inline constexpr const IID& IID_BagCollection = BagCollection::kIID;
inline constexpr const IID& IID_PropertyBag = PropertyBag::kIID;
inline constexpr const IID& IID_Property = Property::kIID;
inline constexpr const IID& IID_IDepotix = IDepotix::kIID;

// Results of the object model.
inline constexpr HRESULT SI_E_PROPERTY_NOT_FOUND = static_cast<HRESULT>(0x80042A37);
inline constexpr HRESULT SI_E_NOT_FOUND = static_cast<HRESULT>(0x80042A3A);
inline constexpr HRESULT SI_E_DUPLICATE_VALUE = static_cast<HRESULT>(0x80042A5A);
inline constexpr HRESULT SI_E_PROPERTY_EXISTS = static_cast<HRESULT>(0x80042A5B);    // ours
inline constexpr HRESULT SI_E_NOT_EMPTY = static_cast<HRESULT>(0x80042A5C);          // ours
inline constexpr HRESULT SI_E_QUERY_SYNTAX = static_cast<HRESULT>(0x80042A70);       // ours
// Property flags the plug-in passes; kPropertyFlagBag makes a property hold a nested bag (ours).
inline constexpr LONG kPropertyFlagBag = 0x08000000;
inline constexpr LONG kPropertyFlagNew = 0x02000000;
