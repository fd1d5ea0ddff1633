// Property bags, properties and the numbered-list view of a bag.
#include "objects.h"

namespace reportserver {

// Only integer VARIANT types are accepted. Strings of digits, doubles and by-reference values give
// nothing, and so does an integer that does not fit a LONG, because the conversion fails.
std::optional<LONG> IntegerOf(const VARIANT& v)
{
    switch (v.vt) {
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_INT:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8: case VT_UINT: {
        CComVariant c;
        if (FAILED(VariantChangeType(&c, &v, 0, VT_I4))) return std::nullopt;
        return c.lVal;
    }
    default:
        return std::nullopt;
    }
}

// Only VT_BSTR counts as text; a null BSTR reads as an empty name.
std::optional<std::u16string> TextOf(const VARIANT& v)
{
    if (v.vt != VT_BSTR) return std::nullopt;
    return v.bstrVal ? std::u16string(v.bstrVal, SysStringLen(v.bstrVal)) : std::u16string();
}

// Any VARIANT in its text form. A value that cannot be converted reads as empty text, so such
// values compare equal to each other in ListAdd and ListRemove.
std::u16string AsText(const VARIANT& v)
{
    CComVariant c;
    if (FAILED(VariantChangeType(&c, &v, 0, VT_BSTR))) return {};
    return FromBstr(c.bstrVal);
}

PropertyData* FindNoCase(BagData& bag, std::u16string_view name)
{
    // An exact match is tried first, so when two names differ only in case the exact spelling
    // wins. Otherwise the first property whose folded name matches is returned.
    if (PropertyData* p = bag.Find(name)) return p;
    const std::u16string folded = FoldCase(name);
    for (auto& p : bag.properties)
        if (FoldCase(p.name) == folded) return &p;
    return nullptr;
}

// ---------------------------------------------------------------------------

BagObject::BagObject(std::shared_ptr<PlatformState> state, std::shared_ptr<BagData> bag,
                     std::shared_ptr<WorkingObject> owner)
    : ComBase(std::move(state)), bag_(std::move(bag)), owner_(std::move(owner))
{
}

void* BagObject::Find(REFIID iid)
{
    // PropertyBag is the by-name view of the bag; BagCollection, below, is the numbered-list view
    // of the same bag.
    if (iid == IUnknown::kIID || iid == IDispatch::kIID || iid == PropertyBag::kIID)
        return static_cast<PropertyBag*>(this);
    if (iid == BagCollection::kIID) return static_cast<BagCollection*>(this);
    return nullptr;
}

void BagObject::Touch()
{
    // A bag without an owner is changed without marking anything.
    if (owner_) owner_->changed = true;
}

CComPtr<PropertyBag> BagObject::Make(std::shared_ptr<PlatformState> state, std::shared_ptr<BagData> bag,
                                     std::shared_ptr<WorkingObject> owner)
{
    return CComPtr<PropertyBag>(static_cast<PropertyBag*>(new BagObject(std::move(state), std::move(bag),
                                                                         std::move(owner))));
}

HRESULT BagObject::get_Item(VARIANT index, Property** property)
{
    // This object serves two interfaces, so each method names its own: calls record as
    // "PropertyBag::..." or "BagCollection::...".
    static constexpr const char* kName = "PropertyBag";
    RS_ENTER("get_Item");
    if (!property) return E_POINTER;
    *property = nullptr;
    std::lock_guard lock(state_->mutex);
    const PropertyData* found = nullptr;
    if (auto name = TextOf(index)) {
        found = FindNoCase(*bag_, *name);
    } else if (auto n = IntegerOf(index)) {
        // An integer index is a 1-based position over all properties, not only the numbered list.
        // With three properties, 1 gives the first, while 0 and 4 give SI_E_PROPERTY_NOT_FOUND.
        if (*n >= 1 && static_cast<size_t>(*n) <= bag_->properties.size()) found = &bag_->properties[*n - 1];
    } else {
        return E_INVALIDARG;
    }
    if (!found) return SI_E_PROPERTY_NOT_FOUND;
    *property = CComPtr<Property>(new PropertyObject(state_, bag_, found->name, owner_)).Detach();
    return S_OK;
}

HRESULT BagObject::Add(BSTR name, VARIANT value, LONG flags, Property** property)
{
    static constexpr const char* kName = "PropertyBag";
    RS_ENTER("Add");
    if (property) *property = nullptr;
    const std::u16string text = FromBstr(name);
    // A null or empty name is refused before the lock is taken.
    if (text.empty()) return E_INVALIDARG;
    std::lock_guard lock(state_->mutex);
    // Names are unique regardless of ASCII case: with "Title" present, Add("TITLE") fails.
    if (FindNoCase(*bag_, text)) return SI_E_PROPERTY_EXISTS;
    PropertyData p;
    p.name = text;
    p.value = value;
    p.flags = flags;
    // kPropertyFlagBag gives the new property an empty nested bag.
    if (flags & kPropertyFlagBag) p.bag = std::make_shared<BagData>();
    bag_->properties.push_back(std::move(p));
    Touch();
    if (property) *property = CComPtr<Property>(new PropertyObject(state_, bag_, text, owner_)).Detach();
    return S_OK;
}

HRESULT BagObject::BagCount(LONG* count)
{
    static constexpr const char* kName = "PropertyBag";
    RS_ENTER("get_Count");
    if (!count) return E_POINTER;
    std::lock_guard lock(state_->mutex);
    *count = static_cast<LONG>(bag_->properties.size());
    return S_OK;
}

HRESULT BagObject::BagRemove(VARIANT index)
{
    static constexpr const char* kName = "PropertyBag";
    RS_ENTER("Remove");
    std::lock_guard lock(state_->mutex);
    auto& props = bag_->properties;
    if (auto name = TextOf(index)) {
        PropertyData* p = FindNoCase(*bag_, *name);
        if (!p) return SI_E_PROPERTY_NOT_FOUND;
        // The position of the match is derived from its address in the vector.
        props.erase(props.begin() + (p - props.data()));
    } else if (auto n = IntegerOf(index)) {
        if (*n < 1 || static_cast<size_t>(*n) > props.size()) return SI_E_PROPERTY_NOT_FOUND;
        props.erase(props.begin() + (*n - 1));
    } else {
        return E_INVALIDARG;
    }
    Touch();
    return S_OK;
}

HRESULT BagObject::ListCount(LONG* count)
{
    static constexpr const char* kName = "BagCollection";
    RS_ENTER("get_Count");
    if (!count) return E_POINTER;
    std::lock_guard lock(state_->mutex);
    *count = static_cast<LONG>(bag_->ListValues().size());
    return S_OK;
}

HRESULT BagObject::ListItem(VARIANT index, VARIANT* value)
{
    static constexpr const char* kName = "BagCollection";
    RS_ENTER("get_Item");
    if (!value) return E_POINTER;
    // Only an integer index is accepted here, and it is checked before the lock.
    auto n = IntegerOf(index);
    if (!n) return E_INVALIDARG;
    std::lock_guard lock(state_->mutex);
    auto values = bag_->ListValues();
    if (*n < 1 || static_cast<size_t>(*n) > values.size()) return SI_E_PROPERTY_NOT_FOUND;
    VariantInit(value);
    return VariantCopy(value, &values[*n - 1]);
}

HRESULT BagObject::BindTotal(BSTR totalName, BSTR)
{
    static constexpr const char* kName = "BagCollection";
    RS_ENTER("BindTotal");
    std::lock_guard lock(state_->mutex);
    bag_->totalName = FromBstr(totalName);
    // The second argument is ignored. Rewriting the list writes the total right away: a two-value
    // list bound to "SI_TOTAL" gets SI_TOTAL = 2. An empty name unbinds without removing the old
    // total property, and binding does not mark the owner changed.
    if (!bag_->totalName.empty()) bag_->SetList(bag_->ListValues());
    return S_OK;
}

HRESULT BagObject::ListAdd(VARIANT value)
{
    static constexpr const char* kName = "BagCollection";
    RS_ENTER("Add");
    std::lock_guard lock(state_->mutex);
    auto values = bag_->ListValues();
    const std::u16string text = AsText(value);
    for (const auto& v : values)
        if (AsText(v) == text) return SI_E_DUPLICATE_VALUE;
    values.emplace_back(value);
    bag_->SetList(values);
    Touch();
    return S_OK;
}

HRESULT BagObject::ListRemove(VARIANT index)
{
    static constexpr const char* kName = "BagCollection";
    RS_ENTER("Remove");
    std::lock_guard lock(state_->mutex);
    auto values = bag_->ListValues();
    size_t at = values.size();
    if (auto text = TextOf(index)) {
        // The first value whose text equals the given text is removed; the loop stops once a match
        // is found.
        for (size_t i = 0; i < values.size() && at == values.size(); ++i)
            if (AsText(values[i]) == *text) at = i;
    } else if (auto n = IntegerOf(index)) {
        if (*n >= 1 && static_cast<size_t>(*n) <= values.size()) at = static_cast<size_t>(*n - 1);
    } else {
        return E_INVALIDARG;
    }
    // at still equal to the size means no value matched.
    if (at == values.size()) return SI_E_PROPERTY_NOT_FOUND;
    values.erase(values.begin() + static_cast<std::ptrdiff_t>(at));
    bag_->SetList(values);
    Touch();
    return S_OK;
}

HRESULT BagObject::RemoveAll()
{
    static constexpr const char* kName = "BagCollection";
    RS_ENTER("RemoveAll");
    std::lock_guard lock(state_->mutex);
    // Only the numbered entries go and the bound total becomes 0; named properties stay.
    bag_->SetList({});
    Touch();
    return S_OK;
}

HRESULT BagObject::ClearPropertyFlags(VARIANT name, LONG mask)
{
    static constexpr const char* kName = "BagCollection";
    RS_ENTER("ClearPropertyFlags");
    auto text = TextOf(name);
    if (!text) return E_INVALIDARG;
    std::lock_guard lock(state_->mutex);
    PropertyData* p = FindNoCase(*bag_, *text);
    if (!p) return SI_E_PROPERTY_NOT_FOUND;
    // The bits in mask are cleared: flags 6 with mask 2 leaves 4.
    p->flags &= ~mask;
    Touch();
    return S_OK;
}

// ---------------------------------------------------------------------------

PropertyObject::PropertyObject(std::shared_ptr<PlatformState> state, std::shared_ptr<BagData> bag,
                               std::u16string name, std::shared_ptr<WorkingObject> owner)
    : DispatchObject(std::move(state)), bag_(std::move(bag)), name_(std::move(name)), owner_(std::move(owner))
{
}

// An exact lookup on every call; it gives null once the property has been removed.
PropertyData* PropertyObject::Data() { return bag_->Find(name_); }

HRESULT PropertyObject::get_Name(BSTR* name)
{
    RS_ENTER("get_Name");
    // The name comes from the object itself, with no lock or lookup, so it still answers after
    // removal.
    return GiveText(name_, name);
}

HRESULT PropertyObject::get_Value(VARIANT* value)
{
    RS_ENTER("get_Value");
    if (!value) return E_POINTER;
    std::lock_guard lock(state_->mutex);
    PropertyData* p = Data();
    if (!p) return SI_E_PROPERTY_NOT_FOUND;
    VariantInit(value);
    return VariantCopy(value, &p->value);
}

HRESULT PropertyObject::put_Value(VARIANT value)
{
    RS_ENTER("put_Value");
    std::lock_guard lock(state_->mutex);
    PropertyData* p = Data();
    if (!p) return SI_E_PROPERTY_NOT_FOUND;
    // Only the value is replaced; the flags and the nested bag stay.
    p->value = value;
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
    // The nested bag is handed out as a PropertyBag pointer, converted to IUnknown through
    // inheritance.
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

// The callers have already checked bag. Each call makes a new BagObject over the same nested data
// and owner, so writes through it mark the same working object changed. A property without a
// nested bag gives E_FAIL.
HRESULT PropertyObject::NestedBag(PropertyBag** bag)
{
    *bag = nullptr;
    std::lock_guard lock(state_->mutex);
    PropertyData* p = Data();
    if (!p) return SI_E_PROPERTY_NOT_FOUND;
    if (!p->bag) return E_FAIL;
    *bag = BagObject::Make(state_, p->bag, owner_).Detach();
    return S_OK;
}

}  // namespace reportserver
