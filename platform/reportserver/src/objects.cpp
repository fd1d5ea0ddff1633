// Info objects, their files, collections, the repository and the session.
#include "objects.h"

#include <algorithm>

namespace reportserver {

namespace {

// ---------------------------------------------------------------------------

class SecurityObject final : public DispatchObject<ISSecurityInfo> {
public:
    // Every class in this file declares a kName; InfoObject's Unsupported helpers pass it to
    // faults.Enter together with the method name.
    static constexpr const char* kName = "ISSecurityInfo";
    // Binds one user and, optionally, one object. Objects made by InfoObject::get_SecurityInfo
    // carry the object's id. Objects made by SessionObject::get_SecurityInfo carry none.
    SecurityObject(std::shared_ptr<PlatformState> state, LONG userId, std::optional<LONG> objectId)
        : DispatchObject(std::move(state)), userId_(userId), objectId_(objectId)
    {
    }

    // Tests the object id the caller passes, not the bound one, and ignores the BSTR argument. The
    // answer is a LONG 1 or 0, not a VARIANT_BOOL.
    HRESULT CheckRight(LONG right, LONG objectId, BSTR, LONG* result) override
    {
        RS_ENTER("CheckRight");
        if (!result) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *result = state_->Allowed(userId_, objectId, right) ? 1 : 0;
        return S_OK;
    }
    HRESULT HasRight(LONG right, VARIANT_BOOL* granted) override
    {
        RS_ENTER("HasRight");
        if (!granted) return E_POINTER;
        // A session-level security object has no bound object id, so HasRight on it fails with
        // E_FAIL; only CheckRight with an explicit id works there.
        if (!objectId_) return E_FAIL;
        std::lock_guard lock(state_->mutex);
        *granted = state_->Allowed(userId_, *objectId_, right) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

private:
    LONG userId_;
    std::optional<LONG> objectId_;
};

// Holds only a user id and reads that user's record from the shared state on each call, so a later
// AddUser for the same id changes what an existing object reports.
class UserInfoObject final : public ComBase, public ISZelmontUserInfo {
public:
    static constexpr const char* kName = "ISUserInfo";
    UserInfoObject(std::shared_ptr<PlatformState> state, LONG userId) : ComBase(std::move(state)), userId_(userId) {}
    RS_UNKNOWN_METHODS

    HRESULT get_Locale(LCID* locale) override
    {
        RS_ENTER("get_Locale");
        if (!locale) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *locale = User().locale;
        return S_OK;
    }
    HRESULT get_UserId(LONG* id) override
    {
        RS_ENTER("get_UserId");
        // No lock is taken because the id is this object's own field, fixed at construction.
        if (!id) return E_POINTER;
        *id = userId_;
        return S_OK;
    }
    HRESULT get_UserName(BSTR* name) override
    {
        RS_ENTER("get_UserName");
        std::lock_guard lock(state_->mutex);
        return GiveText(User().name, name);
    }
    HRESULT GetSettingValue(BSTR name, BSTR* value) override
    {
        RS_ENTER("GetSettingValue");
        if (!value) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        const auto& settings = User().settings;
        auto it = settings.find(FromBstr(name));
        // A missing setting still hands back an empty string, but with S_FALSE; a caller that only
        // tests FAILED() sees success with empty text.
        if (it == settings.end()) {
            GiveText(u"", value);
            return S_FALSE;
        }
        return GiveText(it->second, value);
    }
    HRESULT get_TimeZone(BSTR* zone) override
    {
        RS_ENTER("get_TimeZone");
        std::lock_guard lock(state_->mutex);
        return GiveText(User().timeZone, zone);
    }

private:
    // Indexes the users table through operator[]. Each caller in this class takes state_->mutex
    // before calling it.
    const UserData& User() { return state_->users[userId_]; }
    void* Find(REFIID iid) override
    {
        // Only IUnknown and the ISUserInfo id are answered, and both get the same
        // ISZelmontUserInfo pointer.
        if (iid == IUnknown::kIID || iid == ISUserInfo::kIID) return static_cast<ISZelmontUserInfo*>(this);
        return nullptr;
    }
    LONG userId_;
};

// Creates a new UserInfoObject or SecurityObject on each call. All of them share this session's
// PlatformState and user id.
class SessionObject final : public ComBase, public ISZelmontSession {
public:
    static constexpr const char* kName = "ISSession";
    SessionObject(std::shared_ptr<PlatformState> state, LONG userId) : ComBase(std::move(state)), userId_(userId) {}
    RS_UNKNOWN_METHODS

    HRESULT get_UserInfo(ISUserInfo** userInfo) override
    {
        RS_ENTER("get_UserInfo");
        if (!userInfo) return E_POINTER;
        // Detach hands the CComPtr's reference to the caller, so the object outlives this call
        // without an extra AddRef and Release pair.
        CComPtr<ISZelmontUserInfo> info(new UserInfoObject(state_, userId_));
        *userInfo = info.Detach();
        return S_OK;
    }
    HRESULT get_SecurityInfo(ISSecurityInfo** security) override
    {
        RS_ENTER("get_SecurityInfo");
        if (!security) return E_POINTER;
        // No object id is bound here, so HasRight on the result returns E_FAIL.
        CComPtr<ISSecurityInfo> s(new SecurityObject(state_, userId_, std::nullopt));
        *security = s.Detach();
        return S_OK;
    }
    HRESULT get_UserName(BSTR* name) override
    {
        RS_ENTER("get_UserName");
        std::lock_guard lock(state_->mutex);
        return GiveText(state_->users[userId_].name, name);
    }

private:
    void* Find(REFIID iid) override
    {
        if (iid == IUnknown::kIID || iid == ISSession::kIID) return static_cast<ISZelmontSession*>(this);
        return nullptr;
    }
    LONG userId_;
};

// ---------------------------------------------------------------------------

class FilesObject final : public DispatchObject<ISFiles> {
public:
    static constexpr const char* kName = "ISFiles";
    // Shares the WorkingObject with the InfoObject that made it. Edits here land in that same
    // working copy and set its changed flag, which CommitAs reads.
    FilesObject(std::shared_ptr<PlatformState> state, std::shared_ptr<WorkingObject> object)
        : DispatchObject(std::move(state)), object_(std::move(object))
    {
    }

