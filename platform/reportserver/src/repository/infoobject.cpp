// An info object: a working copy of a stored object in its parent collection.
#include "reportserver/categories.h"
#include "repository/objects.h"
#include "repository/scheduling.h"

namespace reportserver {

namespace {

// SI_TITLE is another name of the object's title, SI_NAME.
std::u16string PropertyName(std::u16string name)
{
    // "si_title" in any case becomes kSI_NAME; every other name is returned unchanged, case
    // included.
    if (EqualNoCase(name, u"si_title")) return kSI_NAME;
    return name;
}

// A category object also answers the category interface of its tree.
class InfoObject final : public WithoutTypeInfo<RepositoryObject<ISInfoObject, ISVersionedInfoObject, CategoryObject,
                                                                  PersonalCategoryObject>> {
    using Base = WithoutTypeInfo<
        RepositoryObject<ISInfoObject, ISVersionedInfoObject, CategoryObject, PersonalCategoryObject>>;

public:
    static constexpr const char* kName = "ISInfoObject";
    // Whether the object is a destination plug-in is decided once, under the state mutex, when it
    // is made. Only then is the plug-in part created, which Find hands out for
    // ISDestinationPlugin.
    InfoObject(std::shared_ptr<PlatformState> state, LONG userId, std::shared_ptr<WorkingObject> object,
               CComPtr<ISInfoObjects> parent)
        : Base(std::move(state)), userId_(userId), object_(std::move(object)), parent_(std::move(parent))
    {
        std::lock_guard lock(state_->mutex);
        if (IsDestinationPlugin(object_->View()))
            destinationPlugin_ =
                std::make_unique<DestinationPluginPart>(state_, object_, *static_cast<ISInfoObject*>(this));
    }
    HRESULT get_PropertyBag(PropertyBag** bag) override
    {
        RS_ENTER("get_PropertyBag");
        if (!bag) return E_POINTER;
        // The first Data() gives a copy that still shares the stored properties its own: other threads may
        // hold the same object.
        std::lock_guard lock(state_->mutex);
        *bag = MakeBag(state_, object_->Data().properties, object_).Detach();
        return S_OK;
    }
    HRESULT get_Property(BSTR name, VARIANT* value) override
    {
        RS_ENTER("get_Property");
        if (!value) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        const std::u16string property = PropertyName(FromBstr(name));
        // The shared stored properties answer, unless the name is one that only
        // the copy has (its derived SI_PATH).
        const PropertyData* p = FindNoCase(*object_->View().properties, property);
        // The copy's own properties are consulted only for names that AddsProperty accepts.
        if (!p && object_->AddsProperty(property)) p = FindNoCase(*object_->Data().properties, property);
        if (!p) return SI_E_PROPERTY_NOT_FOUND;
        // VariantCopy clears its destination first, so the caller's VARIANT is initialised before
        // anything is copied into it.
        VariantInit(value);
        return VariantCopy(value, &p->value);
    }
    // An existing property that matches regardless of case is overwritten and keeps its stored
    // name; otherwise a new one is added. Writing "si_title" sets SI_NAME.
    HRESULT put_Property(BSTR name, VARIANT value) override
    {
        RS_ENTER("put_Property");
        const std::u16string text = PropertyName(FromBstr(name));
        // An empty name is rejected before the lock is taken.
        if (text.empty()) return E_INVALIDARG;
        std::lock_guard lock(state_->mutex);
        if (PropertyData* p = FindNoCase(*object_->Data().properties, text))
            p->value = value;
        else
            object_->Data().properties->Set(text, value);
        object_->changed = true;
        return S_OK;
    }
    HRESULT get_ID(LONG* id) override
    {
        RS_ENTER("get_ID");
        if (!id) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *id = object_->View().Id();
        return S_OK;
    }
    HRESULT get_ParentID(LONG* id) override
    {
        RS_ENTER("get_ParentID");
        if (!id) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *id = object_->View().ParentId();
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
        const PropertyData* p = object_->View().properties->Find(kSI_INSTANCE);
        CComVariant v;
        // A missing property, or one that cannot convert to VT_BOOL, reads as false; an integer
        // converts to true when it is nonzero.
        bool yes = p && SUCCEEDED(VariantChangeType(&v, &p->value, 0, VT_BOOL)) && v.boolVal != VARIANT_FALSE;
        *instance = yes ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT get_Locale(LCID* locale) override
    {
        RS_ENTER("get_Locale");
        if (!locale) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        *locale = object_->View().locale;
        return S_OK;
    }
    HRESULT get_DesktopActions(ISDesktopActions** actions) override
    {
        RS_ENTER("get_DesktopActions");
        if (!actions) return E_POINTER;
        *actions = MakeObjectActions(state_, object_).Detach();
        return S_OK;
    }
    HRESULT get_ParentInfoObjects(ISInfoObjects** collection) override
    {
        RS_ENTER("get_ParentInfoObjects");
        if (!collection) return E_POINTER;
        // CopyTo adds a reference to the parent collection for the caller.
        return parent_.CopyTo(collection);
    }
    HRESULT get_Icon(LONG pictureType, VARIANT* picture) override
    {
        RS_ENTER("get_Icon");
        if (!picture) return E_POINTER;
        // Only picture type 2 is served; any other type gives E_NOTIMPL.
        if (pictureType != 2) return E_NOTIMPL;
        std::lock_guard lock(state_->mutex);
        // The icon comes from the state's kind entry for the object's SI_PROGID. A missing kind or
        // an empty image gives SI_E_NOT_FOUND.
        auto kind = state_->kinds.find(object_->View().Text(kSI_PROGID));
        if (kind == state_->kinds.end() || kind->second.gif.empty()) return SI_E_NOT_FOUND;
        return GiveBytes(kind->second.gif, picture);
    }
    HRESULT ResolveAction(LONG, LONG, VARIANT) override
    {
        RS_ENTER("ResolveAction");
        // The arguments are ignored and the call always succeeds once the entry hook passes.
        return S_OK;
    }
    HRESULT get_Files(ISFiles** files) override
    {
        RS_ENTER("get_Files");
        if (!files) return E_POINTER;
        *files = MakeFiles(state_, object_).Detach();
        return S_OK;
    }
    HRESULT RequestProperty(VARIANT name) override
    {
        RS_ENTER("RequestProperty");
        // Every property of a stored object is in its working copy already.
        return TextOf(name) ? S_OK : E_INVALIDARG;
    }
    HRESULT get_SchedulingInfo(IUnknown** out) override
    {
        RS_ENTER("get_SchedulingInfo");
        if (!out) return E_POINTER;
        *out = nullptr;
        std::shared_ptr<const SchedulingData> scheduling;
        {
            std::lock_guard lock(state_->mutex);
            // Only the shared pointer is copied under the lock; the scheduling object is built
            // after the lock is released.
            scheduling = object_->View().scheduling;
        }
        // An object with no scheduling data gives SI_E_NOT_FOUND, with *out already set to null.
        if (!scheduling) return SI_E_NOT_FOUND;
        *out = MakeSchedulingInfo(state_, std::move(scheduling)).Detach();
        return S_OK;
    }
    // These stubs pass through the fault hook under kName, null any out pointer and return
    // E_NOTIMPL.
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
        *security = MakeSecurityInfo(state_, userId_, object_->View().Id()).Detach();
        return S_OK;
    }
    HRESULT Reserved32(IUnknown** out) override { return UnsupportedOut("Reserved32", out); }
    HRESULT put_ParentID(LONG id) override
    {
        RS_ENTER("put_ParentID");
        std::lock_guard lock(state_->mutex);
        // The new parent is stored as the SI_PARENTID property of the working copy.
        object_->Data().properties->Set(kSI_PARENTID, CComVariant(id));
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
        // The version is stored as a VT_I4 SI_VERSION property, which get_Version reads back.
        object_->Data().properties->Set(u"SI_VERSION", CComVariant(version));
        object_->changed = true;
        return S_OK;
    }
    HRESULT SetPropertyValue(BSTR name, VARIANT value) override
    {
        RS_ENTER("SetPropertyValue");
        return put_Property(name, value);
    }

    HRESULT get_Version(LONG* version) override
    {
        static constexpr const char* kName = "ISVersionedInfoObject";
        RS_ENTER("get_Version");
        if (!version) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        const PropertyData* p = object_->View().properties->Find(u"SI_VERSION");
        CComVariant v;
        *version = p && SUCCEEDED(VariantChangeType(&v, &p->value, 0, VT_I4)) ? v.lVal : 0;
        return S_OK;
    }

    // CategoryObject and PersonalCategoryObject.
    HRESULT get_Documents(ISObjectRelativeIDs** documents) override
    {
        static constexpr const char* kName = "CategoryObject";
        RS_ENTER("get_Documents");
        if (!documents) return E_POINTER;
        *documents = MakeCategoryDocuments(state_, object_).Detach();
        return S_OK;
    }

    // State and Working let WorkingObjectOf check which state an object belongs to and reach its
    // working copy.
    const PlatformState* State() const { return state_.get(); }
    std::shared_ptr<WorkingObject> Working() const { return object_; }

private:
    HRESULT GetText(const char16_t* property, BSTR* out)
    {
        // A null out pointer is rejected before the lock is taken.
        if (!out) return E_POINTER;
        std::lock_guard lock(state_->mutex);
        return GiveText(object_->View().Text(property), out);
    }
    HRESULT PutText(const char16_t* property, BSTR text)
    {
        std::lock_guard lock(state_->mutex);
        // A null BSTR is stored as an empty string.
        object_->Data().properties->Set(property, CComVariant(text ? text : u""));
        object_->changed = true;
        return S_OK;
    }
    HRESULT Unsupported(const char* method)
    {
        // Unsupported methods report under the class-wide kName "ISInfoObject".
        if (HRESULT hr = state_->faults.Enter(kName, method); hr != S_OK) return hr;
        return E_NOTIMPL;
    }
    HRESULT UnsupportedOut(const char* method, IUnknown** out)
    {
        if (HRESULT hr = state_->faults.Enter(kName, method); hr != S_OK) return hr;
        if (!out) return E_POINTER;
        *out = nullptr;
        return E_NOTIMPL;
    }
    // The category interfaces are checked against the object's current view on each query, so the
    // answer follows changes to the stored object. ISDestinationPlugin is answered only when the
    // plug-in part was created at construction.
    void* Find(REFIID iid) override
    {
        if (iid == IUnknown::kIID || iid == IDispatch::kIID || iid == ISInfoObject::kIID)
            return static_cast<ISInfoObject*>(this);
        if (iid == ISVersionedInfoObject::kIID) return static_cast<ISVersionedInfoObject*>(this);
        if (iid == CategoryObject::kIID || iid == PersonalCategoryObject::kIID) {
            std::lock_guard lock(state_->mutex);
            if (iid == CategoryObject::kIID && IsCorporateCategory(object_->View()))
                return static_cast<CategoryObject*>(this);
            if (iid == PersonalCategoryObject::kIID && IsPersonalCategory(object_->View()))
                return static_cast<PersonalCategoryObject*>(this);
        }
        if (iid == ISDestinationPlugin::kIID && destinationPlugin_)
            return static_cast<ISDestinationPlugin*>(destinationPlugin_.get());
        return nullptr;
    }
    LONG userId_;
    std::shared_ptr<WorkingObject> object_;
    // The collection this object came from, returned by get_ParentInfoObjects.
    CComPtr<ISInfoObjects> parent_;
    // A destination plug-in's interface (scheduling.h).
    std::unique_ptr<DestinationPluginPart> destinationPlugin_;
};

}  // namespace

// Objects made elsewhere, or made for another platform state, give nullptr.
std::shared_ptr<WorkingObject> WorkingObjectOf(ISInfoObject* object, const PlatformState& state)
{
    auto* info = dynamic_cast<InfoObject*>(object);
    return info && info->State() == &state ? info->Working() : nullptr;
}

CComPtr<ISInfoObject> MakeInfoObject(std::shared_ptr<PlatformState> state, LONG userId,
                                     std::shared_ptr<WorkingObject> object, CComPtr<ISInfoObjects> parent)
{
    return Make<ISInfoObject, InfoObject>(std::move(state), userId, std::move(object), std::move(parent));
}

}  // namespace reportserver
