// The stored data of the in-memory report server: bags and objects.
#include <string>

#include "internal.h"

namespace reportserver {

// An exact, case-sensitive lookup that returns the first match.
PropertyData* BagData::Find(std::u16string_view name)
{
    for (auto& p : properties)
        if (p.name == name) return &p;
    return nullptr;
}

const PropertyData* BagData::Find(std::u16string_view name) const
{
    // The const version reuses the other one, which only reads.
    return const_cast<BagData*>(this)->Find(name);
}

void BagData::Set(std::u16string_view name, const VARIANT& value, LONG flags)
{
    // An existing property keeps its flags; flags apply only to a newly added property.
    if (PropertyData* p = Find(name)) {
        p->value = value;
        return;
    }
    PropertyData p;
    p.name = std::u16string(name);
    p.value = value;
    p.flags = flags;
    properties.push_back(std::move(p));
}

BagData& BagData::Nested(std::u16string_view name, LONG flags)
{
    // A missing property is added with an empty value and the given flags. An existing one gains
    // an empty bag if it has none, and its flags stay.
    PropertyData* p = Find(name);
    if (!p) {
        PropertyData n;
        n.name = std::u16string(name);
        n.flags = flags;
        properties.push_back(std::move(n));
        p = &properties.back();
    }
    if (!p->bag) p->bag = std::make_shared<BagData>();
    return *p->bag;
}

std::vector<CComVariant> BagData::ListValues() const
{
    std::vector<CComVariant> out;
    // Reading stops at the first missing number: entries "1", "2" and "4" give two values.
    for (size_t i = 1;; ++i) {
        const PropertyData* p = Find(Decimal(i));
        if (!p) break;
        out.push_back(p->value);
    }
    return out;
}

void BagData::SetList(const std::vector<CComVariant>& values)
{
    // Drop the old numbered entries, then write the new ones after the others.
    std::vector<PropertyData> kept;
    // The old entries are the names 1 to the old count. An entry beyond a gap, such as "4" above,
    // is kept as it is.
    const size_t old = ListValues().size();
    for (auto& p : properties) {
        bool numbered = false;
        for (size_t i = 1; i <= old && !numbered; ++i) numbered = p.name == Decimal(i);
        if (!numbered) kept.push_back(std::move(p));
    }
    properties = std::move(kept);
    for (size_t i = 0; i < values.size(); ++i) {
        PropertyData p;
        p.name = Decimal(i + 1);
        p.value = values[i];
        properties.push_back(std::move(p));
    }
    // The total goes through Set, so an existing total property keeps its flags.
    if (!totalName.empty()) Set(totalName, CComVariant(static_cast<LONG>(values.size())));
}

std::shared_ptr<BagData> BagData::Clone() const
{
    // Nested bags are cloned recursively, so changes to the copy never reach the original.
    auto copy = std::make_shared<BagData>(*this);
    for (auto& p : copy->properties)
        if (p.bag) p.bag = p.bag->Clone();
    return copy;
}

static LONG LongOf(const BagData& bag, std::u16string_view name)
{
    const PropertyData* p = bag.Find(name);
    // A missing property or one that cannot be converted reads as 0.
    if (!p) return 0;
    CComVariant v;
    if (FAILED(VariantChangeType(&v, &p->value, 0, VT_I4))) return 0;
    return v.lVal;
}

LONG ObjectData::Id() const { return LongOf(*properties, kSI_ID); }
LONG ObjectData::ParentId() const { return LongOf(*properties, kSI_PARENTID); }

std::u16string ObjectData::Text(std::u16string_view name) const
{
    const PropertyData* p = properties->Find(name);
    if (!p) return {};
    CComVariant v;
    if (FAILED(VariantChangeType(&v, &p->value, 0, VT_BSTR))) return {};
    return FromBstr(v.bstrVal);
}

ObjectData ObjectData::Clone() const
{
    ObjectData copy = *this;
    copy.properties = properties->Clone();
    return copy;
}

}  // namespace reportserver