    HRESULT GetFileInfo(LONG position, BSTR* name, LONG* size) override
    {
        RS_ENTER("GetFileInfo");
        if (!name || !size) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        auto& files = object_->data.files;
        // Positions are 1-based, as in Lookup. With 3 files, positions 1 to 3 are valid; 0 or 4
        // gives E_INVALIDARG.
        if (position < 1 || static_cast<size_t>(position) > files.size()) return E_INVALIDARG;
        *size = static_cast<LONG>(files[position - 1].bytes.size());
        return GiveText(files[position - 1].name, name);
    }
    // There is no enumeration cursor in this class, so Reset has nothing to rewind and only
    // reports success.
    HRESULT Reset() override
    {
        RS_ENTER("Reset");
        return S_OK;
    }
    HRESULT get_Count(LONG* count) override
    {
        RS_ENTER("get_Count");
        if (!count) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *count = static_cast<LONG>(object_->data.files.size());
        return S_OK;
    }
    HRESULT get_TotalSize(LONG* size) override
    {
        RS_ENTER("get_TotalSize");
        if (!size) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        size_t total = 0;
        // Sums in size_t and narrows to LONG only once, when storing the result.
        for (const auto& f : object_->data.files) total += f.bytes.size();
        *size = static_cast<LONG>(total);
        return S_OK;
    }
    HRESULT get_Path(BSTR* path) override
    {
        RS_ENTER("get_Path");
        std::lock_guard lock(state_->mutex);
        return GiveText(u"frs://" + object_->data.Text(kSI_CUID) + u"/", path);
    }
    HRESULT GetContents(VARIANT file, VARIANT* contents) override
    {
        RS_ENTER("GetContents");
        if (!contents) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        // Lookup takes either a file name or a 1-based position.
        FileData* f = Lookup(file);
        if (!f) return E_INVALIDARG;
        // An empty file still yields a valid zero-length byte array rather than VT_EMPTY.
        SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(f->bytes.size()));
        if (!array) return E_OUTOFMEMORY;
        // Data access is skipped when there are no bytes to copy.
        if (!f->bytes.empty()) {
            void* data = nullptr;
            SafeArrayAccessData(array, &data);
            std::copy(f->bytes.begin(), f->bytes.end(), static_cast<BYTE*>(data));
            SafeArrayUnaccessData(array);
        }
        // VariantInit resets the out value without freeing anything it held before.
        VariantInit(contents);
        contents->vt = VT_ARRAY | VT_UI1;
        contents->parray = array;
        return S_OK;
    }
    HRESULT Reserved13(LONG) override
    {
        RS_ENTER("Reserved13");
        return E_NOTIMPL;
    }
    // Has two paths. With flag bit 1 set and no contents, name is a local path that is read right
    // away. Otherwise contents supplies the bytes and name is the stored file name. Neither path
    // holds the lock until Put, so the file read runs unlocked.
    HRESULT Add(VARIANT name, LONG flags, VARIANT contents, LONG) override
    {
        RS_ENTER("Add");
        auto text = TextOf(name);
        // A file needs a non-empty name, whichever path is taken.
        if (!text || text->empty()) return E_INVALIDARG;
        if ((flags & 1) && contents.vt == VT_EMPTY) {
            // A local file: read now, stored under its own file name.
            std::vector<BYTE> data;
            if (!ReadWindowsFile(*text, data)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
            return Put(FileNameOf(*text), std::move(data));
        }
        CComVariant bytes;
        // Only a byte array or a BSTR is accepted. Either one is run through VariantChangeType to
        // get a VT_UI1 array.
        if (contents.vt != (VT_ARRAY | VT_UI1) && contents.vt != VT_BSTR) return E_INVALIDARG;
        HRESULT hr = VariantChangeType(&bytes, &contents, 0, VT_ARRAY | VT_UI1);
        if (FAILED(hr)) return hr;
        std::vector<BYTE> data;
        if (bytes.parray) {
            // The defaults lo=0 and hi=-1 give a count of hi-lo+1 = 0 if the bounds are not filled
            // in. Bounds 0 to 9 copy 10 bytes.
            LONG lo = 0, hi = -1;
            SafeArrayGetLBound(bytes.parray, 1, &lo);
            SafeArrayGetUBound(bytes.parray, 1, &hi);
            void* p = nullptr;
            SafeArrayAccessData(bytes.parray, &p);
            data.assign(static_cast<BYTE*>(p), static_cast<BYTE*>(p) + (hi - lo + 1));
            SafeArrayUnaccessData(bytes.parray);
        }
        return Put(*text, std::move(data));
    }
    HRESULT Delete(VARIANT file) override
    {
        RS_ENTER("Delete");
        std::lock_guard lock(state_->mutex);
        // Lookup returns an address inside files, and the lock keeps the vector unchanged, so
        // subtracting files.data() recovers the index to erase.
        FileData* f = Lookup(file);
        if (!f) return E_INVALIDARG;
        auto& files = object_->data.files;
        files.erase(files.begin() + (f - files.data()));
        // Marks the object so that CommitAs stores it without this file.
        object_->changed = true;
        return S_OK;
    }

private:
    FileData* Lookup(const VARIANT& file)
    {
        auto& files = object_->data.files;
        // A variant that TextOf accepts is matched by name only and never falls back to a
        // position, even when no name matches.
        if (auto name = TextOf(file)) return Named(*name);
        if (auto n = IntegerOf(file))
            if (*n >= 1 && static_cast<size_t>(*n) <= files.size()) return &files[*n - 1];
        return nullptr;
    }
    FileData* Named(std::u16string_view name)
    {
        // Compares the FoldCase form of both names. The first file in vector order that matches
        // wins.
        const std::u16string folded = FoldCase(name);
        for (auto& f : object_->data.files)
            if (FoldCase(f.name) == folded) return &f;
        return nullptr;
    }
    // Stores the bytes under the name, replacing a file of that name.
    HRESULT Put(const std::u16string& name, std::vector<BYTE> data)
    {
        // Put takes the lock itself; Add calls it without holding state_->mutex.
        std::lock_guard lock(state_->mutex);
        if (FileData* f = Named(name))
            f->bytes = std::move(data);
        else
            object_->data.files.push_back(FileData{name, std::move(data)});
        // Set even when only file bytes changed, so CommitAs treats the object as edited.
        object_->changed = true;
        return S_OK;
    }
    std::shared_ptr<WorkingObject> object_;
};

class ObjectActions final : public DispatchObject<ISDesktopActions> {
public:
    static constexpr const char* kName = "ISDesktopActions";
    // Actions live on the WorkingObject outside its data. CommitAs copies only data into the
    // repository, so actions never reach it.
    ObjectActions(std::shared_ptr<PlatformState> state, std::shared_ptr<WorkingObject> object)
        : DispatchObject(std::move(state)), object_(std::move(object))
    {
    }

