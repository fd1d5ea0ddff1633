// The COM objects of the in-memory report server.
#pragma once

#include <optional>

#include "internal.h"

namespace reportserver {

std::optional<LONG> IntegerOf(const VARIANT& v);
std::optional<std::u16string> TextOf(const VARIANT& v);
std::u16string AsText(const VARIANT& v);
PropertyData* FindNoCase(BagData& bag, std::u16string_view name);

// PropertyBag and BagCollection share method signatures (get_Count, Remove);
// these bridges give each table its own implementation.
struct PropertyBagBridge : PropertyBag {
    // PropertyBag and BagCollection both declare get_Count and Remove, so BagObject could give
    // only one body for each; making them final here sends PropertyBag callers to BagCount and
    // BagRemove, while BagCollectionBridge sends the same names to ListCount and ListRemove.
    HRESULT get_Count(LONG* count) final { return BagCount(count); }
    HRESULT Remove(VARIANT index) final { return BagRemove(index); }
    virtual HRESULT BagCount(LONG* count) = 0;
    virtual HRESULT BagRemove(VARIANT index) = 0;

protected:
    // Protected and non-virtual, so code holding only a bridge pointer cannot delete the object
    // through it.
    ~PropertyBagBridge() = default;
};

// Does the same for the list view, also routing get_Item and Add, which clash with PropertyBag's
// get_Item and Add of a different signature.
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

// A bag of properties (an object's own, or a nested one) with its list view.
class BagObject final : public ComBase, public PropertyBagBridge, public BagCollectionBridge {
public:
    // A BagObject holds the bag and its owning working object through shared pointers, so the data
    // outlives any single COM wrapper that hands it out.
    BagObject(std::shared_ptr<PlatformState> state, std::shared_ptr<BagData> bag,
              std::shared_ptr<WorkingObject> owner);
    // Returns the object through its PropertyBag interface; callers reach the list view as a
    // BagCollection from there.
    static CComPtr<PropertyBag> Make(std::shared_ptr<PlatformState> state, std::shared_ptr<BagData> bag,
                                     std::shared_ptr<WorkingObject> owner);

    RS_DISPATCH_METHODS

    HRESULT get_Item(VARIANT index, Property** property) override;
    HRESULT Add(BSTR name, VARIANT value, LONG flags, Property** property) override;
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
    std::shared_ptr<BagData> bag_;
    // The working object the bag belongs to, passed on to the PropertyObjects this bag creates.
    std::shared_ptr<WorkingObject> owner_;
};

// A property is held as its bag plus its name rather than as a pointer into the bag, so each
// access resolves the name through Data().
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
    // Shared with the BagObject that created this property, so both see the same values.
    std::shared_ptr<BagData> bag_;
    std::u16string name_;
    std::shared_ptr<WorkingObject> owner_;
};

// Forward declaration only; the shown code declares no member that uses it.
class Collection;

// What a repository object knows of its user.
struct UserContext {
    std::shared_ptr<PlatformState> state;
    // Zero until a user is set.
    LONG userId = 0;
};

// Both factories take the platform state and the user id, so each object they return acts for one
// user.
CComPtr<IDepotix> MakeDepotix(std::shared_ptr<PlatformState> state, LONG userId);
// A collection over working copies, for the user's repository.
CComPtr<ISInfoObjects> MakeCollection(std::shared_ptr<PlatformState> state, LONG userId,
                                      std::vector<std::shared_ptr<WorkingObject>> objects, LONG total);
CComPtr<ISZelmontSession> MakeSession(std::shared_ptr<PlatformState> state, LONG userId);

}  // namespace reportserver
