// A bag of properties and its numbered-list view (PropertyBag and BagCollection).
#include "repository/objects.h"

namespace reportserver {

namespace {

// PropertyBag and BagCollection share method names (get_Item, Add, get_Count,
// Remove), some with the same signatures: these bridges give each table its own
// implementation, and the object declares none of the shared names.
struct PropertyBagBridge : PropertyBag {
    HRESULT get_Item(VARIANT index, Property** property) final { return BagItem(index, property); }
    HRESULT Add(BSTR name, VARIANT value, LONG flags, Property** property) final
    {
        return BagAdd(name, value, flags, property);
    }
    HRESULT get_Count(LONG* count) final { return BagCount(count); }
    HRESULT Remove(VARIANT index) final { return BagRemove(index); }
    virtual HRESULT BagItem(VARIANT index, Property** property) = 0;
    virtual HRESULT BagAdd(BSTR name, VARIANT value, LONG flags, Property** property) = 0;
    virtual HRESULT BagCount(LONG* count) = 0;
    virtual HRESULT BagRemove(VARIANT index) = 0;

protected:
    // The protected, non-virtual destructor means a BagObject can never be deleted through a
    // PropertyBagBridge pointer; its lifetime belongs to the concrete object.
    ~PropertyBagBridge() = default;
};

struct BagCollectionBridge : BagCollection {
    HRESULT get_Count(LONG* count) final { return ListCount(count); }
    HRESULT get_Item(VARIANT index, VARIANT* value) final { return ListItem(index, value); }
    HRESULT Add(VARIANT value) final { return ListAdd(value); }
    HRESULT Remove(VARIANT index) final { return ListRemove(index); }
    virtual HRESULT ListCount(LONG* count) = 0;
    virtual HRESULT ListItem(VARIANT index, VARIANT* value) = 0;
    virtual HRESULT ListAdd(VARIANT value) = 0;
    virtual HRESULT ListRemove(VARIANT index) = 0;

protected:
    ~BagCollectionBridge() = default;
};

// Exposes one BagData through two tables: PropertyBag reaches properties by name or by 1-based
// position, while BagCollection treats the bag as a list read with ListValues and written back
// whole with SetList. Every method takes state_->mutex before touching bag_.
class BagObject final : public WithoutTypeInfo<RepositoryObject<PropertyBagBridge, BagCollectionBridge>> {
    using Base = WithoutTypeInfo<RepositoryObject<PropertyBagBridge, BagCollectionBridge>>;

public:
    BagObject(std::shared_ptr<PlatformState> state, std::shared_ptr<BagData> bag,
              std::shared_ptr<WorkingObject> owner);

    HRESULT BagItem(VARIANT index, Property** property) override;
    HRESULT BagAdd(BSTR name, VARIANT value, LONG flags, Property** property) override;
    HRESULT BagCount(LONG* count) override;
    HRESULT BagRemove(VARIANT index) override;