    HRESULT get_Count(LONG* count) override
    {
        RS_ENTER("get_Count");
        if (!count) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *count = static_cast<LONG>(object_->actions.size());
        return S_OK;
    }
    HRESULT GetAction(LONG position, LONG* id, BSTR* name, LONG* number) override
    {
        RS_ENTER("GetAction");
        if (!id || !name || !number) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        // Positions here are 0-based, unlike files and collection items. With 2 actions, 0 and 1
        // are valid.
        if (position < 0 || static_cast<size_t>(position) >= object_->actions.size()) return E_INVALIDARG;
        const ActionEntry& a = object_->actions[position];
        *id = a.id;
        *number = a.number;
        return GiveText(a.name, name);
    }
    HRESULT Reserved9() override { return E_NOTIMPL; }
    HRESULT Reserved10() override { return E_NOTIMPL; }
    HRESULT Reserved11() override { return E_NOTIMPL; }
    HRESULT Reserved12() override { return E_NOTIMPL; }
    HRESULT Reserved13() override { return E_NOTIMPL; }
    HRESULT Reserved14() override { return E_NOTIMPL; }
    HRESULT Add(LONG id, BSTR name, LONG number, LONG) override
    {
        RS_ENTER("Add");
        std::lock_guard lock(state_->mutex);
        // Appends without checking for an existing id, so repeated Adds keep every entry.
        object_->actions.push_back(ActionEntry{id, FromBstr(name), number});
        return S_OK;
    }
    HRESULT RemoveAll() override
    {
        RS_ENTER("RemoveAll");
        std::lock_guard lock(state_->mutex);
        object_->actions.clear();
        return S_OK;
    }

private:
    std::shared_ptr<WorkingObject> object_;
};

// ---------------------------------------------------------------------------

// SI_TITLE is another name of the object's title, SI_NAME.
std::u16string PropertyName(std::u16string name)
{
    // Case is folded before the comparison, so SI_Title and si_title both map to kSI_NAME. Any
    // other name passes through unchanged, case included.
    if (FoldCase(name) == u"si_title") return kSI_NAME;
    return name;
}

class InfoObject final : public ComBase, public ISInfoObject, public ISVersionedInfoObject {
public:
    static constexpr const char* kName = "ISInfoObject";
    // Works on one WorkingObject shared with its Collection. The put methods edit that working
    // copy and set changed; the repository changes only when the parent collection is committed.
    // parent_ keeps a reference to that collection.
    InfoObject(std::shared_ptr<PlatformState> state, LONG userId, std::shared_ptr<WorkingObject> object,
               CComPtr<ISInfoObjects> parent)
        : ComBase(std::move(state)), userId_(userId), object_(std::move(object)), parent_(std::move(parent))
    {
    }
    RS_DISPATCH_METHODS

