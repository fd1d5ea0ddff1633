// One property of a bag.
#include "repository/objects.h"

namespace reportserver {

namespace {

// Keeps the bag and the name rather than a pointer to the PropertyData, and looks the property up
// again on every call under the lock. A property that has since left the bag gives
// SI_E_PROPERTY_NOT_FOUND instead of a dangling pointer.
class PropertyObject final : public DispatchObject<Property> {
public:
    static constexpr const char* kName = "Property";
    PropertyObject(std::shared_ptr<PlatformState> state, std::shared_ptr<BagData> bag, std::u16string name,
                   std::shared_ptr<WorkingObject> owner);

    HRESULT get_Name(BSTR* name) override;
    HRESULT get_Value(VARIANT* value) override;
    HRESULT put_Value(VARIANT value) override;
    HRESULT get_Flags(LONG* flags) override;
    HRESULT GetNestedBag(IUnknown** bag) override;
    HRESULT get_Properties(PropertyBag** bag) override;

private:
    PropertyData* Data();
    // The bag the property holds, for GetNestedBag and get_Properties.
    HRESULT NestedBag(PropertyBag** bag);
    std::shared_ptr<BagData> bag_;
    std::u16string name_;
    std::shared_ptr<WorkingObject> owner_;
};

PropertyObject::PropertyObject(std::shared_ptr<PlatformState> state, std::shared_ptr<BagData> bag,
                               std::u16string name, std::shared_ptr<WorkingObject> owner)
    : DispatchObject(std::move(state)), bag_(std::move(bag)), name_(std::move(name)), owner_(std::move(owner))
{
}

// Callers must hold the state mutex.
PropertyData* PropertyObject::Data() { return bag_->Find(name_); }

HRESULT PropertyObject::get_Name(BSTR* name)
{
    RS_ENTER("get_Name");
    return GiveText(name_, name);
}

HRESULT PropertyObject::get_Value(VARIANT* value)
{
    RS_ENTER("get_Value");
    if (!value) return E_POINTER;
    std::lock_guard lock(state_->mutex);
    PropertyData* p = Data();
    if (!p) return SI_E_PROPERTY_NOT_FOUND;
    // The VARIANT is initialized first, so VariantCopy does not try to clear whatever the caller's
    // buffer held.
    VariantInit(value);
    return VariantCopy(value, &p->value);
}

HRESULT PropertyObject::put_Value(VARIANT value)
{
    RS_ENTER("put_Value");
    std::lock_guard lock(state_->mutex);
    PropertyData* p = Data();
    if (!p) return SI_E_PROPERTY_NOT_FOUND;
    p->value = value;
    // Marks the owning working copy as changed, so its commit writes the new value. A property
    // with no owner changes only the bag.
    if (owner_) owner_->changed = true;
    return S_OK;
}

HRESULT PropertyObject::get_Flags(LONG* flags)
{
    RS_ENTER("get_Flags");
    if (!flags) return E_POINTER;
    std::lock_guard lock(state_->mutex);
    PropertyData* p = Data();
    if (!p) return SI_E_PROPERTY_NOT_FOUND;
    *flags = p->flags;
    return S_OK;
}

HRESULT PropertyObject::GetNestedBag(IUnknown** bag)
{
    RS_ENTER("GetNestedBag");
    if (!bag) return E_POINTER;
    PropertyBag* nested = nullptr;
    const HRESULT hr = NestedBag(&nested);
    *bag = nested;
    return hr;
}

HRESULT PropertyObject::get_Properties(PropertyBag** bag)
{
    RS_ENTER("get_Properties");
    if (!bag) return E_POINTER;
    return NestedBag(bag);
}

HRESULT PropertyObject::NestedBag(PropertyBag** bag)
{
    *bag = nullptr;
    std::lock_guard lock(state_->mutex);
    PropertyData* p = Data();
    if (!p) return SI_E_PROPERTY_NOT_FOUND;
    // A property that exists but holds no nested bag gives E_FAIL, unlike a missing one.
    if (!p->bag) return E_FAIL;
    *bag = MakeBag(state_, p->bag, owner_).Detach();
    return S_OK;
}

}  // namespace

CComPtr<Property> MakeProperty(std::shared_ptr<PlatformState> state, std::shared_ptr<BagData> bag,
                               std::u16string name, std::shared_ptr<WorkingObject> owner)
{
    return Make<Property, PropertyObject>(std::move(state), std::move(bag), std::move(name), std::move(owner));
}

}  // namespace reportserver