    HRESULT ListCount(LONG* count) override;
    HRESULT ListItem(VARIANT index, VARIANT* value) override;
    HRESULT BindTotal(BSTR totalName, BSTR prefix) override;
    HRESULT ListAdd(VARIANT value) override;
    HRESULT ListRemove(VARIANT index) override;
    HRESULT RemoveAll() override;
    HRESULT ClearPropertyFlags(VARIANT name, LONG mask) override;

private:
    void* Find(REFIID iid) override;
    void Touch();
    // Shared with whoever passed it in, so an edit made here is seen by every holder of the same
    // BagData.
    std::shared_ptr<BagData> bag_;
    // May be null; Touch checks for that, so an edit to an unowned bag marks nothing as changed.
    std::shared_ptr<WorkingObject> owner_;
};

BagObject::BagObject(std::shared_ptr<PlatformState> state, std::shared_ptr<BagData> bag,
                     std::shared_ptr<WorkingObject> owner)
    : Base(std::move(state)), bag_(std::move(bag)), owner_(std::move(owner))
{
}

void* BagObject::Find(REFIID iid)
{
    // IUnknown and IDispatch resolve to the PropertyBag base, so those queries give the same
    // pointer as a PropertyBag query. BagCollection is reachable only by its own IID, and any
    // other IID yields nullptr.
    if (iid == IUnknown::kIID || iid == IDispatch::kIID || iid == PropertyBag::kIID)
        return static_cast<PropertyBag*>(this);
    if (iid == BagCollection::kIID) return static_cast<BagCollection*>(this);
    return nullptr;
}

void BagObject::Touch()
{
    // Sets the owner's changed flag so that a later commit writes the object that holds this bag.
    if (owner_) owner_->changed = true;
}

// A text index is looked up case-insensitively with FindNoCase; an integer index is 1-based. For
// example, with 3 properties an index of 2 gives properties[1], while 0 or 4 gives
// SI_E_PROPERTY_NOT_FOUND. Any other VARIANT type gives E_INVALIDARG, and text is tried before
// integer.
HRESULT BagObject::BagItem(VARIANT index, Property** property)
{
    static constexpr const char* kName = "PropertyBag";
    RS_ENTER("get_Item");
    if (!property) return E_POINTER;
    *property = nullptr;
    std::lock_guard lock(state_->mutex);
    const PropertyData* found = nullptr;
    if (auto name = TextOf(index)) {
        found = FindNoCase(*bag_, *name);
    } else if (auto n = IntegerOf(index)) {
        if (*n >= 1 && static_cast<size_t>(*n) <= bag_->properties.size()) found = &bag_->properties[*n - 1];
    } else {
        return E_INVALIDARG;
    }
    if (!found) return SI_E_PROPERTY_NOT_FOUND;
    *property = MakeProperty(state_, bag_, found->name, owner_).Detach();
    return S_OK;
}

HRESULT BagObject::BagAdd(BSTR name, VARIANT value, LONG flags, Property** property)
{
    static constexpr const char* kName = "PropertyBag";
    RS_ENTER("Add");
    // Unlike BagItem, a null property pointer is allowed here: the property is only built and
    // returned when one is asked for.
    if (property) *property = nullptr;
    const std::u16string text = FromBstr(name);
    // An empty name is rejected before the lock is taken.
    if (text.empty()) return E_INVALIDARG;
    std::lock_guard lock(state_->mutex);
    // Names are compared case-insensitively, so an existing "Total" also blocks "TOTAL".
    if (FindNoCase(*bag_, text)) return SI_E_PROPERTY_EXISTS;
    PropertyData p;
    p.name = text;
    p.value = value;
    p.flags = flags;
    // A property flagged as a bag gets a fresh, empty nested BagData.
    if (flags & kPropertyFlagBag) p.bag = std::make_shared<BagData>();
    // push_back may reallocate properties, which moves every PropertyData already in the vector.
    bag_->properties.push_back(std::move(p));
    Touch();
    if (property) *property = MakeProperty(state_, bag_, text, owner_).Detach();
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
        // The pointer difference turns the found element into an iterator. Erasing shifts later
        // properties down by one, so after removing position 2, position 2 names what was position
        // 3.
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
    // Only integer indexes are accepted here; a name gives E_INVALIDARG, unlike BagItem.
    auto n = IntegerOf(index);
    if (!n) return E_INVALIDARG;
    std::lock_guard lock(state_->mutex);
    // auto deduces a value type, so values is a local copy of the list.
    auto values = bag_->ListValues();
    if (*n < 1 || static_cast<size_t>(*n) > values.size()) return SI_E_PROPERTY_NOT_FOUND;
    // VariantCopy clears its destination first, so the caller's VARIANT is initialised before the
    // copy.
    VariantInit(value);
    return VariantCopy(value, &values[*n - 1]);
}

// The second argument is ignored. A non-empty total name causes the current values to be written
// back through SetList; an empty name only clears totalName.
HRESULT BagObject::BindTotal(BSTR totalName, BSTR)
{
    static constexpr const char* kName = "BagCollection";
    RS_ENTER("BindTotal");
    std::lock_guard lock(state_->mutex);
    bag_->totalName = FromBstr(totalName);
    if (!bag_->totalName.empty()) bag_->SetList(bag_->ListValues());
    return S_OK;
}

HRESULT BagObject::ListAdd(VARIANT value)
{
    static constexpr const char* kName = "BagCollection";
    RS_ENTER("Add");
    std::lock_guard lock(state_->mutex);
    auto values = bag_->ListValues();
    // Duplicates are compared by their AsText form, not by VARIANT type and value.
    const std::u16string text = AsText(value);
    for (const auto& v : values)
        if (AsText(v) == text) return SI_E_DUPLICATE_VALUE;
    values.emplace_back(value);
    // The whole list, with the new value appended, is written back through SetList.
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
    // at starts at values.size() as a not-found marker, and the text loop stops at the first
    // match. For example, values {"a","b","a"} with Remove("a") erases only index 0.
    size_t at = values.size();
    if (auto text = TextOf(index)) {
        for (size_t i = 0; i < values.size() && at == values.size(); ++i)
            if (AsText(values[i]) == *text) at = i;
    } else if (auto n = IntegerOf(index)) {
        if (*n >= 1 && static_cast<size_t>(*n) <= values.size()) at = static_cast<size_t>(*n - 1);
    } else {
        return E_INVALIDARG;
    }
    // An integer index out of range leaves at unchanged, so it fails here as well.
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
    bag_->SetList({});
    Touch();
    return S_OK;
}

// The property is named by text only, and its flags lose the mask's bits. For example, flags 6
// with mask 2 becomes 4. Only flags change, so a nested bag stays even when its flag is cleared.
HRESULT BagObject::ClearPropertyFlags(VARIANT name, LONG mask)
{
    static constexpr const char* kName = "BagCollection";
    RS_ENTER("ClearPropertyFlags");
    auto text = TextOf(name);
    if (!text) return E_INVALIDARG;
    std::lock_guard lock(state_->mutex);
    PropertyData* p = FindNoCase(*bag_, *text);
    if (!p) return SI_E_PROPERTY_NOT_FOUND;
    p->flags &= ~mask;
    Touch();
    return S_OK;
}

}  // namespace

// owner may be null, in which case edits through the bag mark no working object as changed.
CComPtr<PropertyBag> MakeBag(std::shared_ptr<PlatformState> state, std::shared_ptr<BagData> bag,
                             std::shared_ptr<WorkingObject> owner)
{
    return Make<PropertyBag, BagObject>(std::move(state), std::move(bag), std::move(owner));
}

}  // namespace reportserver