    HRESULT get_PropertyBag(PropertyBag** bag) override
    {
        RS_ENTER("get_PropertyBag");
        if (!bag) return E_POINTER;
        *bag = BagObject::Make(state_, object_->data.properties, object_).Detach();
        return S_OK;
    }
    HRESULT get_Property(BSTR name, VARIANT* value) override
    {
        RS_ENTER("get_Property");
        if (!value) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        // SI_TITLE resolves to SI_NAME before the FindNoCase lookup. A missing property returns
        // SI_E_PROPERTY_NOT_FOUND rather than an empty variant.
        PropertyData* p = FindNoCase(*object_->data.properties, PropertyName(FromBstr(name)));
        if (!p) return SI_E_PROPERTY_NOT_FOUND;
        VariantInit(value);
        // VariantCopy gives the caller its own copy of the stored value.
        return VariantCopy(value, &p->value);
    }
    HRESULT put_Property(BSTR name, VARIANT value) override
    {
        RS_ENTER("put_Property");
        const std::u16string text = PropertyName(FromBstr(name));
        if (text.empty()) return E_INVALIDARG;
        std::lock_guard lock(state_->mutex);
        // An existing property keeps its stored name and only its value is replaced; a new
        // property is added under the name as given.
        if (PropertyData* p = FindNoCase(*object_->data.properties, text))
            p->value = value;
        else
            object_->data.properties->Set(text, value);
        object_->changed = true;
        return S_OK;
    }
    HRESULT get_ID(LONG* id) override
    {
        RS_ENTER("get_ID");
        if (!id) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *id = object_->data.Id();
        return S_OK;
    }
    HRESULT get_ParentID(LONG* id) override
    {
        RS_ENTER("get_ParentID");
        if (!id) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *id = object_->data.ParentId();
        return S_OK;
    }
    HRESULT get_Title(BSTR* title) override
    {
        RS_ENTER("get_Title");
        return GetText(kSI_NAME, title);
    }
    HRESULT put_Title(BSTR title) override
    {
        RS_ENTER("put_Title");
        return PutText(kSI_NAME, title);
    }
    HRESULT get_Description(BSTR* description) override
    {
        RS_ENTER("get_Description");
        return GetText(kSI_DESCRIPTION, description);
    }
    HRESULT put_Description(BSTR description) override
    {
        RS_ENTER("put_Description");
        return PutText(kSI_DESCRIPTION, description);
    }
    HRESULT get_Instance(VARIANT_BOOL* instance) override
    {
        RS_ENTER("get_Instance");
        if (!instance) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        // Uses Find, not FindNoCase. A value that converts to a nonzero VT_BOOL counts as true; a
        // missing or unconvertible value counts as false.
        const PropertyData* p = object_->data.properties->Find(kSI_INSTANCE);
        CComVariant v;
        bool yes = p && SUCCEEDED(VariantChangeType(&v, &p->value, 0, VT_BOOL)) && v.boolVal != VARIANT_FALSE;
        *instance = yes ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT get_Locale(LCID* locale) override
    {
        RS_ENTER("get_Locale");
        if (!locale) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *locale = object_->data.locale;
        return S_OK;
    }
    HRESULT get_DesktopActions(ISDesktopActions** actions) override
    {
        RS_ENTER("get_DesktopActions");
        if (!actions) return E_POINTER;
        // The actions view shares object_, so actions added through it are visible to any later
        // get_DesktopActions on the same working copy.
        CComPtr<ISDesktopActions> a(new ObjectActions(state_, object_));
        *actions = a.Detach();
        return S_OK;
    }
    HRESULT get_ParentInfoObjects(ISInfoObjects** collection) override
    {
        RS_ENTER("get_ParentInfoObjects");
        if (!collection) return E_POINTER;
        // CopyTo adds a reference to the held collection for the caller. A null parent yields a
        // null out pointer.
        return parent_.CopyTo(collection);
    }
    HRESULT get_Icon(LONG, VARIANT* picture) override
    {
        RS_ENTER("get_Icon");
        if (!picture) return E_POINTER;
        // The out pointer is checked, but picture is left untouched.
        return E_NOTIMPL;
    }
    HRESULT ResolveAction(LONG, LONG, VARIANT) override
    {
        // Accepts any arguments and does nothing.
        RS_ENTER("ResolveAction");
        return S_OK;
    }
    HRESULT get_Files(ISFiles** files) override
    {
        RS_ENTER("get_Files");
        if (!files) return E_POINTER;
        CComPtr<ISFiles> f(new FilesObject(state_, object_));
        *files = f.Detach();
        return S_OK;
    }
    // Unimplemented members go through Unsupported, so the fault table can still supply their
    // result.
    HRESULT Reserved23(VARIANT) override { return Unsupported("Reserved23"); }
    HRESULT get_SchedulingInfo(IUnknown** out) override { return UnsupportedOut("get_SchedulingInfo", out); }
    HRESULT get_ProcessingInfo(IUnknown** out) override { return UnsupportedOut("get_ProcessingInfo", out); }
    HRESULT Reserved26(IUnknown** out) override { return UnsupportedOut("Reserved26", out); }
    HRESULT GetPluginInterface(BSTR, IUnknown** out) override { return UnsupportedOut("GetPluginInterface", out); }
    HRESULT DispatchDesktopPage(IUnknown*, LONG, LONG) override { return Unsupported("DispatchDesktopPage"); }
    HRESULT Reserved29(LONG, LONG) override { return Unsupported("Reserved29"); }
    HRESULT get_CUID(BSTR* cuid) override
    {
        RS_ENTER("get_CUID");
        return GetText(kSI_CUID, cuid);
    }
    HRESULT get_SecurityInfo(ISSecurityInfo** security) override
    {
        RS_ENTER("get_SecurityInfo");
        if (!security) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        // Binds the current id, so HasRight on the result tests this object. A new object already
        // has an id here, because AddNewObject calls Identify.
        CComPtr<ISSecurityInfo> s(new SecurityObject(state_, userId_, object_->data.Id()));
        *security = s.Detach();
        return S_OK;
    }
    HRESULT Reserved32(IUnknown** out) override { return UnsupportedOut("Reserved32", out); }
    HRESULT put_ParentID(LONG id) override
    {
        RS_ENTER("put_ParentID");
        std::lock_guard lock(state_->mutex);
        // For a new object, this is the parent that CommitAs checks kRightAdd against.
        object_->data.properties->Set(kSI_PARENTID, CComVariant(id));
        object_->changed = true;
        return S_OK;
    }
    HRESULT Reserved34(IUnknown** out) override { return UnsupportedOut("Reserved34", out); }
    HRESULT get_ProgID(BSTR* progId) override
    {
        RS_ENTER("get_ProgID");
        return GetText(kSI_PROGID, progId);
    }
    HRESULT Reserved36(IUnknown** out) override { return UnsupportedOut("Reserved36", out); }
    HRESULT Reserved37(IUnknown** out) override { return UnsupportedOut("Reserved37", out); }
    HRESULT Reserved38(LONG) override { return Unsupported("Reserved38"); }
    HRESULT Reserved39(IUnknown** out) override { return UnsupportedOut("Reserved39", out); }
    HRESULT Reserved40() override { return Unsupported("Reserved40"); }
    HRESULT Reserved41() override { return Unsupported("Reserved41"); }
    HRESULT Reserved42(IUnknown** out) override { return UnsupportedOut("Reserved42", out); }
    HRESULT get_Kind(BSTR* kind) override
    {
        RS_ENTER("get_Kind");
        return GetText(kSI_KIND, kind);
    }
    HRESULT Reserved44(IUnknown** out) override { return UnsupportedOut("Reserved44", out); }
    HRESULT Reserved45(IUnknown** out) override { return UnsupportedOut("Reserved45", out); }
    HRESULT Reserved46(LONG) override { return Unsupported("Reserved46"); }
    HRESULT UpdateVersion(LONG version) override
    {
        RS_ENTER("UpdateVersion");
        std::lock_guard lock(state_->mutex);
        // Stored under the literal name SI_VERSION, which is the same name get_Version reads.
        object_->data.properties->Set(u"SI_VERSION", CComVariant(version));
        object_->changed = true;
        return S_OK;
    }
    HRESULT SetPropertyValue(BSTR name, VARIANT value) override
    {
        RS_ENTER("SetPropertyValue");
        // Shares put_Property's alias handling and its changed flag.
        return put_Property(name, value);
    }

    HRESULT get_Version(LONG* version) override
    {
        // This local kName shadows the class's one within this method.
        static constexpr const char* kName = "ISVersionedInfoObject";
        RS_ENTER("get_Version");
        if (!version) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        const PropertyData* p = object_->data.properties->Find(u"SI_VERSION");
        CComVariant v;
        *version = p && SUCCEEDED(VariantChangeType(&v, &p->value, 0, VT_I4)) ? v.lVal : 0;
        return S_OK;
    }

private:
    HRESULT GetText(const char16_t* property, BSTR* out)
    {
        // The out pointer is checked before the lock is taken.
        if (!out) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        return GiveText(object_->data.Text(property), out);
    }
    HRESULT PutText(const char16_t* property, BSTR text)
    {
        std::lock_guard lock(state_->mutex);
        // A null BSTR is stored as an empty string.
        object_->data.properties->Set(property, CComVariant(text ? text : u""));
        object_->changed = true;
        return S_OK;
    }
    HRESULT Unsupported(const char* method)
    {
        // The fault table answers first. Any result other than S_OK from faults.Enter is returned
        // as it is; otherwise the method reports E_NOTIMPL.
        if (HRESULT hr = state_->faults.Enter(kName, method); hr != S_OK) return hr;
        return E_NOTIMPL;
    }
    HRESULT UnsupportedOut(const char* method, IUnknown** out)
    {
        if (HRESULT hr = state_->faults.Enter(kName, method); hr != S_OK) return hr;
        // The fault check runs before the pointer check, so an injected fault wins even when out
        // is null.
        if (!out) return E_POINTER;
        *out = nullptr;
        return E_NOTIMPL;
    }
    void* Find(REFIID iid) override
    {
        // IUnknown, IDispatch and ISInfoObject share the ISInfoObject pointer;
        // ISVersionedInfoObject gets the pointer of the other base.
        if (iid == IUnknown::kIID || iid == IDispatch::kIID || iid == ISInfoObject::kIID)
            return static_cast<ISInfoObject*>(this);
        if (iid == ISVersionedInfoObject::kIID) return static_cast<ISVersionedInfoObject*>(this);
        return nullptr;
    }
    LONG userId_;
    std::shared_ptr<WorkingObject> object_;
    CComPtr<ISInfoObjects> parent_;
};

// ---------------------------------------------------------------------------

class PluginInfoObject final : public DispatchObject<ISPluginInfo> {
public:
    static constexpr const char* kName = "ISPluginInfo";
    // Keeps its own copies of both strings, so a later AddKind does not change an info object
    // already handed out.
    PluginInfoObject(std::shared_ptr<PlatformState> state, std::u16string progId, std::u16string kind)
        : DispatchObject(std::move(state)), progId_(std::move(progId)), kind_(std::move(kind))
    {
    }
    HRESULT get_ProgID(BSTR* progId) override
    {
        RS_ENTER("get_ProgID");
        return GiveText(progId_, progId);
    }
    HRESULT get_Kind(BSTR* kind) override
    {
        RS_ENTER("get_Kind");
        return GiveText(kind_, kind);
    }

private:
    std::u16string progId_, kind_;
};

class PluginManagerObject final : public DispatchObject<ISPluginManager> {
public:
    static constexpr const char* kName = "ISPluginManager";
    using DispatchObject::DispatchObject;
    // Matches the prog id on its FoldCase form, but the returned info carries the id as
    // registered. An unknown id gives S_FALSE with a null out pointer; a variant that is not text
    // gives E_INVALIDARG.
    HRESULT GetPluginInfo(VARIANT progId, ISPluginInfo** info) override
    {
        RS_ENTER("GetPluginInfo");
        if (!info) return E_POINTER;
        *info = nullptr;
        auto text = TextOf(progId);
        if (!text) return E_INVALIDARG;
        std::lock_guard lock(state_->mutex);
        const std::u16string wanted = FoldCase(*text);
        for (const auto& [id, kind] : state_->kinds) {
            if (FoldCase(id) != wanted) continue;
            CComPtr<ISPluginInfo> p(new PluginInfoObject(state_, id, kind));
            *info = p.Detach();
            return S_OK;
        }
        return S_FALSE;
    }
};

}  // namespace

// ---------------------------------------------------------------------------

class Collection final : public DispatchObject<ISInfoObjects> {
public:
    static constexpr const char* kName = "ISInfoObjects";
    // objects_ is the working set. total_ is the ResultCount reported to callers and may differ
    // from objects_.size(); AddNewObject and Delete move it by one.
    Collection(std::shared_ptr<PlatformState> state, LONG userId, std::vector<std::shared_ptr<WorkingObject>> objects,
               LONG total)
        : DispatchObject(std::move(state)), userId_(userId), objects_(std::move(objects)), total_(total)
    {
    }

