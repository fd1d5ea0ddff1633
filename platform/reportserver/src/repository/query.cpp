// Queries over the stored objects: the fields and relations the query language sees.
#include <algorithm>
#include <unordered_set>

#include "repository/objects.h"

namespace reportserver {

namespace {

// Maps a VARIANT to a query value. Empty and null become no value, and booleans stay booleans.
// Floats and dates become doubles, a date as its OLE day number. A BSTR becomes text. Any other
// type is tried as a 64-bit integer: a VT_I4 42 gives 42, and a type that cannot convert gives no
// value.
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
    // Each dotted segment is looked up without regard to case. For "SI_PATH.SI_FOLDER_ID1",
    // SI_PATH is found first and SI_FOLDER_ID1 is then looked up in its nested bag. A missing
    // segment, or a middle segment without a bag, gives no value.
    BagData* bag = object.properties.get();
    for (;;) {
        const size_t dot = name.find(u'.');
        PropertyData* p = FindNoCase(*bag, name.substr(0, dot));
        if (!p) return std::monostate{};
        if (dot == std::u16string_view::npos) return ValueOf(p->value);
        if (!p->bag) return std::monostate{};
        bag = p->bag.get();
        name = name.substr(dot + 1);
    }
}

// A field as a query sees it: SI_PATH is the object's own or the one its parents give it.
query::Value QueryField(DerivedPaths& paths, const ObjectData& object, std::u16string_view name)
{
    // Only a dotted name under si_path, on an object that stores no SI_PATH of its own, takes the
    // derived path. A plain "SI_PATH" goes straight to FieldOf.
    const std::size_t dot = name.find(u'.');
    if (dot != std::u16string_view::npos && EqualNoCase(name.substr(0, dot), u"si_path") &&
        !FindNoCase(*object.properties, u"SI_PATH")) {
        // A throwaway object carries the derived bag as its SI_PATH, so FieldOf walks it just as
        // it would a stored one.
        ObjectData path;
        path.properties->Nested(u"SI_PATH").properties = paths.Of(object)->properties;
        return FieldOf(path, name);
    }
    return FieldOf(object, name);
}

int64_t IdOf(const ObjectData& object)
{
    const query::Value id = FieldOf(object, u"SI_ID");
    const int64_t* value = std::get_if<int64_t>(&id);
    // A missing or non-integer SI_ID gives -1.
    return value ? *value : -1;
}

// The relations the repository knows: Category-Document, in which a category is
// the parent of the objects that list it in their category bags.
std::vector<const ObjectData*> RelatedObjects(const std::vector<const ObjectData*>& objects, const ObjectData& object,
                                              query::RelationDirection direction, const query::Condition& relation)
{
    std::vector<const ObjectData*> out;
    // The relation condition is tested against a record whose only field is SI_NAME
    // "Category-Document". Any relation that condition does not match yields no related objects.
    const bool categoryDocument = query::Matches(relation, [](std::u16string_view field) -> query::Value {
        if (field == u"SI_NAME") return std::u16string(u"Category-Document");
        return std::monostate{};
    });
    if (!categoryDocument) return out;
    // Parents are the categories the object lists. The other direction gives the objects that list
    // this object's id.
    if (direction == query::RelationDirection::Parents) {
        const std::vector<LONG> listed = CategoryIdsOf(object);
        // The LONG ids are widened to int64_t so they compare directly with IdOf.
        const std::unordered_set<int64_t> categories(listed.begin(), listed.end());
        for (const ObjectData* other : objects)
            if (categories.count(IdOf(*other))) out.push_back(other);
    } else {
        const int64_t id = IdOf(object);
        for (const ObjectData* other : objects) {
            const std::vector<LONG> categories = CategoryIdsOf(*other);
            if (std::find(categories.begin(), categories.end(), id) != categories.end()) out.push_back(other);
        }
    }
    return out;
}

}  // namespace

QueryAnswer RunQuery(PlatformState& state, LONG userId, const query::Query& parsed)
{
    // One DerivedPaths serves the whole query, so objects with the same parent share one walk up,
    // both while fields are evaluated and when working copies are made.
    DerivedPaths paths(state);
    // Only objects the user may view are searched, and relations look for their partners only
    // among them as well.
    const std::vector<const ObjectData*> visible = state.Viewable(userId);
    auto found = query::Evaluate<ObjectData>(
        parsed, visible, [](const ObjectData& o) { return o.table; },
        [&paths](const ObjectData& o, std::u16string_view name) { return QueryField(paths, o, name); },
        [&visible](const ObjectData& o, query::RelationDirection direction, const query::Condition& relation) {
            return RelatedObjects(visible, o, direction, relation);
        },
        query::EvaluateOptions{state.batchSize});
    QueryAnswer answer;
    // A count query answers with one new object and a total of 1. A count of 7 on field SI_ID
    // gives SI_AGGREGATE_COUNT.SI_ID = 7.
    if (found.count) {
        // One object whose bag SI_AGGREGATE_COUNT holds the count under the counted field's name.
        auto w = std::make_shared<WorkingObject>();
        w->Data().properties->Nested(u"SI_AGGREGATE_COUNT").Set(parsed.countField, CComVariant(static_cast<LONG>(*found.count)));
        answer.objects.push_back(std::move(w));
        answer.total = 1;
        return answer;
    }
    for (const ObjectData* o : found.objects) answer.objects.push_back(state.WorkingCopy(*o, &paths));
    // The total counts every match found before the TOP limit, so it can exceed the number of
    // objects returned.
    answer.total = static_cast<LONG>(found.total);
    return answer;
}

}  // namespace reportserver