    HRESULT get_Count(LONG* count) override
    {
        RS_ENTER("get_Count");
        if (!count) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *count = static_cast<LONG>(objects_.size());
        return S_OK;
    }
    HRESULT get_Item(VARIANT index, ISInfoObject** object) override
    {
        RS_ENTER("get_Item");
        if (!object) return E_POINTER;
        *object = nullptr;
        std::lock_guard lock(state_->mutex);
        // Position returns a 0-based index into objects_, whichever key form is given.
        auto at = Position(index);
        if (!at) return DISP_E_BADINDEX;
        *object = Wrap(objects_[*at]).Detach();
        return S_OK;
    }
    // Reads forward from cursor_, which Reset rewinds and Delete adjusts, and fills unused slots
    // with null. With 5 items, cursor at 3 and count 4, items 3 and 4 are returned, slots 2 and 3
    // are set to null, fetched is 2, and the result is S_FALSE.
    HRESULT FetchNext(LONG count, ISInfoObject** objects, LONG* fetched) override
    {
        RS_ENTER("FetchNext");
        if (count < 1) return E_INVALIDARG;
        if (!objects) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        LONG n = 0;
        while (n < count && cursor_ < objects_.size()) objects[n++] = Wrap(objects_[cursor_++]).Detach();
        for (LONG i = n; i < count; ++i) objects[i] = nullptr;
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        RS_ENTER("Reset");
        std::lock_guard lock(state_->mutex);
        cursor_ = 0;
        return S_OK;
    }
    HRESULT get_ResultCount(LONG* count) override
    {
        RS_ENTER("get_ResultCount");
        if (!count) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *count = total_;
        return S_OK;
    }
    HRESULT get_Depotix(IDepotix** depotix) override
    {
        RS_ENTER("get_Depotix");
        if (!depotix) return E_POINTER;
        *depotix = MakeDepotix(state_, userId_).Detach();
        return S_OK;
    }
    HRESULT AddNewObject(ISPluginInfo* description, ISInfoObject** object) override
    {
        RS_ENTER("AddNewObject");
        if (!object) return E_POINTER;
        *object = nullptr;
        // The out pointer is cleared before description is checked, so it is null on every failure
        // path.
        if (!description) return E_POINTER;
        CComBSTR progId, kind;
        // The description's getters are called before the lock is taken.
        HRESULT hr = description->get_ProgID(&progId);
        if (FAILED(hr)) return hr;
        hr = description->get_Kind(&kind);
        if (FAILED(hr)) return hr;
        std::lock_guard lock(state_->mutex);
        // New and changed are both set, so CommitAs checks kRightAdd on the parent and then stores
        // the object.
        auto w = std::make_shared<WorkingObject>();
        w->isNew = true;
        w->changed = true;
        w->data.properties->Set(kSI_PROGID, CComVariant(progId));
        w->data.properties->Set(kSI_KIND, CComVariant(kind));
        w->data.properties->Set(kSI_NAME, CComVariant(u""));
        // The object starts under parent 0, and its owner is the creating user; once stored,
        // ownership gives that user every right on it through Allowed.
        w->data.properties->Set(kSI_PARENTID, CComVariant(0L));
        w->data.properties->Set(kSI_OWNERID, CComVariant(userId_));
        // Identify uses up the next id and CUID now, so the object has an id before commit, and a
        // discarded object still consumes them.
        state_->Identify(w->data);
        auto u = state_->users.find(userId_);
        // The locale comes from the user's record when the user is known; otherwise it keeps its
        // default.
        if (u != state_->users.end()) w->data.locale = u->second.locale;
        objects_.push_back(w);
        ++total_;
        *object = Wrap(w).Detach();
        return S_OK;
    }
    HRESULT Delete(VARIANT index) override
    {
        RS_ENTER("Delete");
        std::lock_guard lock(state_->mutex);
        auto at = Position(index);
        if (!at) return DISP_E_BADINDEX;
        // Objects loaded from the repository go to deleted_ for CommitAs to remove. An uncommitted
        // new object is simply dropped.
        if (!objects_[*at]->isNew) deleted_.push_back(objects_[*at]);
        objects_.erase(objects_.begin() + static_cast<std::ptrdiff_t>(*at));
        // Keeps the next FetchNext from skipping an item. With the cursor at 3, deleting index 1
        // moves it to 2.
        if (cursor_ > *at) --cursor_;
        --total_;
        return S_OK;
    }

    // The commit of this collection by the user's repository: all or nothing.
    HRESULT CommitAs(LONG userId)
    {
        // The first two loops only check; nothing is written until each new object has kRightAdd
        // on its parent, each changed object exists and has kRightEdit, and each deleted object
        // has kRightDelete. Any failure returns with the repository untouched. userId can differ
        // from the collection's own userId_.
        std::lock_guard lock(state_->mutex);
        for (const auto& w : objects_) {
            const LONG id = w->data.Id();
            if (w->isNew) {
                if (!state_->Allowed(userId, w->data.ParentId(), kRightAdd)) return E_ACCESSDENIED;
            } else if (w->changed) {
                if (!state_->objects.count(id)) return SI_E_NOT_FOUND;
                if (!state_->Allowed(userId, id, kRightEdit)) return E_ACCESSDENIED;
            }
        }
        for (const auto& w : deleted_)
            if (!state_->Allowed(userId, w->data.Id(), kRightDelete)) return E_ACCESSDENIED;
        for (const auto& w : objects_) {
            if (!w->isNew && !w->changed) continue;
            // A clone is stored, so later edits through this collection stay in the working copy
            // until the next commit.
            state_->objects[w->data.Id()] = w->data.Clone();
            w->isNew = false;
            w->changed = false;
        }
        // deleted_ is cleared only after a commit that succeeds.
        for (const auto& w : deleted_) state_->objects.erase(w->data.Id());
        deleted_.clear();
        return S_OK;
    }

private:
    std::optional<size_t> Position(const VARIANT& index) const
    {
        // An integer out of range fails at once, without trying the other key forms.
        if (auto n = IntegerOf(index)) {
            if (*n >= 1 && static_cast<size_t>(*n) <= objects_.size()) return static_cast<size_t>(*n - 1);
            return std::nullopt;
        }
        // A text key is compared with each object's SI_CUID using plain string equality.
        if (auto cuid = TextOf(index))
            for (size_t i = 0; i < objects_.size(); ++i)
                if (objects_[i]->data.Text(kSI_CUID) == *cuid) return i;
        if ((index.vt == VT_DISPATCH || index.vt == VT_UNKNOWN) && index.punkVal) {
            // The object itself (or an object standing in for it): found by its id.
            CComPtr<ISInfoObject> object;
            // punkVal is read for VT_DISPATCH as well; inside a VARIANT it shares storage with
            // pdispVal.
            if (FAILED(index.punkVal->QueryInterface(ISInfoObject::kIID, reinterpret_cast<void**>(&object))) || !object)
                return std::nullopt;
            LONG id = 0;
            if (FAILED(object->get_ID(&id))) return std::nullopt;
            for (size_t i = 0; i < objects_.size(); ++i)
                if (objects_[i]->data.Id() == id) return i;
        }
        return std::nullopt;
    }
    CComPtr<ISInfoObject> Wrap(const std::shared_ptr<WorkingObject>& w)
    {
        // Each wrapper holds a CComPtr to this collection, which keeps the collection alive while
        // any item it handed out is alive.
        return CComPtr<ISInfoObject>(new InfoObject(state_, userId_, w, CComPtr<ISInfoObjects>(this)));
    }

    LONG userId_;
    std::vector<std::shared_ptr<WorkingObject>> objects_;
    std::vector<std::shared_ptr<WorkingObject>> deleted_;
    // Used only by FetchNext, Reset and Delete.
    size_t cursor_ = 0;
    LONG total_;
};

// Used by Query, NewInfoObjects and GetInfoObject, so every collection they return can be passed
// to Commit.
CComPtr<ISInfoObjects> MakeCollection(std::shared_ptr<PlatformState> state, LONG userId,
                                      std::vector<std::shared_ptr<WorkingObject>> objects, LONG total)
{
    return CComPtr<ISInfoObjects>(new Collection(std::move(state), userId, std::move(objects), total));
}

CComPtr<ISZelmontSession> MakeSession(std::shared_ptr<PlatformState> state, LONG userId)
{
    return CComPtr<ISZelmontSession>(new SessionObject(std::move(state), userId));
}

// ---------------------------------------------------------------------------

namespace {

// Empty and null map to no value. Booleans map to bool. Floats and dates map to double through
// VT_R8. Strings map to text. Anything else that converts to VT_I8 maps to int64, so a VT_I4
// holding 7 becomes 7. Anything that fails to convert maps to no value.
query::Value ValueOf(const VARIANT& v)
{
    switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL:
        return std::monostate{};
    case VT_BOOL:
        return v.boolVal != VARIANT_FALSE;
    case VT_R4:
    case VT_R8:
    case VT_DATE: {
        CComVariant d;
        if (FAILED(VariantChangeType(&d, &v, 0, VT_R8))) return std::monostate{};
        return d.dblVal;
    }
    case VT_BSTR:
        return FromBstr(v.bstrVal);
    default: {
        CComVariant i;
        if (SUCCEEDED(VariantChangeType(&i, &v, 0, VT_I8))) return static_cast<int64_t>(i.llVal);
        return std::monostate{};
    }
    }
}

// A property by name; a dotted name walks down nested bags.
query::Value FieldOf(const ObjectData& object, std::u16string_view name)
{
    // A name such as SI_CORPORATE_CATEGORIES.SI_TOTAL finds the first segment with FindNoCase,
    // steps into its nested bag, and looks up SI_TOTAL there.
    BagData* bag = object.properties.get();
    for (;;) {
        const size_t dot = name.find(u'.');
        PropertyData* p = FindNoCase(*bag, name.substr(0, dot));
        if (!p) return std::monostate{};
        if (dot == std::u16string_view::npos) return ValueOf(p->value);
        // A segment before the last one that has no nested bag yields no value, not its scalar
        // value.
        if (!p->bag) return std::monostate{};
        bag = p->bag.get();
        name = name.substr(dot + 1);
    }
}

// The category ids an object belongs to: the entries "1" .. SI_TOTAL of its
// corporate and personal category bags.
std::vector<int64_t> CategoriesOf(const ObjectData& object)
{
    std::vector<int64_t> ids;
    // If SI_TOTAL is 2, entries .1 and .2 are read. A missing or non-integer SI_TOTAL contributes
    // nothing, and non-integer entries are skipped.
    for (const char16_t* bag : {u"SI_CORPORATE_CATEGORIES", u"SI_PERSONAL_CATEGORIES"}) {
        const query::Value total = FieldOf(object, std::u16string(bag) + u".SI_TOTAL");
        const int64_t* count = std::get_if<int64_t>(&total);
        for (int64_t n = 1; count && n <= *count; ++n) {
            const query::Value id = FieldOf(object, std::u16string(bag) + u"." + Decimal(n));
            if (const int64_t* value = std::get_if<int64_t>(&id)) ids.push_back(*value);
        }
    }
    return ids;
}

int64_t IdOf(const ObjectData& object)
{
    const query::Value id = FieldOf(object, u"SI_ID");
    const int64_t* value = std::get_if<int64_t>(&id);
    // A missing or non-integer SI_ID reads as -1.
    return value ? *value : -1;
}

// The relations the repository knows: Category-Document, in which a category is
// the parent of the objects that list it in their category bags.
std::vector<const ObjectData*> RelatedObjects(const std::vector<const ObjectData*>& objects, const ObjectData& object,
                                              query::RelationDirection direction, const query::Condition& relation)
{
    std::vector<const ObjectData*> out;
    // The relation condition is tested against a record whose only field is SI_NAME =
    // Category-Document. Any relation that does not match it yields no related objects.
    const bool categoryDocument = query::Matches(relation, [](std::u16string_view field) -> query::Value {
        if (field == u"SI_NAME") return std::u16string(u"Category-Document");
        return std::monostate{};
    });
    if (!categoryDocument) return out;
    // Parents are the objects whose id the given object lists as a category. Children are the
    // objects that list the given object's id.
    if (direction == query::RelationDirection::Parents) {
        const std::vector<int64_t> categories = CategoriesOf(object);
        for (const ObjectData* other : objects)
            if (std::find(categories.begin(), categories.end(), IdOf(*other)) != categories.end()) out.push_back(other);
    } else {
        const int64_t id = IdOf(object);
        for (const ObjectData* other : objects) {
            // In the child direction, each candidate's category bags are read again on every call.
            const std::vector<int64_t> categories = CategoriesOf(*other);
            if (std::find(categories.begin(), categories.end(), id) != categories.end()) out.push_back(other);
        }
    }
    return out;
}

class DepotixObject final : public DispatchObject<IDepotix> {
public:
    static constexpr const char* kName = "IDepotix";
    // Binds a user id. Query, Commit and the collections it makes all act as that user.
    DepotixObject(std::shared_ptr<PlatformState> state, LONG userId) : DispatchObject(std::move(state)), userId_(userId)
    {
    }

    HRESULT get_Session(ISZelmontSession** session) override
    {
        RS_ENTER("get_Session");
        if (!session) return E_POINTER;
        *session = MakeSession(state_, userId_).Detach();
        return S_OK;
    }
    HRESULT Query(BSTR text, ISInfoObjects** result) override
    {
        RS_ENTER("Query");
        if (!result) return E_POINTER;
        *result = nullptr;
        // Parsing happens before the lock, so a syntax error never touches shared state.
        query::ParseResult parsed = query::Parse(FromBstr(text));
        if (!parsed) return SI_E_QUERY_SYNTAX;
        std::lock_guard lock(state_->mutex);
        std::vector<const ObjectData*> visible;
        // Only objects the user may view enter the query, and relation lookups are limited to that
        // same set.
        for (const auto& [id, object] : state_->objects)
            if (state_->Allowed(userId_, id, kRightView)) visible.push_back(&object);
        auto found = query::Evaluate<ObjectData>(
            *parsed.query, visible, [](const ObjectData& o) { return o.table; },
            [](const ObjectData& o, std::u16string_view name) { return FieldOf(o, name); },
            [&visible](const ObjectData& o, query::RelationDirection direction, const query::Condition& relation) {
                return RelatedObjects(visible, o, direction, relation);
            });
        std::vector<std::shared_ptr<WorkingObject>> copies;
        for (const ObjectData* o : found.objects) {
            auto w = std::make_shared<WorkingObject>();
            // Results are clones, so edits stay private until Commit.
            w->data = o->Clone();
            copies.push_back(std::move(w));
        }
        // found.count, when set, takes precedence over found.total as the collection's
        // ResultCount.
        LONG total = found.count ? static_cast<LONG>(*found.count) : static_cast<LONG>(found.total);
        *result = MakeCollection(state_, userId_, std::move(copies), total).Detach();
        return S_OK;
    }
    HRESULT Commit(ISInfoObjects* objects) override
    {
        RS_ENTER("Commit");
        if (!objects) return E_POINTER;
        // Only collections created by this file can be committed; any other ISInfoObjects
        // implementation gives E_INVALIDARG. The commit runs as this repository's user.
        auto* collection = dynamic_cast<Collection*>(objects);
        if (!collection) return E_INVALIDARG;
        return collection->CommitAs(userId_);
    }
    HRESULT NewInfoObjects(ISInfoObjects** objects) override
    {
        RS_ENTER("NewInfoObjects");
        if (!objects) return E_POINTER;
        *objects = MakeCollection(state_, userId_, {}, 0).Detach();
        return S_OK;
    }
    HRESULT get_PluginManager(ISPluginManager** manager) override
    {
        RS_ENTER("get_PluginManager");
        if (!manager) return E_POINTER;
        CComPtr<ISPluginManager> m(new PluginManagerObject(state_));
        *manager = m.Detach();
        return S_OK;
    }

private:
    LONG userId_;
};

}  // namespace

CComPtr<IDepotix> MakeDepotix(std::shared_ptr<PlatformState> state, LONG userId)
{
    return CComPtr<IDepotix>(new DepotixObject(std::move(state), userId));
}

// ---------------------------------------------------------------------------

bool PlatformState::Allowed(LONG userId, LONG objectId, LONG right) const
{
    // Checks run in order: an unknown user gets nothing, an administrator gets every right, then
    // explicit grants, then ownership. User 5 is allowed any right on an object whose SI_OWNERID
    // converts to 5, with no grant. No lock is taken here; each caller in this file holds
    // state_->mutex.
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

void PlatformState::Identify(ObjectData& object)
{
    // An id of 0 means unassigned. With nextId at 10, such an object gets 10 and nextId becomes
    // 11.
    if (object.Id() == 0) object.properties->Set(kSI_ID, CComVariant(nextId++));
    // A CUID is assigned from its own counter only when the object has none.
    if (object.Text(kSI_CUID).empty()) object.properties->Set(kSI_CUID, CComVariant((u"CUID" + Decimal(nextCuid++)).c_str()));
    // An object arriving with id 40 raises nextId to 41, so later assigned ids do not collide with
    // it.
    nextId = std::max(nextId, object.Id() + 1);
}

Platform::Platform() : state_(std::make_shared<PlatformState>()) {}
Platform::~Platform() = default;

Faults& Platform::faults() { return state_->faults; }

void Platform::AddUser(const UserData& user)
{
    std::lock_guard lock(state_->mutex);
    // Replaces any earlier record with the same id.
    state_->users[user.id] = user;
}

void Platform::Grant(LONG userId, LONG objectId, LONG right)
{
    std::lock_guard lock(state_->mutex);
    // Grants are kept as a set, so granting the same triple twice leaves one entry, and one Revoke
    // removes it.
    state_->rights.insert({userId, objectId, right});
}

void Platform::Revoke(LONG userId, LONG objectId, LONG right)
{
    std::lock_guard lock(state_->mutex);
    state_->rights.erase({userId, objectId, right});
}

bool Platform::HasRight(LONG userId, LONG objectId, LONG right) const
{
    std::lock_guard lock(state_->mutex);
    return state_->Allowed(userId, objectId, right);
}

LONG Platform::AddObject(ObjectData object)
{
    std::lock_guard lock(state_->mutex);
    state_->Identify(object);
    const LONG id = object.Id();
    // An object whose id is already stored replaces the stored one.
    state_->objects[id] = std::move(object);
    return id;
}

LONG Platform::AddObject(LONG parentId, std::u16string_view progId, std::u16string_view title,
                         std::u16string_view kind)
{
    ObjectData o;
    o.properties->Set(kSI_PARENTID, CComVariant(parentId));
    o.properties->Set(kSI_PROGID, CComVariant(std::u16string(progId).c_str()));
    // An empty kind defaults to the prog id; the title is stored as SI_NAME.
    o.properties->Set(kSI_KIND, CComVariant(std::u16string(kind.empty() ? progId : kind).c_str()));
    o.properties->Set(kSI_NAME, CComVariant(std::u16string(title).c_str()));
    // Calls the overload that takes the lock; this one holds none itself.
    return AddObject(std::move(o));
}

std::optional<ObjectData> Platform::Find(LONG id) const
{
    std::lock_guard lock(state_->mutex);
    auto it = state_->objects.find(id);
    if (it == state_->objects.end()) return std::nullopt;
    // A clone is returned, so the caller cannot alter the stored object.
    return it->second.Clone();
}

void Platform::Store(const ObjectData& object)
{
    std::lock_guard lock(state_->mutex);
    ObjectData copy = object.Clone();
    // Identify gives a copy with id 0 a new id; a copy that has an id overwrites the stored object
    // with that id.
    state_->Identify(copy);
    state_->objects[copy.Id()] = std::move(copy);
}

std::size_t Platform::ObjectCount() const
{
    std::lock_guard lock(state_->mutex);
    return state_->objects.size();
}

void Platform::AddKind(std::u16string_view progId, std::u16string_view kind)
{
    std::lock_guard lock(state_->mutex);
    state_->kinds[std::u16string(progId)] = std::u16string(kind);
}

CComPtr<ISZelmontSession> Platform::Logon(LONG userId)
{
    std::lock_guard lock(state_->mutex);
    // An unknown user yields a null session.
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
    auto w = std::make_shared<WorkingObject>();
    w->data = it->second.Clone();
    // Wrapping the object in a one-item collection gives it a parent that Commit accepts.
    CComPtr<ISInfoObjects> collection = MakeCollection(state_, userId, {w}, 1);
    CComPtr<ISInfoObject> object;
    CComVariant first(1L);
    if (FAILED(collection->get_Item(first, &object))) return nullptr;
    return object;
}

}  // namespace reportserver
